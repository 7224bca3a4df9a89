// The view; see view.h. Rows are counted from the top of the screen, as
// signed numbers: the view's top line may begin above the screen.
#include "view.h"

#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "editor.h"

namespace {

// The indicator's text, [Insert] or [Normal], takes 8 columns.
constexpr std::uint32_t indicator_width = 8;
constexpr std::uint32_t unlimited = std::numeric_limits<std::uint32_t>::max();

struct Screen {
  std::uint32_t rows;
  std::uint32_t cols;
};

// Read afresh every time: the terminal may have been resized.
Screen screen_size() {
  return {static_cast<std::uint32_t>(std::max(getmaxy(stdscr), 1)),
          static_cast<std::uint32_t>(std::max(getmaxx(stdscr), 1))};
}

// The lowest row the cursor may stand on: the bottom row is the
// indicator's, unless it is the only one.
std::uint32_t lowest_cursor_row(Screen screen) {
  return screen.rows >= 2 ? screen.rows - 2 : 0;
}

// Line i, or null for the line past the end, which is empty.
const DynStr *line_at(const Editor *editor, std::uint32_t i) {
  return i < editor->line_count ? &editor->lines[i] : nullptr;
}

std::uint32_t rows_of_line(Editor *editor, std::uint32_t i, Screen screen,
                           std::uint32_t limit) {
  return cached_rows_of(&editor->rows, line_at(editor, i), i, screen.cols,
                        editor->utf8, limit);
}

Cell cell_in_line(Editor *editor, std::uint32_t i, std::uint32_t col,
                  Screen screen) {
  return cached_cell_of_byte(&editor->rows, line_at(editor, i), i, col,
                             screen.cols, editor->utf8);
}

// The screen row on which line i (not above the view's top line) begins,
// or screen.rows when it begins at or below the bottom.
std::int64_t line_top(Editor *editor, std::uint32_t i, Screen screen) {
  const std::int64_t rows = screen.rows;
  std::int64_t row = -static_cast<std::int64_t>(editor->spare);
  // Every line takes a row at least: no need to walk lines that overflow.
  if (static_cast<std::int64_t>(i - editor->first_line) + row >= rows)
    return rows;
  for (std::uint32_t l = editor->first_line; l < i && row < rows; ++l)
    row +=
        rows_of_line(editor, l, screen, static_cast<std::uint32_t>(rows - row));
  return std::min(row, rows);
}

void blank_row(std::int64_t row) {
  wmove(stdscr, static_cast<int>(row), 0);
  wclrtoeol(stdscr);
}

// Columns 0 to 4 of a screen row: the 1-based line number, left-aligned
// and cut to four characters, then a space.
void draw_gutter(std::int64_t row, std::uint32_t line_number, Screen screen) {
  char number[12];  // room for any 32-bit number
  std::snprintf(number, sizeof number, "%-5u", line_number);
  int shown = static_cast<int>(std::min(gutter_width - 1, screen.cols));
  mvwaddnstr(stdscr, static_cast<int>(row), 0, number, shown);
  if (screen.cols > gutter_width - 1) waddch(stdscr, ' ');
}

// Whether a glyph on the bottom row lies half under the indicator: curses
// would leave the other half of a wide character standing beside it.
bool half_under_indicator(const Glyph &glyph, std::int64_t row, Screen screen) {
  return row == screen.rows - 1 && glyph.kind == GlyphKind::character &&
         glyph.col < indicator_width &&
         glyph.col + glyph.width > indicator_width;
}

// Printable ASCII straight into the window's cells: curses' own writing
// of text decodes it byte by byte, which made drawing a screen cost more
// than all the rest of a key.
void draw_text(const char *bytes, std::uint32_t count, int y, int x) {
  constexpr std::uint32_t chunk = 256;
  chtype cells[chunk + 1];
  for (std::uint32_t done = 0; done < count;) {
    std::uint32_t n = std::min(chunk, count - done);
    for (std::uint32_t k = 0; k < n; ++k)
      cells[k] = static_cast<unsigned char>(bytes[done + k]);
    cells[n] = 0;
    mvwaddchnstr(stdscr, y, x + static_cast<int>(done), cells,
                 static_cast<int>(n));
    done += n;
  }
}

void draw_glyph(const LineWalk &walk, const Glyph &glyph, std::int64_t row,
                Screen screen) {
  auto y = static_cast<int>(row);
  if (half_under_indicator(glyph, row, screen)) {
    mvwhline(stdscr, y, static_cast<int>(glyph.col), ' ',
             static_cast<int>(glyph.width));
    return;
  }
  auto x = static_cast<int>(glyph.col);
  auto width = static_cast<int>(glyph.width);
  switch (glyph.kind) {
    case GlyphKind::text:
      draw_text(walk.bytes + glyph.start, glyph.width, y, x);
      break;
    case GlyphKind::tab:
      mvwhline(stdscr, y, x, ' ', width);
      break;
    case GlyphKind::notation:
      mvwaddnstr(stdscr, y, x, glyph.name, width);
      break;
    case GlyphKind::character: {
      cchar_t cell{};
      setcchar(&cell, glyph.chars, A_NORMAL, 0, nullptr);
      mvwadd_wch(stdscr, y, x, &cell);
      break;
    }
  }
}

// Draws line i, whose first row is screen row `top`, as far as the screen
// goes: its rows from `from_row` on (counted from the line's first), each
// blanked first; the rows above stay as they are. Gives the screen row
// after the line's last.
std::int64_t draw_line(Editor *editor, std::uint32_t i, std::int64_t top,
                       Screen screen, std::uint32_t from_row = 0) {
  const std::int64_t rows = screen.rows;
  if (top < 0) from_row = std::max(from_row, static_cast<std::uint32_t>(-top));
  if (top + from_row >= rows) return rows;
  blank_row(top + from_row);
  if (from_row == 0) draw_gutter(top, i + 1, screen);
  LineWalk walk = walk_near_row(&editor->rows, line_at(editor, i), i, from_row,
                                screen.cols, editor->utf8);
  std::uint32_t blanked = from_row;  // the last row blanked
  Glyph glyph;
  while (next_glyph(&walk, &glyph)) {
    if (top + glyph.row >= rows) return rows;
    if (glyph.row < from_row) continue;
    for (; blanked < glyph.row; ++blanked) blank_row(top + blanked + 1);
    draw_glyph(walk, glyph, top + glyph.row, screen);
  }
  std::uint32_t last = end_cell(walk).row;
  for (; blanked < last && top + blanked + 1 < rows; ++blanked)
    blank_row(top + blanked + 1);
  return std::clamp<std::int64_t>(top + last + 1, 0, rows);
}

// Draws the lines from line i down, line i's first row on screen row
// `row`, and blanks the rows below the last of them.
void draw_lines_from(Editor *editor, std::uint32_t i, std::int64_t row,
                     Screen screen) {
  for (; i < editor->line_count && row < screen.rows; ++i)
    row = draw_line(editor, i, row, screen);
  if (row < screen.rows) {
    wmove(stdscr, static_cast<int>(std::max<std::int64_t>(row, 0)), 0);
    wclrtobot(stdscr);
  }
}

void draw_view(Editor *editor, Screen screen) {
  draw_lines_from(editor, editor->first_line,
                  -static_cast<std::int64_t>(editor->spare), screen);
  add_toolbar(editor);
}

// Redraws the screen from line i down; the rows above it stay as they are.
void redraw_from(Editor *editor, std::uint32_t i) {
  Screen screen = screen_size();
  if (i < editor->first_line) {
    draw_view(editor, screen);
    return;
  }
  std::int64_t row = line_top(editor, i, screen);
  if (row >= screen.rows) return;
  draw_lines_from(editor, i, row, screen);
  add_toolbar(editor);
}

// The view's top line must exist (or be the line past the end), and some
// of its rows must be on the screen: a line may have lost rows, or the
// screen may have grown wider.
bool keep_top_in_the_text(Editor *editor, Screen screen) {
  if (editor->first_line > editor->line_count) {
    editor->first_line = editor->line_count;
    editor->spare = 0;
    return true;
  }
  if (editor->spare == 0) return false;
  std::uint32_t rows =
      rows_of_line(editor, editor->first_line, screen, editor->spare + 1);
  if (rows > editor->spare) return false;
  editor->spare = rows - 1;
  return true;
}

// Puts the view's top `lowest` rows above row `cell_row` of the cursor's
// line.
void top_above_the_cursor(Editor *editor, Screen screen, std::uint32_t cell_row,
                          std::uint32_t lowest) {
  std::uint32_t need = lowest;
  if (cell_row >= need) {
    editor->first_line = editor->row;
    editor->spare = cell_row - need;
    return;
  }
  need -= cell_row;
  for (std::uint32_t l = editor->row; l-- > 0;) {
    std::uint32_t rows = rows_of_line(editor, l, screen, unlimited);
    if (rows >= need) {
      editor->first_line = l;
      editor->spare = rows - need;
      return;
    }
    need -= rows;
  }
  editor->first_line = 0;
  editor->spare = 0;
}

// Moves the view's top the least that puts the cursor's cell on rows 0 to
// lowest. Gives whether it moved.
bool move_view(Editor *editor, Screen screen) {
  bool moved = keep_top_in_the_text(editor, screen);
  std::uint32_t cell_row =
      cell_in_line(editor, editor->row, editor->col, screen).row;
  std::uint32_t lowest = lowest_cursor_row(screen);
  if (editor->row < editor->first_line ||
      (editor->row == editor->first_line && cell_row < editor->spare)) {
    editor->first_line = editor->row;
    editor->spare = cell_row;
    return true;
  }
  std::int64_t top = line_top(editor, editor->row, screen);
  if (top + cell_row <= lowest) return moved;
  top_above_the_cursor(editor, screen, cell_row, lowest);
  return true;
}

// A character can begin this many bytes before the byte it ends with, so
// an edit at byte `at` changes no glyph before the one that holds byte
// at - 3: glyphs before it keep their bytes and their cells.
constexpr std::uint32_t max_character_reach = 3;

// The row, counted from the line's first, of the first glyph that an edit
// at byte `at` can change.
std::uint32_t first_changed_row(Editor *editor, std::uint32_t i,
                                std::uint32_t at, Screen screen) {
  std::uint32_t first = at > max_character_reach ? at - max_character_reach : 0;
  return cell_in_line(editor, i, first, screen).row;
}

}  // namespace

