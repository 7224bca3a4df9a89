// The curses presenter; see curses_presenter.h.
#include "curses_presenter.h"

#include <curses.h>

#include <algorithm>

namespace {

// Printable ASCII straight into the window's cells: curses' own writing
// of text decodes it byte by byte.
void put_ascii(int y, const std::string &bytes) {
  constexpr std::size_t chunk = 256;
  chtype cells[chunk + 1];
  for (std::size_t done = 0; done < bytes.size();) {
    std::size_t n = std::min(chunk, bytes.size() - done);
    for (std::size_t k = 0; k < n; ++k)
      cells[k] = static_cast<unsigned char>(bytes[done + k]);
    cells[n] = 0;
    mvwaddchnstr(stdscr, y, static_cast<int>(done), cells, static_cast<int>(n));
    done += n;
  }
}

// The row is blanked first: a narrow cell written over the left half of a
// wide character would leave its right half standing.
void copy_row(int y, const FrameRow &row) {
  wmove(stdscr, y, 0);
  wclrtoeol(stdscr);
  if (row.ascii)
    put_ascii(y, row.bytes);
  else
    mvwaddnstr(stdscr, y, 0, row.bytes.data(),
               static_cast<int>(row.bytes.size()));
}

bool same_row(const CursesScreen *screen, std::size_t y, const FrameRow &row) {
  return screen->known && y < screen->shown.rows.size() &&
         screen->shown.rows[y] == row;
}

}  // namespace

void curses_show(CursesScreen *screen, const Frame &frame, WriteMark *mark) {
  if (screen->known && (frame.cols != screen->shown.cols ||
                        frame.rows.size() != screen->shown.rows.size()))
    screen->known = false;
  for (std::size_t y = 0; y < frame.rows.size(); ++y)
    if (!same_row(screen, y, frame.rows[y]))
      copy_row(static_cast<int>(y), frame.rows[y]);
  wmove(stdscr, static_cast<int>(frame.cursor_row),
        static_cast<int>(frame.cursor_col));
  write_begins(mark);
  wrefresh(stdscr);
  write_ends(mark);
  screen->shown = frame;
  screen->known = true;
}

void curses_forget(CursesScreen *screen) {
  screen->known = false;
  clearok(curscr, TRUE);
}

void curses_resize(CursesScreen *screen, std::uint32_t rows,
                   std::uint32_t cols) {
  resizeterm(static_cast<int>(rows), static_cast<int>(cols));
  screen->known = false;
}
