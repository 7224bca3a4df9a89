// The view; see view.h. Rows are counted from the top of the screen, as
// signed numbers: the view's top line may begin above the screen.
#include "view.h"

#include <curses.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "layout.h"

namespace {

// The indicator's text, [Insert] or [Normal], takes 8 columns.
constexpr std::uint32_t indicator_width = 8;
constexpr std::uint32_t unlimited = std::numeric_limits<std::uint32_t>::max();

struct Screen {
  std::uint32_t rows;
  std::uint32_t cols;
};

const char *indicator_text(const Editor *editor) {
  return editor->insert_mode ? "[Insert]" : "[Normal]";
}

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

// What the edits changed since the view last looked: the layout learnt
// of those lines no longer holds, and lines that came or went renumber
// the rest. The layout is that of the screen as it is now.
void pull_changes(Editor *editor, Screen screen) {
  RowCache *rows = &editor->rows;
  rows_use_layout(rows, Layout{screen.cols, editor->utf8});
  for (const TextChange &change : editor->changes) {
    if (change.lines_added < 0) rows_line_removed(rows, change.line + 1);
    rows_line_changed(rows, change.line, change.at);
    if (change.lines_added > 0)
      rows_lines_inserted(rows, change.line,
                          static_cast<std::uint32_t>(change.lines_added));
  }
  editor->changes.clear();
}

// The screen as it is now, once the view has caught up with the text.
Screen look(Editor *editor) {
  Screen screen = screen_size();
  pull_changes(editor, screen);
  return screen;
}

std::uint32_t rows_of_line(Editor *editor, std::uint32_t i,
                           std::uint32_t limit) {
  return cached_rows_of(&editor->rows, line_at(editor, i), i, limit);
}

Cell cell_in_line(Editor *editor, std::uint32_t i, std::uint32_t col) {
  return cached_cell_of_byte(&editor->rows, line_at(editor, i), i, col);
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
    row += rows_of_line(editor, l, static_cast<std::uint32_t>(rows - row));
  return std::min(row, rows);
}

// How row y was drawn in the last frame.
DrawnRow last_drawn(const Editor *editor, std::int64_t y, Screen screen) {
  auto row = static_cast<std::size_t>(y);
  if (row >= editor->drawn_to.size()) return {screen.cols, true};
  DrawnRow drawn = editor->drawn_to[row];
  return {std::min(drawn.end, screen.cols), drawn.wide};
}

void set_drawn(Editor *editor, std::int64_t y, DrawnRow drawn, Screen screen) {
  auto row = static_cast<std::size_t>(y);
  if (editor->drawn_to.size() <= row)
    editor->drawn_to.resize(screen.rows, DrawnRow{screen.cols, true});
  editor->drawn_to[row] = drawn;
}

// Row y holds narrow cells drawn as far as `end`, and perhaps further.
void note_drawn(Editor *editor, std::int64_t y, std::uint32_t end,
                Screen screen) {
  DrawnRow drawn = last_drawn(editor, y, screen);
  drawn.end = std::max(drawn.end, end);
  set_drawn(editor, y, drawn, screen);
}

void blank_cells(std::int64_t y, std::uint32_t from, std::uint32_t to) {
  if (from < to)
    mvwhline(stdscr, static_cast<int>(y), static_cast<int>(from), ' ',
             static_cast<int>(to - from));
}

// Blanks row y as far as anything was drawn on it.
void blank_row(Editor *editor, std::int64_t y, Screen screen) {
  blank_cells(y, 0, last_drawn(editor, y, screen).end);
  set_drawn(editor, y, {0, false}, screen);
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
// The frame, where not null, takes the same cells.
void draw_text(Frame *frame, const char *bytes, std::uint32_t count, int y,
               int x) {
  if (frame != nullptr)
    frame_put(frame, static_cast<std::uint32_t>(y),
              static_cast<std::uint32_t>(x), bytes, count, count, true);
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

void draw_glyph(Frame *frame, const LineWalk &walk, const Glyph &glyph,
                std::int64_t row, Screen screen) {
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
      draw_text(frame, walk.bytes + glyph.start, glyph.width, y, x);
      break;
    case GlyphKind::tab:
      frame_put_spaces(frame, static_cast<std::uint32_t>(y), glyph.col,
                       glyph.width);
      mvwhline(stdscr, y, x, ' ', width);
      break;
    case GlyphKind::notation:
      draw_text(frame, glyph.name, glyph.width, y, x);
      break;
    case GlyphKind::character: {
      // A character's bytes are the UTF-8 the terminal is sent.
      frame_put(frame, static_cast<std::uint32_t>(y), glyph.col,
                walk.bytes + glyph.start, glyph.size, glyph.width, false);
      cchar_t cell{};
      setcchar(&cell, glyph.chars, A_NORMAL, 0, nullptr);
      mvwadd_wch(stdscr, y, x, &cell);
      break;
    }
  }
}

// Draws a screen row from left to right. What the last frame left on the
// row is blanked only where this frame draws nothing, so that each cell
// is written once and curses compares no more of the row than was drawn.
// But where a narrow cell is written over the left half of a wide
// character, curses leaves the right half standing, and a blank written
// there later takes out the cell just written: a row that showed a wide
// character is blanked whole first.
struct RowPen {
  std::int64_t y;
  std::uint32_t x;        // the cells before x are this frame's
  std::uint32_t old_end;  // how far the last frame may have drawn
  bool wide;              // whether this frame drew a wide character
};

RowPen start_row(Editor *editor, std::int64_t y, Screen screen) {
  DrawnRow drawn = last_drawn(editor, y, screen);
  if (!drawn.wide) return {y, 0, drawn.end, false};
  blank_cells(y, 0, drawn.end);
  return {y, 0, 0, false};
}

// Blanks what the last frame left between the pen and column `col`.
void skip_to(RowPen *pen, std::uint32_t col) {
  blank_cells(pen->y, pen->x, std::min(col, pen->old_end));
  pen->x = std::max(pen->x, col);
}

void end_row(Editor *editor, RowPen *pen, Screen screen) {
  std::uint32_t drawn = pen->x;
  skip_to(pen, pen->old_end);
  set_drawn(editor, pen->y, {drawn, pen->wide}, screen);
}

// Columns 0 to 4 of screen row y: the 1-based line number, left-aligned
// and cut to four digits, then a space. Gives how many cells it drew.
std::uint32_t draw_gutter(Frame *frame, std::int64_t y,
                          std::uint32_t line_number, Screen screen) {
  char digits[10];  // room for any 32-bit number
  std::uint32_t count = 0;
  for (std::uint32_t n = line_number; count == 0 || n > 0; n /= 10)
    digits[count++] = static_cast<char>('0' + n % 10);
  char cells[gutter_width];
  std::fill(std::begin(cells), std::end(cells), ' ');
  for (std::uint32_t k = 0; k < std::min(count, gutter_width - 1); ++k)
    cells[k] = digits[count - 1 - k];
  std::uint32_t shown = std::min(gutter_width, screen.cols);
  draw_text(frame, cells, shown, static_cast<int>(y), 0);
  return shown;
}

// Draws line i, whose first row is screen row `top`, as far as the screen
// goes. Gives the screen row after the line's last.
std::int64_t draw_line(Editor *editor, std::uint32_t i, std::int64_t top,
                       Screen screen) {
  const std::int64_t rows = screen.rows;
  // A line that begins above the screen is drawn from its first row on it.
  std::uint32_t from_row = top < 0 ? static_cast<std::uint32_t>(-top) : 0;
  if (top + from_row >= rows) return rows;
  RowPen pen = start_row(editor, top + from_row, screen);
  if (from_row == 0) pen.x = draw_gutter(&editor->frame, pen.y, i + 1, screen);
  LineWalk walk = walk_near_row(&editor->rows, line_at(editor, i), i, from_row);
  std::uint32_t row = from_row;  // the line's row the pen is on
  Glyph glyph;
  while (next_glyph(&walk, &glyph)) {
    if (top + glyph.row >= rows) {
      end_row(editor, &pen, screen);
      return rows;
    }
    if (glyph.row < from_row) continue;
    for (; row < glyph.row; ++row) {
      end_row(editor, &pen, screen);
      pen = start_row(editor, top + row + 1, screen);
    }
    skip_to(&pen, glyph.col);
    draw_glyph(&editor->frame, walk, glyph, top + glyph.row, screen);
    pen.x = glyph.col + glyph.width;
    pen.wide =
        pen.wide || (glyph.kind == GlyphKind::character && glyph.width > 1);
  }
  end_row(editor, &pen, screen);
  std::uint32_t last = end_cell(walk).row;
  for (; row < last && top + row + 1 < rows; ++row)
    blank_row(editor, top + row + 1, screen);
  return std::clamp<std::int64_t>(top + last + 1, 0, rows);
}

// Draws the lines from line i down, line i's first row on screen row
// `row`, and blanks the rows below the last of them.
void draw_lines_from(Editor *editor, std::uint32_t i, std::int64_t row,
                     Screen screen) {
  for (; i < editor->line_count && row < screen.rows; ++i)
    row = draw_line(editor, i, row, screen);
  for (row = std::max<std::int64_t>(row, 0); row < screen.rows; ++row)
    blank_row(editor, row, screen);
}

// The indicator is drawn over the bottom row last; the frame takes it
// first, and what lies under it is left out.
void draw_view(Editor *editor, Screen screen) {
  frame_begin(&editor->frame, screen.rows, screen.cols);
  draw_text(&editor->frame, indicator_text(editor),
            std::min(indicator_width, screen.cols),
            static_cast<int>(screen.rows - 1), 0);
  draw_lines_from(editor, editor->first_line,
                  -static_cast<std::int64_t>(editor->spare), screen);
  add_toolbar(editor);
  note_drawn(editor, screen.rows - 1, std::min(indicator_width, screen.cols),
             screen);
}

// The view's top line must exist (or be the line past the end), and some
// of its rows must be on the screen: a line may have lost rows, or the
// screen may have grown wider.
void keep_top_in_the_text(Editor *editor) {
  if (editor->first_line > editor->line_count) {
    editor->first_line = editor->line_count;
    editor->spare = 0;
    return;
  }
  if (editor->spare == 0) return;
  std::uint32_t rows =
      rows_of_line(editor, editor->first_line, editor->spare + 1);
  if (rows <= editor->spare) editor->spare = rows - 1;
}

// Puts the view's top `lowest` rows above row `cell_row` of the cursor's
// line.
void top_above_the_cursor(Editor *editor, std::uint32_t cell_row,
                          std::uint32_t lowest) {
  std::uint32_t need = lowest;
  if (cell_row >= need) {
    editor->first_line = editor->row;
    editor->spare = cell_row - need;
    return;
  }
  need -= cell_row;
  for (std::uint32_t l = editor->row; l-- > 0;) {
    std::uint32_t rows = rows_of_line(editor, l, unlimited);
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
// lowest.
void move_view(Editor *editor, Screen screen) {
  keep_top_in_the_text(editor);
  std::uint32_t cell_row = cell_in_line(editor, editor->row, editor->col).row;
  std::uint32_t lowest = lowest_cursor_row(screen);
  if (editor->row < editor->first_line ||
      (editor->row == editor->first_line && cell_row < editor->spare)) {
    editor->first_line = editor->row;
    editor->spare = cell_row;
    return;
  }
  std::int64_t top = line_top(editor, editor->row, screen);
  if (top + cell_row > lowest) top_above_the_cursor(editor, cell_row, lowest);
}

}  // namespace

void follow_cursor(Editor *editor) { move_view(editor, look(editor)); }

void refresh_buffer(Editor *editor) {
  Screen screen = look(editor);
  move_view(editor, screen);
  draw_view(editor, screen);
  move_cursor_on_screen(editor, editor->col, editor->row);
}

bool view_is_full(Editor *editor) {
  Screen screen = look(editor);
  return line_top(editor, editor->line_count, screen) >= screen.rows;
}

void add_toolbar(const Editor *editor) {
  Screen screen = screen_size();
  draw_text(nullptr, indicator_text(editor),
            std::min(indicator_width, screen.cols),
            static_cast<int>(screen.rows - 1), 0);
}

void newline(Editor *editor) {
  Screen screen = look(editor);
  if (editor->row >= editor->first_line) {
    std::int64_t top = line_top(editor, editor->row, screen);
    if (top >= 0 && top < screen.rows) {
      note_drawn(editor, top,
                 draw_gutter(nullptr, top, editor->row + 1, screen), screen);
    }
  }
  move_cursor_on_screen(editor, editor->col, editor->row);
}

void move_cursor_on_screen(Editor *editor, std::uint32_t col,
                           std::uint32_t row) {
  Screen screen = look(editor);
  if (row >= editor->first_line) {
    Cell cell = cell_in_line(editor, row, col);
    std::int64_t at = line_top(editor, row, screen) + cell.row;
    if (at >= 0 && at < screen.rows) {
      wmove(stdscr, static_cast<int>(at), static_cast<int>(cell.col));
      return;
    }
  }
  wmove(stdscr, static_cast<int>(screen.rows - 1),
        static_cast<int>(std::min(indicator_width, screen.cols - 1)));
}
