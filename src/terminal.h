// The terminal the editor draws on, beside the presenters: whether curses
// can drive it, putting it into curses mode and taking it out again, its
// size, and the sequences its special keys send. Curses keeps the
// terminal's description and its modes; it reads no keys, and draws only
// through the curses presenter.
#pragma once

#include <curses.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "input.h"
#include "screen_codes.h"
#include "write_mark.h"

// The keys the terminal's sequences decode to are curses' codes, the
// codes of the mode tables.
static_assert(key_down == KEY_DOWN && key_up == KEY_UP &&
              key_left == KEY_LEFT && key_right == KEY_RIGHT &&
              key_home == KEY_HOME && key_backspace == KEY_BACKSPACE &&
              key_delete == KEY_DC);

// Descriptors 0, 1 and 2 are the keyboard, the screen and the trace. One
// that is closed would be taken by the first descriptor the editor opens:
// each is opened on /dev/null instead, where a read says at once that no
// key will come. Gives whether standard output, the screen, was open.
bool open_standard_descriptors();

// A terminal in curses mode, or why curses cannot drive it.
struct StartedTerminal {
  SCREEN *screen;
  std::string problem;  // when screen is null
  // The terminal's codes, and the presenter that can drive it: chosen
  // here, once.
  ScreenCodes codes;
  PresenterKind kind;
  ScreenSize size;
};

// Puts the terminal that TERM names into curses mode for the key loop: raw
// keys, no echo, the keypad sending the sequences of its key
// capabilities, and a short escape delay unless the user's ESCDELAY sets
// one in whole milliseconds. The terminal's description is read once, by
// curses; one that cannot drive it leaves the terminal as it was. Curses
// clears the screen once, between the marks.
StartedTerminal start_terminal(WriteMark *mark);

// Takes the terminal out of curses mode, the cursor on its bottom row as
// it is now; between the marks.
void end_terminal(WriteMark *mark);
// For a stop: out of curses mode, as at the end; then back into it. What
// the terminal shows after coming back is not known.
void leave_screen(WriteMark *mark);
void come_back_to_screen(WriteMark *mark);

// The bytes that take the terminal out of the editor's screen on its
// own, for when curses cannot: the cursor to the bottom row, the keypad
// back, and the screen the shell had, where the terminal keeps one.
std::string leaving_bytes(ScreenSize size);

// The terminal's size as the system has it now.
ScreenSize terminal_size();

// The codes of curses' current terminal, from its entry.
ScreenCodes screen_codes();
// One capability of curses' current terminal as it is sent: padding left
// out, empty where the entry has none.
std::string capability_as_sent(const char *name);

// Ends the process at once, taking no memory: the terminal out of curses
// mode if curses has it, `message` and a newline on standard output, and
// `status`. For when memory is gone.
[[noreturn]] void end_at_once(const char *message, int status);

// The keys of the current terminal: the sequences its special keys send,
// each as the code curses gives it, and how other bytes read from
// `input` come.
struct TerminalKeys {
  std::vector<KeySequence> sequences;
  KeyBytes bytes;
  // For tests: how many sequences needed curses' codes walked to find the
  // one they are bound under (those that begin a longer sequence too).
  unsigned codes_walked;
};

TerminalKeys terminal_keys(int input);
// How long an Escape waits for the rest of a key's sequence.
int escape_delay_ms();
