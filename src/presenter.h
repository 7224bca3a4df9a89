// The presenter, beside the terminal: shows the frames the view draws, by
// the means the terminal chose for it, once, at the start: the screen
// writer where it can drive the terminal, curses on a terminal it cannot.
// It holds no size of its own: a frame of another size than the one it
// showed before is drawn whole.
#pragma once

#include "curses_presenter.h"
#include "frame.h"
#include "screen_codes.h"
#include "screen_writer.h"
#include "write_mark.h"

struct Presenter {
  PresenterKind kind;
  ShownScreen writer;   // the screen writer's
  CursesScreen curses;  // curses'
  int fd;               // the screen
  WriteMark *mark;
};

// The presenter of this kind for a terminal of these codes and this size,
// which curses has just cleared, on descriptor `fd`.
Presenter presenter_for(PresenterKind kind, ScreenCodes codes, ScreenSize size,
                        int fd, WriteMark *mark);
void present(Presenter *presenter, const Frame &frame);
// What the terminal shows is no longer known (the editor was stopped, a
// resize may have cost it cells, or a write failed): the next frame is
// drawn whole.
void presenter_forget(Presenter *presenter);
