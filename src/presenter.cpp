// The presenter; see presenter.h.
#include "presenter.h"

#include <utility>

Presenter presenter_for(PresenterKind kind, ScreenCodes codes, ScreenSize size,
                        int fd, WriteMark *mark) {
  // The screen writer's state is made whatever the kind; later calls go by kind, so only the
  // chosen presenter's state ever changes.
  return Presenter{.kind = kind,
                   .writer = cleared_screen(std::move(codes), size),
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
  // Nothing is written here: the terminal stays as it is until the next frame is presented.
  if (presenter->kind == PresenterKind::screen_writer)
    presenter->writer.matches_terminal = false;
  else
    curses_forget(&presenter->curses);
}
