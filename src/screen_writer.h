// The screen writer, a presenter beside the terminal: sends the terminal
// what a frame changed from the one it showed before, in one write.
// Curses would find the same by comparing every cell of its window with
// its copy of the terminal, and the rows that moved by hashing every row
// and costing each move: at 200x60 that was most of what a held Down
// cost. A frame holds its rows as strings, so a scroll is found by
// comparing a few of them. Curses keeps the terminal's description and
// its modes, and shows the frames on a terminal the writer cannot drive
// safely.
#pragma once

#include <cstdint>
#include <string>

#include "frame.h"
#include "write_mark.h"

// What the writer sends, from the terminal's description: the capability
// strings, padding left out, empty where the entry has none.
struct ScreenCodes {
  std::string cup;   // the cursor to a row and column
  std::string vpa;   // to a row, in the same column
  std::string hpa;   // to a column, on the same row
  std::string cr;    // to column 0
  std::string cuu1;  // up a row
  std::string cud1;  // down a row, not from the bottom one
  std::string ind;   // scrolls up, at the bottom row
  std::string ri;    // scrolls down, at the top row
  std::string csr;   // sets the rows that scroll
  std::string el;    // blanks to the end of the row
  std::string clear;
  // Writing the screen's last cell scrolls it: an automatic margin that
  // does not wait.
  bool last_cell_scrolls = false;
};

// The codes of curses' current terminal.
ScreenCodes screen_codes();
// One capability of curses' current terminal as it is sent: padding left
// out, empty where the entry has none.
std::string capability_as_sent(const char *name);

// Whether the writer can drive a terminal of these codes: it moves the
// cursor (by a capability curses can format), blanks to the end of a row
// and clears, and writing the screen's last cell does not scroll it.
bool writer_can_drive(const ScreenCodes &codes);

// What the terminal shows, as far as the writer knows.
struct ShownScreen {
  ScreenCodes codes;
  Frame shown;
  bool known = false;  // false: the screen is cleared before it is drawn
  // The terminal's cursor; -1 where it is not known.
  std::int32_t cursor_y = -1;
  std::int32_t cursor_x = -1;
  std::string out;  // the bytes of the frame being sent
};

// A terminal that curses has just cleared, of rows x cols.
ShownScreen cleared_screen(ScreenCodes codes, std::uint32_t rows,
                           std::uint32_t cols);

// The bytes that turn the shown screen into `frame`, its cursor included;
// the shown screen is the frame then. Empty when nothing changed.
const std::string &frame_bytes(ShownScreen *screen, const Frame &frame);

// Sends them on descriptor `fd`, in one write if the terminal takes them.
void write_frame(ShownScreen *screen, const Frame &frame, int fd,
                 WriteMark *mark);
