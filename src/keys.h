// The mode tables, on the floor of the commands: one table per mode, a row
// per key with all that is known of it (its code, what it does, whether it
// is typed into the text, how far into the text it may reach), and a row
// for every other key. A batch of keys is dispatched by them, a run of
// typing inside it applied as one edit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor.h"
#include "input.h"
#include "key_trace.h"
#include "view.h"

enum class KeyOutcome { stay, quit };

// How far into the text a key may reach from the cursor: while a file
// loads, a key that may reach bytes not read yet waits for them.
enum class Reach : std::uint8_t {
  before_cursor,  // the cursor's line up to the cursor, the lines above
  cursor_line,    // the cursor line from the cursor on, which it may change
  near_cursor,    // the byte after the cursor, or at a line's end the line
                  // after it, which it may step onto or join
  behind_cursor,  // the byte before the cursor, or at a line's start the
                  // line above, which it joins onto; at the text's start,
                  // as near_cursor
  next_line,      // the line below, whose length it keeps the column to
};

struct KeyRow {
  int code;  // every other code, in a mode's last row
  KeyOutcome (*act)(Editor *editor, View *view, int key);
  // Typed into the text as its code's low eight bits, and traced.
  bool typed;
  Reach reach;
};

// The row of `key` in the editor's mode.
const KeyRow &key_row(const Editor *editor, int key);

// The byte a typed key puts into the text: its code's low eight bits.
char typed_byte(int key);

// The mode a key leaves the editor in, from the mode it meets, and
// whether it ends the editor there: the rows say so whatever the text.
bool mode_after(bool insert_mode, int key);
bool key_quits(bool insert_mode, int key);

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
