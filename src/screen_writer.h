// The screen writer, a presenter beside the terminal: sends the terminal
// what a frame changed from the one it showed before, in one write.
// Curses would find the same by comparing every cell of its window with
// its copy of the terminal, and the rows that moved by hashing every row
// and costing each move: at 200x60 that was most of what a held Down
// cost. A frame holds its rows as strings, so a scroll is found by
// comparing a few of them. It is given the terminal's codes; curses keeps
// the terminal's modes, and shows the frames on a terminal the writer
// cannot drive safely.
#pragma once

#include <cstdint>
#include <string>

#include "frame.h"
#include "screen_codes.h"
#include "write_mark.h"

// What the terminal shows, as far as the writer knows.
struct ShownScreen {
  ScreenCodes codes;
  Frame shown;
  // Whether `shown` is what the terminal shows; where not, the screen is
  // cleared before the next frame is drawn.
  bool matches_terminal = false;
  // The terminal's cursor; -1 where it is not known.
  std::int32_t cursor_y = -1;
  std::int32_t cursor_x = -1;
  std::string out;  // the bytes of the frame being sent
};

// A terminal that curses has just cleared, of this size.
ShownScreen cleared_screen(ScreenCodes codes, ScreenSize size);

// The bytes that turn the shown screen into `frame`, its cursor included;
// the shown screen is the frame then. Empty when nothing changed.
const std::string &frame_bytes(ShownScreen *screen, const Frame &frame);

// Sends them on descriptor `fd`, in one write if the terminal takes them.
void write_frame(ShownScreen *screen, const Frame &frame, int fd,
                 WriteMark *mark);
