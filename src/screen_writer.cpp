// The screen writer; see screen_writer.h.
#include "screen_writer.h"

#include <curses.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// No move with a number is shorter than this, and a move to a row and a
// column is seldom shorter than the longest fixed move worth trying.
constexpr std::size_t shortest_numbered_move = 4;
constexpr std::size_t shortest_full_move = 6;
// A scrolling region that keeps the bottom row out needs two rows above it.
constexpr std::int32_t rows_for_a_region = 3;

// A capability with two numbers.
std::string with_numbers(const std::string &capability, int first, int second) {
  const char *out = tiparm(capability.c_str(), first, second);
  return out == nullptr ? "" : out;
}

// A capability with one.
std::string with_number(const std::string &capability, int number) {
  const char *out = tiparm(capability.c_str(), number);
  return out == nullptr ? "" : out;
}

}  // namespace

ShownScreen cleared_screen(ScreenCodes codes, ScreenSize size) {
  ShownScreen screen;
  screen.codes = std::move(codes);
  frame_begin(&screen.shown, size.rows, size.cols);
  screen.matches_terminal = true;
  return screen;
}

namespace {

void forget_cursor(ShownScreen *screen) {
  screen->cursor_y = -1;
  screen->cursor_x = -1;
}

// The shortest way the codes give from where the cursor is to (y, x).
// Formatting a move with numbers costs more than the rest of a row, so
// those are looked at only when no short fixed one serves.
std::string cheapest_move(const ShownScreen *screen, std::int32_t y,
                          std::int32_t x) {
  const ScreenCodes &codes = screen->codes;
  std::string best;
  auto consider = [&](std::string way) {
    if (best.empty() || way.size() < best.size()) best = std::move(way);
  };
  const bool known = screen->cursor_y >= 0 && screen->cursor_x >= 0;
  if (known && screen->cursor_y == y && x == 0) consider(codes.cr);
  if (known && screen->cursor_y == y + 1 && !codes.cuu1.empty()) {
    if (screen->cursor_x == x) consider(codes.cuu1);
    if (x == 0) consider(codes.cr + codes.cuu1);
  }
  // A line feed may return the carriage too, which does no harm here.
  if (known && screen->cursor_y + 1 == y && x == 0 && !codes.cud1.empty())
    consider(codes.cr + codes.cud1);
  if (!best.empty() && best.size() <= shortest_numbered_move) return best;
  if (known && screen->cursor_y == y && !codes.hpa.empty())
    consider(with_number(codes.hpa, x));
  if (known && screen->cursor_x == x && !codes.vpa.empty())
    consider(with_number(codes.vpa, y));
  if (x == 0 && !codes.vpa.empty())
    consider(codes.cr + with_number(codes.vpa, y));
  if (best.empty() || best.size() > shortest_full_move)
    consider(with_numbers(codes.cup, y, x));
  return best;
}

void move_to(ShownScreen *screen, std::int32_t y, std::int32_t x) {
  if (screen->cursor_y == y && screen->cursor_x == x) return;
  screen->out += cheapest_move(screen, y, x);
  screen->cursor_y = y;
  screen->cursor_x = x;
}

// Writes the bytes of cells from column `x` on row y. The cursor then
// stands after them, unless they reached the last column, where
// terminals differ.
void put_cells(ShownScreen *screen, std::int32_t y, std::int32_t x,
               const char *bytes, std::size_t count, std::uint32_t cells) {
  if (count == 0) return;
  move_to(screen, y, x);
  screen->out.append(bytes, count);
  screen->cursor_x = x + static_cast<std::int32_t>(cells);
  if (static_cast<std::uint32_t>(screen->cursor_x) >= screen->shown.cols)
    forget_cursor(screen);
}

// What a move along row y to column x costs.
std::size_t step_cost(const ShownScreen *screen, std::int32_t y,
                      std::size_t x) {
  const ScreenCodes &codes = screen->codes;
  auto col = static_cast<int>(x);
  return codes.hpa.empty() ? with_numbers(codes.cup, y, col).size()
                           : with_number(codes.hpa, col).size();
}

// Writes ASCII `bytes` from `from` to `end` on row y. The terminal's row
// is blank from column `blank` on: there a run of spaces is stepped over
// where moving costs fewer bytes, and spaces that end the row are not
// sent at all. After a clear that is every row's indentation.
void put_ascii(ShownScreen *screen, std::int32_t y, const std::string &bytes,
               std::size_t from, std::size_t end, std::size_t blank) {
  std::size_t at = from;
  while (at < end) {
    std::size_t stop = end, next = end;
    for (std::size_t k = std::max(at, blank); k < end; ++k) {
      if (bytes[k] != ' ') continue;
      std::size_t run = k;
      while (run < end && bytes[run] == ' ') ++run;
      const bool ends_row = run == bytes.size();
      if (ends_row || (run - k > shortest_numbered_move &&
                       run - k > step_cost(screen, y, run))) {
        stop = k;
        next = ends_row ? end : run;
        break;
      }
      k = run;
    }
    put_cells(screen, y, static_cast<std::int32_t>(at), bytes.data() + at,
              stop - at, static_cast<std::uint32_t>(stop - at));
    at = next;
  }
}

// Turns the shown row y into `want`: from the first cell that differs,
// and for ASCII rows of the same length only as far as the last one.
void update_row(ShownScreen *screen, std::int32_t y, const FrameRow &want) {
  FrameRow &have = screen->shown.rows[static_cast<std::size_t>(y)];
  if (have == want) return;
  // Bytes below 128 are one cell each, so an ASCII prefix in common is
  // counted in cells as in bytes.
  std::size_t same = 0;
  const std::size_t limit = std::min(have.bytes.size(), want.bytes.size());
  while (same < limit && have.bytes[same] == want.bytes[same] &&
         static_cast<unsigned char>(want.bytes[same]) < 0x80)
    ++same;
  // A mark after the prefix belongs to its last character's cell.
  auto marked = [same](const std::string &bytes) {
    return same < bytes.size() &&
           static_cast<unsigned char>(bytes[same]) >= 0x80;
  };
  if (same > 0 && (marked(have.bytes) || marked(want.bytes))) --same;
  std::size_t end = want.bytes.size();
  if (have.ascii && want.ascii && have.cells == want.cells)
    while (end > same && have.bytes[end - 1] == want.bytes[end - 1]) --end;
  const auto from = static_cast<std::uint32_t>(same);
  if (want.ascii)
    put_ascii(screen, y, want.bytes, same, end, have.cells);
  else
    put_cells(screen, y, static_cast<std::int32_t>(from),
              want.bytes.data() + same, end - same, want.cells - from);
  if (want.cells < have.cells) {
    move_to(screen, y, static_cast<std::int32_t>(want.cells));
    screen->out += screen->codes.el;
  }
  have = want;
}

// The rows from the top to `bottom` of the shown screen move up by n (down
// for n < 0); the rows they leave are blank.
void shift_rows(Frame *shown, std::int32_t bottom, std::int32_t n) {
  auto &rows = shown->rows;
  auto first = rows.begin(), last = rows.begin() + bottom + 1;
  if (n > 0) {
    std::rotate(first, first + n, last);
    for (auto row = last - n; row != last; ++row) *row = FrameRow{};
  } else {
    std::rotate(first, last + n, last);
    for (auto row = first; row != first - n; ++row) *row = FrameRow{};
  }
}

// How many of the rows from the top to `bottom` of `frame` the shown
// screen has n rows lower (higher for n < 0).
std::int32_t rows_matching(const Frame &shown, const Frame &frame,
                           std::int32_t bottom, std::int32_t n) {
  std::int32_t count = 0;
  for (std::int32_t y = 0; y <= bottom; ++y) {
    std::int32_t from = y + n;
    if (from < 0 || from > bottom) continue;
    const FrameRow &row = frame.rows[static_cast<std::size_t>(y)];
    if (row.cells > 0 && row == shown.rows[static_cast<std::size_t>(from)])
      ++count;
  }
  return count;
}

struct Scroll {
  std::int32_t n = 0;  // rows up; down for n < 0
  std::int32_t bottom = 0;
};

// A scroll that brings more of the shown rows where the frame wants them
// than stay there. The frame's top row is looked for among the shown
// rows, or, when it is new, the bottom row. The bottom row stays out of a
// scroll when it stays the same and the terminal can keep it out.
Scroll find_scroll(const ShownScreen *screen, const Frame &frame) {
  const Frame &shown = screen->shown;
  const auto rows = static_cast<std::int32_t>(frame.rows.size());
  std::int32_t bottom = rows - 1;
  if (rows >= rows_for_a_region && !screen->codes.csr.empty() &&
      frame.rows.back() == shown.rows.back())
    bottom = rows - 2;
  if (bottom < 1) return {};
  std::int32_t unmoved = rows_matching(shown, frame, bottom, 0);
  Scroll best{0, bottom};
  std::int32_t best_count = unmoved + 1;
  auto consider = [&](std::int32_t n) {
    if (n == 0 || n > bottom || -n > bottom) return;
    if (n > 0 && screen->codes.ind.empty()) return;
    if (n < 0 && screen->codes.ri.empty()) return;
    std::int32_t count = rows_matching(shown, frame, bottom, n);
    if (count > best_count) {
      best = {n, bottom};
      best_count = count;
    }
  };
  const FrameRow &top = frame.rows.front();
  const FrameRow &low = frame.rows[static_cast<std::size_t>(bottom)];
  for (std::int32_t y = 1; y <= bottom; ++y) {
    if (shown.rows[static_cast<std::size_t>(y)] == top) consider(y);
    if (shown.rows[static_cast<std::size_t>(bottom - y)] == low) consider(-y);
  }
  return best;
}

void send_scroll(ShownScreen *screen, Scroll s) {
  const ScreenCodes &codes = screen->codes;
  const auto rows = static_cast<std::int32_t>(screen->shown.rows.size());
  const bool region = s.bottom < rows - 1;
  if (region) {
    screen->out += with_numbers(codes.csr, 0, s.bottom);
    forget_cursor(screen);
  }
  if (s.n > 0) {
    move_to(screen, s.bottom, 0);
    for (std::int32_t k = 0; k < s.n; ++k) screen->out += codes.ind;
  } else {
    move_to(screen, 0, 0);
    for (std::int32_t k = 0; k < -s.n; ++k) screen->out += codes.ri;
  }
  // The cursor stays in column 0, whether a line feed returns the
  // carriage or not; setting the rows that scroll moves it where the
  // terminal likes.
  if (region) {
    screen->out += with_numbers(codes.csr, 0, rows - 1);
    forget_cursor(screen);
  }
  shift_rows(&screen->shown, s.bottom, s.n);
}

// A screen of another size, or one not known: cleared, then drawn whole.
void clear_for(ShownScreen *screen, const Frame &frame) {
  screen->out += screen->codes.clear;
  frame_begin(&screen->shown, static_cast<std::uint32_t>(frame.rows.size()),
              frame.cols);
  screen->cursor_y = 0;
  screen->cursor_x = 0;
  screen->matches_terminal = true;
}

}  // namespace

const std::string &frame_bytes(ShownScreen *screen, const Frame &frame) {
  screen->out.clear();
  if (!screen->matches_terminal || frame.cols != screen->shown.cols ||
      frame.rows.size() != screen->shown.rows.size())
    clear_for(screen, frame);
  if (Scroll s = find_scroll(screen, frame); s.n != 0) send_scroll(screen, s);
  for (std::size_t row = 0; row < frame.rows.size(); ++row)
    update_row(screen, static_cast<std::int32_t>(row), frame.rows[row]);
  move_to(screen, static_cast<std::int32_t>(frame.cursor_row),
          static_cast<std::int32_t>(frame.cursor_col));
  return screen->out;
}

void write_frame(ShownScreen *screen, const Frame &frame, int fd,
                 WriteMark *mark) {
  const std::string &out = frame_bytes(screen, frame);
  for (std::size_t done = 0; done < out.size();) {
    ssize_t n = marked_write(mark, fd, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // The screen is gone or broken: the key loop finds it so and ends.
      // What it should show is no longer known.
      screen->matches_terminal = false;
      return;
    }
  }
}
