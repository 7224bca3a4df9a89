// What acted on a text while its file loaded; see key_journal.h.
#include "key_journal.h"

#include "key_trace.h"
#include "keys.h"

Journal journal_from(const View &view) {
  Journal journal;
  journal.size = view_size(&view);
  return journal;
}

void journal_keys(Journal *journal, const int *keys, std::size_t count) {
  journal->keys.insert(journal->keys.end(), keys, keys + count);
}

void journal_resize(Journal *journal, ScreenSize size) {
  journal->resizes.push_back({journal->keys.size(), size});
}

void replay(const Journal &journal, Editor *editor, View *view) {
  *view = new_view(editor, journal.size, view->layout.utf8);
  KeyTrace untraced = no_trace;
  std::size_t done = 0;
  for (const Journal::Resize &resize : journal.resizes) {
    handle_keys(editor, view, journal.keys.data() + done, resize.after - done,
                &untraced);
    done = resize.after;
    view_resize(view, resize.size);
    follow_cursor(editor, view);
  }
  handle_keys(editor, view, journal.keys.data() + done,
              journal.keys.size() - done, &untraced);
}