void refresh_buffer(Editor *editor) {
  Screen screen = screen_size();
  move_view(editor, screen);
  wmove(stdscr, 0, 0);
  wclear(stdscr);
  draw_view(editor, screen);
  move_cursor_on_screen(editor, editor->col, editor->row);
}

void add_toolbar(const Editor *editor) {
  Screen screen = screen_size();
  char indicator[9];
  std::snprintf(indicator, sizeof indicator, "[%6s]",
                editor->insert_mode ? "Insert" : "Normal");
  mvwaddnstr(stdscr, static_cast<int>(screen.rows - 1), 0, indicator,
             static_cast<int>(std::min(indicator_width, screen.cols)));
}

void newline(Editor *editor) {
  Screen screen = screen_size();
  if (editor->row >= editor->first_line) {
    std::int64_t top = line_top(editor, editor->row, screen);
    if (top >= 0 && top < screen.rows)
      draw_gutter(top, editor->row + 1, screen);
  }
  move_cursor_on_screen(editor, editor->col, editor->row);
}

void move_cursor_on_screen(Editor *editor, std::uint32_t col,
                           std::uint32_t row) {
  Screen screen = screen_size();
  if (row >= editor->first_line) {
    Cell cell = cell_in_line(editor, row, col, screen);
    std::int64_t at = line_top(editor, row, screen) + cell.row;
    if (at >= 0 && at < screen.rows) {
      wmove(stdscr, static_cast<int>(at), static_cast<int>(cell.col));
      return;
    }
  }
  wmove(stdscr, static_cast<int>(screen.rows - 1),
        static_cast<int>(std::min(indicator_width, screen.cols - 1)));
}

