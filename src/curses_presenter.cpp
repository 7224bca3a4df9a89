// The curses presenter; see curses_presenter.h.
#include "curses_presenter.h"

#include <curses.h>

#include <algorithm>
#include <cwchar>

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

// The last character of a row's bytes, with the marks drawn on it: where
// its bytes begin, and the column it stands in.
struct LastCharacter {
  std::size_t at;
  int col;
};

LastCharacter last_character(const std::string &bytes) {
  std::mbstate_t state{};
  LastCharacter last{bytes.size(), 0};
  int col = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    wchar_t wc = 0;
    std::size_t used =
        std::mbrtowc(&wc, bytes.data() + at, bytes.size() - at, &state);
    if (used == 0 || used > bytes.size() - at) break;
    if (int width = wcwidth(wc); width > 0) {
      last = {at, col};
      col += width;
    }
    at += used;
  }
  return last;
}

// A character and its marks as one cell of curses', put in place whole.
void put_character(int y, int x, const char *bytes, std::size_t size) {
  wchar_t chars[CCHARW_MAX + 1] = {};
  std::mbstate_t state{};
  std::size_t count = 0;
  for (std::size_t at = 0; at < size && count < CCHARW_MAX;) {
    std::size_t used =
        std::mbrtowc(&chars[count], bytes + at, size - at, &state);
    if (used == 0 || used > size - at) break;
    at += used;
    ++count;
  }
  cchar_t cell;
  setcchar(&cell, chars, A_NORMAL, 0, nullptr);
  mvwadd_wch(stdscr, y, x, &cell);
}

// The row is blanked first: a narrow cell written over the left half of a
// wide character would leave its right half standing. On the bottom row,
// curses' writing of text stops at the screen's last cell, where the
// cursor can go no further, and drops the marks drawn on the character
// there: that character goes in as one cell.
void copy_row(int y, const FrameRow &row, bool bottom) {
  wmove(stdscr, y, 0);
  wclrtoeol(stdscr);
  if (row.ascii) {
    put_ascii(y, row.bytes);
    return;
  }
  LastCharacter last =
      bottom ? last_character(row.bytes) : LastCharacter{row.bytes.size(), 0};
  mvwaddnstr(stdscr, y, 0, row.bytes.data(), static_cast<int>(last.at));
  if (last.at < row.bytes.size())
    put_character(y, last.col, row.bytes.data() + last.at,
                  row.bytes.size() - last.at);
}

bool same_row(const CursesScreen *screen, std::size_t y, const FrameRow &row) {
  return screen->matches_terminal && y < screen->shown.rows.size() &&
         screen->shown.rows[y] == row;
}

}  // namespace

void curses_show(CursesScreen *screen, const Frame &frame, WriteMark *mark) {
  const ScreenSize size = frame_size(frame);
  if (size.rows != static_cast<std::uint32_t>(LINES) ||
      size.cols != static_cast<std::uint32_t>(COLS)) {
    resizeterm(static_cast<int>(size.rows), static_cast<int>(size.cols));
    screen->matches_terminal = false;
  }
  if (!(size == frame_size(screen->shown))) screen->matches_terminal = false;
  for (std::size_t y = 0; y < frame.rows.size(); ++y)
    if (!same_row(screen, y, frame.rows[y]))
      copy_row(static_cast<int>(y), frame.rows[y], y + 1 == frame.rows.size());
  wmove(stdscr, static_cast<int>(frame.cursor_row),
        static_cast<int>(frame.cursor_col));
  write_begins(mark);
  wrefresh(stdscr);
  write_ends(mark);
  screen->shown = frame;
  screen->matches_terminal = true;
}

void curses_forget(CursesScreen *screen) {
  screen->matches_terminal = false;
  clearok(curscr, TRUE);
}
