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
  // The rows curses' window holds, and whether that is what the terminal
  // shows; neither until first shown.
  Frame shown;
  bool matches_terminal = false;
};

// Shows the frame; one of a size that curses does not have yet makes
// curses take that size first.
void curses_show(CursesScreen *screen, const Frame &frame, WriteMark *mark);
// What the terminal shows is no longer what curses holds (it was away, or
// may have lost cells): the next frame is drawn whole.
void curses_forget(CursesScreen *screen);
