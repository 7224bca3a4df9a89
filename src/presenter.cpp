// The presenter; see presenter.h.
#include "presenter.h"

#include <utility>

Presenter presenter_for(ScreenCodes codes, std::uint32_t rows,
                        std::uint32_t cols, int fd, WriteMark *mark) {
  const PresenterKind kind = writer_can_drive(codes)
                                 ? PresenterKind::screen_writer
                                 : PresenterKind::curses;
  return Presenter{.kind = kind,
                   .rows = rows,
                   .cols = cols,
                   .writer = cleared_screen(std::move(codes), rows, cols),
                   .curses = {},
                   .fd = fd,
                   .mark = mark};
}

void present(Presenter *presenter, const Frame &frame) {
  if (presenter->kind == PresenterKind::screen_writer)
    write_frame(&presenter->writer, frame, presenter->fd, presenter->mark);
  else
    curses_show(&presenter->curses, frame, presenter->mark);
}

void presenter_forget(Presenter *presenter) {
  if (presenter->kind == PresenterKind::screen_writer)
    presenter->writer.known = false;
  else
    curses_forget(&presenter->curses);
}

// The screen writer needs no more than the size of the frames it is
// given; curses has three copies of the screen to remake.
void presenter_resize(Presenter *presenter, std::uint32_t rows,
                      std::uint32_t cols) {
  presenter->rows = rows;
  presenter->cols = cols;
  if (presenter->kind == PresenterKind::curses)
    curses_resize(&presenter->curses, rows, cols);
}
