// What comes while a file loads; see key_journal.h.
#include "key_journal.h"

void journal_keys(Journal *journal, const int *keys, std::size_t count) {
  journal->keys.insert(journal->keys.end(), keys, keys + count);
}

void journal_resize(Journal *journal, ScreenSize size) {
  // The count of keys so far marks the resize's place among them. Keys are only appended, so these
  // marks never decrease, and act_again can subtract one from the next.
  journal->resizes.push_back({journal->keys.size(), size});
}

KeyOutcome act_again(const Journal &journal, Editor *editor, View *view,
                     KeyTrace *trace) {
  std::size_t done = 0;
  for (const Journal::Resize &resize : journal.resizes) {
    // With five keys and a resize after three, keys 0 to 2 act, then the resize, then keys 3 and
    // 4.
    if (handle_keys(editor, view, journal.keys.data() + done,
                    resize.after - done, trace) == KeyOutcome::quit)
      return KeyOutcome::quit;
    done = resize.after;
    view_resize(view, resize.size);
    follow_cursor(editor, view);
  }
  return handle_keys(editor, view, journal.keys.data() + done,
                     journal.keys.size() - done, trace);
}

void replay(const Journal &journal, ScreenSize first_size, Editor *editor,
            View *view) {
  *view = new_view(editor, first_size, view->layout.utf8);
  KeyTrace untraced = no_trace;
  // The outcome is dropped: a quit among the keys just ends the replay there.
  act_again(journal, editor, view, &untraced);
}
