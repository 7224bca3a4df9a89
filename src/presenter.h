// The presenter, beside the terminal: shows the frames the view draws, by
// one of two means chosen once, at the start. The screen writer where it
// can drive the terminal; curses on a terminal it cannot.
#pragma once

#include <cstdint>

#include "curses_presenter.h"
#include "frame.h"
#include "screen_writer.h"
#include "write_mark.h"

enum class PresenterKind { screen_writer, curses };

struct Presenter {
  PresenterKind kind;
  // The screen's size.
  std::uint32_t rows;
  std::uint32_t cols;
  ShownScreen writer;   // the screen writer's
  CursesScreen curses;  // curses'
  int fd;               // the screen
  WriteMark *mark;
};

// The presenter for a terminal of these codes and this size, which curses
// has just cleared, on descriptor `fd`.
Presenter presenter_for(ScreenCodes codes, std::uint32_t rows,
                        std::uint32_t cols, int fd, WriteMark *mark);
void present(Presenter *presenter, const Frame &frame);
// What the terminal shows is no longer known (the editor was stopped, or
// a write failed): the next frame is drawn whole.
void presenter_forget(Presenter *presenter);
// The terminal has a new size.
void presenter_resize(Presenter *presenter, std::uint32_t rows,
                      std::uint32_t cols);
