// The screen writer held to a terminal emulator (libvterm): what it sends
// for a frame is fed to the emulator, which must then show the frame,
// cell by cell, cursor included. For the writer's tests and its fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "screen_writer.h"

struct VTerm;
struct VTermScreen;

// The codes of a terminal's entry, read as the editor reads them.
ScreenCodes codes_of(const char *term);

// The descriptions the writer is held to: a padded one (vt100, which has
// no moves to a row or a column alone either), and xterm's without a
// scrolling region, or without moves to a row or a column alone.
struct Description {
  const char *name;
  ScreenCodes codes;
};
std::vector<Description> writer_descriptions();

// A frame of the given rows, each text from column 0, a character and the
// marks after it put as one, as the view puts them.
Frame frame_of(std::uint32_t cols, const std::vector<std::string> &rows);

struct Terminal {
  VTerm *vt;
  VTermScreen *screen;
  int rows, cols;
};

// An emulator of rows x cols, blank, in UTF-8; and one of another size.
Terminal terminal(int rows, int cols);
void resize_terminal(Terminal *t, int rows, int cols);
void free_terminal(Terminal *t);

// Sends the frame with the cursor on (y, x); gives where the terminal
// differs from it, as (row, col) and the rows' texts, or "" when it shows
// the frame. Padding sent is a difference too.
std::string send(ShownScreen *shown, Terminal &t, Frame frame, std::uint32_t y,
                 std::uint32_t x);
