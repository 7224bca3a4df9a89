// The mode tables; see keys.h.
#include "keys.h"

#include <string>
#include <vector>

#include "commands.h"

bool is_typed(int key) {
  switch (key) {
    case key_enter:
    case key_escape:
    case key_down:
    case key_up:
    case key_left:
    case key_right:
    case key_backspace:
    case key_delete:
      return false;
    default:
      return true;
  }
}

char typed_byte(int key) {
  return static_cast<char>(static_cast<unsigned char>(key));
}

namespace {

void insert_mode_key(Editor *editor, View *view, int key) {
  switch (key) {
    case key_enter:
      pressed_enter(editor, view);
      break;
    case key_escape:
      switch_mode(editor, view);
      break;
    case key_down:
      move_cursor(editor, view, 0, 1);
      break;
    case key_up:
      move_cursor(editor, view, 0, -1);
      break;
    case key_left:
      move_cursor(editor, view, -1, 0);
      break;
    case key_right:
      move_cursor(editor, view, 1, 0);
      break;
    case key_backspace:
      backspace(editor, view);
      break;
    case key_delete:
      delchar(editor, view);
      break;
    default:
      addchar(editor, view, typed_byte(key));
  }
}

// A byte that can end a character begun before it, in UTF-8.
bool is_continuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

// Whether the glyphs from the cursor on keep their shape whatever is typed
// before them: an ASCII byte always begins a glyph of its own.
bool cursor_begins_a_glyph(const Editor *editor) {
  const DynStr *line = line_at(editor, editor->row);
  return line == nullptr || editor->col >= line->len ||
         static_cast<unsigned char>(line->data[editor->col]) < 0x80;
}

}  // namespace

KeyOutcome handle_key(Editor *editor, View *view, int key) {
  if (editor->insert_mode) {
    // Room left for typed lines is given back as soon as typing stops.
    if (key != key_enter && !is_typed(key)) end_typing(editor);
    insert_mode_key(editor, view, key);
  } else if (key == key_quit) {
    return KeyOutcome::quit;
  } else if (key == key_insert) {
    switch_mode(editor, view);
  }
  return KeyOutcome::stay;
}

bool joins_a_run(const Editor *editor, const View *view, int key) {
  if (!editor->insert_mode || !(key == key_enter || is_typed(key)))
    return false;
  if (!view->layout.utf8) return true;
  return cursor_begins_a_glyph(editor) &&
         (key == key_enter ||
          !is_continuation(static_cast<unsigned char>(key)));
}

namespace {

// Takes the run that begins at keys[i]; gives the index after it.
std::size_t take_run(Editor *editor, View *view, const int *keys,
                     std::size_t count, std::size_t i, KeyTrace *trace) {
  // The run's text, cut where Enter splits it.
  std::vector<std::string> pieces(1);
  for (; i < count && joins_a_run(editor, view, keys[i]); ++i) {
    if (keys[i] == key_enter) {
      pieces.emplace_back();
    } else {
      trace_key(trace, keys[i]);
      pieces.back() += typed_byte(keys[i]);
    }
  }
  type_run(editor, view, pieces.data(), pieces.size());
  return i;
}

}  // namespace

KeyOutcome handle_keys(Editor *editor, View *view, const int *keys,
                       std::size_t count, KeyTrace *trace) {
  for (std::size_t i = 0; i < count;) {
    if (joins_a_run(editor, view, keys[i])) {
      i = take_run(editor, view, keys, count, i, trace);
      continue;
    }
    if (editor->insert_mode && is_typed(keys[i])) trace_key(trace, keys[i]);
    if (handle_key(editor, view, keys[i]) == KeyOutcome::quit)
      return KeyOutcome::quit;
    ++i;
  }
  return KeyOutcome::stay;
}