LineView line_view(Editor *editor, std::uint32_t i, std::uint32_t at) {
  Screen screen = screen_size();
  if (i < editor->first_line) return {false, 0, 0, 0};
  std::int64_t top = line_top(editor, i, screen);
  if (top >= screen.rows) return {false, top, 0, 0};
  auto room = static_cast<std::uint32_t>(screen.rows - top);
  return {true, top, rows_of_line(editor, i, screen, room),
          first_changed_row(editor, i, at, screen)};
}

namespace {

// What the layout has learnt of the changed lines no longer holds.
void forget_changed_rows(Editor *editor, const Change &change) {
  if (change.kind == ChangeKind::none) return;
  if (change.lines_added < 0) rows_line_removed(&editor->rows, change.line + 1);
  rows_line_changed(&editor->rows, change.line, change.at);
  if (change.lines_added > 0)
    rows_lines_inserted(&editor->rows, change.line,
                        static_cast<std::uint32_t>(change.lines_added));
}

// While the line keeps its height, its rows from the first that the edit
// can change, before or after it (a character that comes apart can move
// down a row, one that comes together up); otherwise everything from the
// line down.
void redraw_bytes(Editor *editor, std::uint32_t i, std::uint32_t at,
                  LineView before) {
  if (!before.visible) return;
  Screen screen = screen_size();
  auto room = static_cast<std::uint32_t>(screen.rows - before.top);
  std::uint32_t rows = rows_of_line(editor, i, screen, room);
  if (rows != before.rows) {
    redraw_from(editor, i);
    return;
  }
  std::uint32_t from_row =
      std::min(before.changed_row, first_changed_row(editor, i, at, screen));
  if (from_row >= room) return;  // the change lies below the screen
  draw_line(editor, i, before.top, screen, from_row);
  // The bottom row is shared with the indicator.
  if (before.top + rows >= screen.rows) add_toolbar(editor);
}

}  // namespace

void show_change(Editor *editor, const Change &change) {
  forget_changed_rows(editor, change);
  Screen screen = screen_size();
  if (move_view(editor, screen))
    draw_view(editor, screen);
  else if (change.kind == ChangeKind::bytes)
    redraw_bytes(editor, change.line, change.at, change.before);
  else if (change.kind == ChangeKind::lines)
    redraw_from(editor, change.line);
  move_cursor_on_screen(editor, editor->col, editor->row);
}
