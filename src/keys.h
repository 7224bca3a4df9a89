// The mode tables, on the floor of the commands: what each key does in
// Normal and in Insert mode, and a batch of keys dispatched by them, a run
// of typing inside it applied as one edit.
#pragma once

#include <cstddef>

#include "editor.h"
#include "key_trace.h"
#include "view.h"

// Key codes as curses gives them: a byte for an ordinary key, a code
// above 255 for a special one.
enum KeyCode : int {
  key_enter = 10,
  key_escape = 27,
  key_insert = 'i',
  key_quit = 'q',
  key_down = 258,
  key_up = 259,
  key_left = 260,
  key_right = 261,
  key_home = 262,
  key_backspace = 263,
  key_delete = 330,
};

enum class KeyOutcome { stay, quit };

// Whether Insert mode types the key into the text as its low byte: every
// key that the table gives no other meaning. These are the keys traced.
bool is_typed(int key);
// The byte a typed key puts into the text: its code's low eight bits.
char typed_byte(int key);

// Acts on one key by the editor's mode.
KeyOutcome handle_key(Editor *editor, View *view, int key);

// Whether the key may go into a run of typing applied as one edit, with
// the cursor where it stands now: typed keys and Enters in Insert mode. A
// run must leave the view where typing key by key would, and the view
// follows the path of the cursor's cell: so only keys whose cell can only
// move on, down or right, may join. Where the view shows UTF-8, that
// leaves out a byte that can end a character begun before it, and every
// key when the bytes after the cursor could join a typed byte's character
// (a character's inner byte, a mark).
bool joins_a_run(const Editor *editor, const View *view, int key);

// Acts on keys in order, as handle_key would take them one by one, with
// the typed ones traced; a run of typed keys and Enters is applied as one
// edit (a paste, mostly). Stops at a quit.
KeyOutcome handle_keys(Editor *editor, View *view, const int *keys,
                       std::size_t count, KeyTrace *trace);
