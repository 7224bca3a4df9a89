// What each key does: the Normal-mode and Insert-mode tables that the key
// loop follows, one key at a time.
#pragma once

#include <curses.h>

#include <cstddef>
#include <cstdio>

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

// Acts on one key by the editor's mode. A key that Insert mode types into
// the text is first traced on `trace` as its code and a newline, unless
// `trace` is null.
KeyOutcome handle_key(Editor *editor, int key, std::FILE *trace);
// The same for keys in order, as handle_key would take them one by one,
// but a run of typed keys and Enters in Insert mode is applied as one
// edit (a paste, mostly). Stops at a quit.
KeyOutcome handle_keys(Editor *editor, const int *keys, std::size_t count,
                       std::FILE *trace);
