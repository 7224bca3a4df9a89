// The mode tables; see keys.h.
#include "keys.h"

#include "commands.h"
#include "view.h"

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
    case key_resize:
      return false;
    default:
      return true;
  }
}

char typed_byte(int key) {
  return static_cast<char>(static_cast<unsigned char>(key));
}

namespace {

void insert_mode_key(Editor *editor, int key) {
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
      backspace(editor);
      break;
    case key_delete:
      delchar(editor);
      break;
    default:
      addchar(editor, typed_byte(key));
  }
}

}  // namespace

KeyOutcome handle_key(Editor *editor, int key) {
  if (key == key_resize) {
    follow_cursor(editor);
  } else if (editor->insert_mode) {
    insert_mode_key(editor, key);
  } else if (key == key_quit) {
    return KeyOutcome::quit;
  } else if (key == key_insert) {
    switch_mode(editor);
  }
  return KeyOutcome::stay;
}
