// The key tables; see keys.h.
#include "keys.h"

namespace {

void insert_mode_key(Editor *editor, int key, std::FILE *trace) {
  switch (key) {
    case key_enter:
      pressed_enter(editor);
      break;
    case key_escape:
      switch_mode(editor);
      break;
    case key_down:
      move_cursor(editor, 0, 1);
      break;
    case key_up:
      move_cursor(editor, 0, -1);
      break;
    case key_left:
      move_cursor(editor, -1, 0);
      break;
    case key_right:
      move_cursor(editor, 1, 0);
      break;
    case key_backspace:
      move_cursor(editor, -1, 0);
      delchar(editor);
      break;
    case key_delete:
      delchar(editor);
      break;
    default:
      if (trace != nullptr) std::fprintf(trace, "%d\n", key);
      // The typed byte is the key code's low eight bits.
      addchar(editor, static_cast<char>(static_cast<unsigned char>(key)));
  }
}

}  // namespace

KeyOutcome handle_key(Editor *editor, int key, std::FILE *trace) {
  // A resize is no keystroke; curses has already taken the new size.
  if (key == key_resize) {
    refresh_buffer(editor);
  } else if (editor->insert_mode) {
    insert_mode_key(editor, key, trace);
  } else if (key == key_quit) {
    return KeyOutcome::quit;
  } else if (key == key_insert) {
    switch_mode(editor);
  }
  return KeyOutcome::stay;
}
