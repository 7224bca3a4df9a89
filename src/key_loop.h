// The key loop, above the commands: reads the keys that have come as one
// batch, applies a run of typing inside it as one edit, dispatches the
// rest by the mode tables, and draws one frame per batch, which the
// terminal is shown once no key is left to take. The key trace is
// written here too: every key that Insert mode types, as its code and a
// newline, on standard error.
#pragma once

#include <cstddef>
#include <cstdio>

#include "editor.h"
#include "ending.h"
#include "keys.h"
#include "screen_writer.h"
#include "signals.h"

// Whether the key may go into a run of typing applied as one edit, with
// the cursor where it stands now. A run must leave the view where typing
// key by key would, and the view follows the path of the cursor's cell:
// so only keys whose cell can only move on, down or right, may join. In a
// UTF-8 text that leaves out a byte that can end a character begun before
// it, and every key when the bytes after the cursor could join a typed
// byte's character (a character's inner byte, a mark).
bool joins_a_run(const Editor *editor, int key);

// Acts on keys in order, as handle_key would take them one by one, with
// the typed ones traced on `trace` unless it is null; a run of typed keys
// and Enters is applied as one edit (a paste, mostly). Stops at a quit.
KeyOutcome handle_keys(Editor *editor, const int *keys, std::size_t count,
                       std::FILE *trace);

// Shows the terminal the frame the view drew last: through the screen
// writer where it can drive the terminal, otherwise through curses.
void show_frame(const Editor *editor, ShownScreen *screen);

// Shows the first screen of a text that is still loading, if its lines
// fill the screen: the lines loaded after them cannot change it then, and
// the key loop's first frame sends nothing more. Gives whether it did.
bool show_first_screen(Editor *first_lines, ShownScreen *screen);

// Runs until 'q' in Normal mode, an ending signal, or the keyboard or the
// screen is gone. The first frame is drawn first. Curses reads keys, when
// it does, with `keys_window`.
Outcome run_key_loop(Editor *editor, const EndingWatch &ending,
                     ShownScreen *screen, WINDOW *keys_window);
