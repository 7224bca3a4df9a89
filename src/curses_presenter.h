// The curses presenter, beside the screen writer: shows frames on a
// terminal the writer cannot drive (one whose last cell scrolls the
// screen when it is written, for one), by copying each changed row onto
// curses' standard screen and refreshing it. The only place where curses
// draws.
#pragma once

#include <cstdint>

#include "frame.h"
#include "write_mark.h"

struct CursesScreen {
  // The rows curses' window holds; unknown until first shown.
  Frame shown;
  bool known = false;
};

void curses_show(CursesScreen *screen, const Frame &frame, WriteMark *mark);
// What the terminal shows is no longer what curses holds (it was away):
// the next frame is drawn whole.
void curses_forget(CursesScreen *screen);
// Curses takes the terminal's new size.
void curses_resize(CursesScreen *screen, std::uint32_t rows,
                   std::uint32_t cols);
