// The terminal the editor draws on: whether curses can drive it, and
// putting it into curses mode.
#pragma once

#include <curses.h>

#include <string>
#include <vector>

#include "screen_writer.h"

// Descriptors 0, 1 and 2 are the keyboard, the screen and the trace. One
// that is closed would be taken by the first descriptor the editor opens:
// each is opened on /dev/null instead, where a read says at once that no
// key will come. Gives whether standard output, the screen, was open.
bool open_standard_descriptors();

// A terminal in curses mode, or why curses cannot drive it.
struct StartedTerminal {
  SCREEN *screen;
  std::string problem;  // when screen is null
  // What curses reads keys with: a pad of one cell, since curses
  // refreshes a window it reads keys with, and after a resize clears the
  // screen doing so, while the screen writer may be what shows the
  // frames. The standard screen if a pad could not be had.
  WINDOW *keys = nullptr;
  // The codes the screen writer draws with, where it can drive the
  // terminal; otherwise curses draws.
  ScreenCodes codes{};
};

// Puts the terminal that TERM names into curses mode for the key loop: raw
// keys, no echo, special keys as single codes, reads that do not wait,
// and a short escape delay unless the user's ESCDELAY sets one in whole
// milliseconds. The terminal's description is read once, by curses; one
// that cannot drive it leaves the terminal as it was.
StartedTerminal start_terminal();

// Takes the terminal out of curses mode, the cursor on the bottom row.
// Curses' idea of where the cursor is may be out of date, since the
// screen writer moves it too: it is moved there afresh.
void end_terminal();

// Ends the process at once, taking no memory: the terminal out of curses
// mode if curses has it, `message` and a newline on standard output, and
// `status`. For when memory is gone.
[[noreturn]] void end_at_once(const char *message, int status);

// Whether the terminal's size is no longer the one curses has.
bool terminal_was_resized();

// The byte sequences of the current terminal's key capabilities, those
// that curses binds to keys: its string capabilities, standard and
// extended, whose names begin with 'k' and which the entry gives.
std::vector<std::string> key_capability_sequences();
// How many key codes above KEY_MAX the current terminal's entry can give:
// curses numbers the keys of its extended capabilities from KEY_MAX on.
int extended_key_count();
