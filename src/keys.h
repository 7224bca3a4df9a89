// The mode tables, on the floor of the commands: what each key does in
// Normal and in Insert mode, one key at a time.
#pragma once

#include <curses.h>

#include "editor.h"

enum KeyCode : int {
  key_enter = 10,
  key_escape = 27,
  key_insert = 'i',
  key_quit = 'q',
  key_down = KEY_DOWN,
  key_up = KEY_UP,
  key_left = KEY_LEFT,
  key_right = KEY_RIGHT,
  key_backspace = KEY_BACKSPACE,
  key_delete = KEY_DC,
  key_resize = KEY_RESIZE,
};

enum class KeyOutcome { stay, quit };

// Whether Insert mode types the key into the text as its low byte: every
// key that the table gives no other meaning. These are the keys traced.
bool is_typed(int key);
// The byte a typed key puts into the text: its code's low eight bits.
char typed_byte(int key);

// Acts on one key by the editor's mode. A resize, which is no keystroke,
// lets the view follow the cursor on the new screen.
KeyOutcome handle_key(Editor *editor, int key);
