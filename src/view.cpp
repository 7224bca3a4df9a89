// The view; see view.h. Rows are counted from the top of the screen, as
// signed numbers: the view's top line may begin above the screen.
#include "view.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// The indicator's text, [Insert] or [Normal], takes 8 columns.
constexpr std::uint32_t indicator_width = 8;
constexpr std::uint32_t unlimited = std::numeric_limits<std::uint32_t>::max();

const char *indicator_text(const Editor *editor) {
  return editor->insert_mode ? "[Insert]" : "[Normal]";
}

std::uint32_t cols_of(const View *view) { return view->layout.width; }

// The lowest row the cursor may stand on: the bottom row is the
// indicator's, unless it is the only one.
std::uint32_t lowest_cursor_row(const View *view) {
  return view->rows >= 2 ? view->rows - 2 : 0;
}

// What the edits changed since the view last looked: the layout learnt
// of those lines no longer holds, and lines that came or went renumber
// the rest. The layout is that of the screen as it is now.
void pull_changes(const Editor *editor, View *view) {
  RowCache *cache = &view->cache;
  rows_use_layout(cache, view->layout);
  if (!log_holds(editor, view->changes_read)) {
    rows_forget(cache);
    view->probe.relaid += 1;
  } else {
    for (const TextChange &change : changes_since(editor, view->changes_read)) {
      if (change.lines_added < 0) rows_line_removed(cache, change.line + 1);
      rows_line_changed(cache, change.line, change.at);
      if (change.lines_added > 0)
        rows_lines_inserted(cache, change.line,
                            static_cast<std::uint32_t>(change.lines_added));
      view->probe.changes_taken += 1;
    }
  }
  view->changes_read = change_count(editor);
}

std::uint32_t rows_of_line(const Editor *editor, View *view, std::uint32_t i,
                           std::uint32_t limit) {
  return cached_rows_of(&view->cache, line_at(editor, i), i, limit);
}

Cell cell_in_line(const Editor *editor, View *view, std::uint32_t i,
                  std::uint32_t col) {
  return cached_cell_of_byte(&view->cache, line_at(editor, i), i, col);
}

// The screen row on which line i (not above the view's top line) begins,
// or the screen's height when it begins at or below the bottom.
std::int64_t line_top(const Editor *editor, View *view, std::uint32_t i) {
  const std::int64_t rows = view->rows;
  std::int64_t row = -static_cast<std::int64_t>(editor->spare);
  // Every line takes a row at least: no need to walk lines that overflow.
  if (static_cast<std::int64_t>(i - editor->first_line) + row >= rows)
    return rows;
  for (std::uint32_t l = editor->first_line; l < i && row < rows; ++l)
    row +=
        rows_of_line(editor, view, l, static_cast<std::uint32_t>(rows - row));
  return std::min(row, rows);
}

// Whether a glyph of the line that is not its last lies on row `row` of the
// line or below: the line's rows above it then show as they will once
// the rest of the line is read.
bool glyphs_sure_to_row(View *view, const DynStr *line, std::uint32_t index,
                        std::uint32_t row) {
  LineWalk walk = walk_near_row(&view->cache, line, index, row);
  Glyph glyph;
  bool reached = false;
  while (next_glyph(&walk, &glyph)) {
    if (reached) return true;
    reached = glyph.row >= row;
  }
  return false;
}

void draw_glyph(Frame *frame, const LineWalk &walk, const Glyph &glyph,
                std::uint32_t y) {
  switch (glyph.kind) {
    case GlyphKind::text:
      frame_put_text(frame, y, glyph.col, walk.bytes + glyph.start,
                     glyph.width);
      break;
    case GlyphKind::tab:
      frame_put_spaces(frame, y, glyph.col, glyph.width);
      break;
    case GlyphKind::notation:
      frame_put_text(frame, y, glyph.col, glyph.name, glyph.width);
      break;
    case GlyphKind::character:
      // A character's bytes are the UTF-8 the terminal is sent.
      frame_put_character(frame, y, glyph.col, walk.bytes + glyph.start,
                          glyph.size, glyph.width);
      break;
  }
}

// Columns 0 to 4 of screen row y: the 1-based line number, left-aligned
// and cut to four digits, then a space.
void draw_gutter(View *view, std::uint32_t y, std::uint32_t line_number) {
  char digits[10];  // room for any 32-bit number
  std::uint32_t count = 0;
  for (std::uint32_t n = line_number; count == 0 || n > 0; n /= 10)
    digits[count++] = static_cast<char>('0' + n % 10);
  char cells[gutter_width];
  std::fill(std::begin(cells), std::end(cells), ' ');
  for (std::uint32_t k = 0; k < std::min(count, gutter_width - 1); ++k)
    cells[k] = digits[count - 1 - k];
  frame_put_text(&view->frame, y, 0, cells,
                 std::min(gutter_width, cols_of(view)));
}

// Draws line i, whose first row is screen row `top`, as far as the screen
// goes. Gives the screen row after the line's last.
std::int64_t draw_line(const Editor *editor, View *view, std::uint32_t i,
                       std::int64_t top) {
  const std::int64_t rows = view->rows;
  // A line that begins above the screen is drawn from its first row on it.
  std::uint32_t from_row = top < 0 ? static_cast<std::uint32_t>(-top) : 0;
  if (top + from_row >= rows) return rows;
  if (from_row == 0) draw_gutter(view, static_cast<std::uint32_t>(top), i + 1);
  LineWalk walk = walk_near_row(&view->cache, line_at(editor, i), i, from_row);
  Glyph glyph;
  while (next_glyph(&walk, &glyph)) {
    if (top + glyph.row >= rows) return rows;
    if (glyph.row < from_row) continue;
    draw_glyph(&view->frame, walk, glyph,
               static_cast<std::uint32_t>(top + glyph.row));
  }
  return std::clamp<std::int64_t>(top + end_cell(walk).row + 1, 0, rows);
}

// The view's top line must exist (or be the line past the end), and some
// of its rows must be on the screen: a line may have lost rows, or the
// screen may have grown wider.
void keep_top_in_the_text(Editor *editor, View *view) {
  if (editor->first_line > editor->line_count) {
    editor->first_line = editor->line_count;
    editor->spare = 0;
    return;
  }
  if (editor->spare == 0) return;
  std::uint32_t rows =
      rows_of_line(editor, view, editor->first_line, editor->spare + 1);
  if (rows <= editor->spare) editor->spare = rows - 1;
}

// Puts the view's top `lowest` rows above row `cell_row` of the cursor's
// line.
void top_above_the_cursor(Editor *editor, View *view, std::uint32_t cell_row,
                          std::uint32_t lowest) {
  std::uint32_t need = lowest;
  if (cell_row >= need) {
    editor->first_line = editor->row;
    editor->spare = cell_row - need;
    return;
  }
  need -= cell_row;
  for (std::uint32_t l = editor->row; l-- > 0;) {
    std::uint32_t rows = rows_of_line(editor, view, l, unlimited);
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
// the lowest the cursor may stand on.
void move_view(Editor *editor, View *view) {
  keep_top_in_the_text(editor, view);
  std::uint32_t cell_row =
      cell_in_line(editor, view, editor->row, editor->col).row;
  std::uint32_t lowest = lowest_cursor_row(view);
  if (editor->row < editor->first_line ||
      (editor->row == editor->first_line && cell_row < editor->spare)) {
    editor->first_line = editor->row;
    editor->spare = cell_row;
    return;
  }
  std::int64_t top = line_top(editor, view, editor->row);
  if (top + cell_row > lowest)
    top_above_the_cursor(editor, view, cell_row, lowest);
}

}  // namespace

View new_view(const Editor *text, ScreenSize size, bool utf8) {
  View view{};
  view.layout.utf8 = utf8;
  view_resize(&view, size);
  view.changes_read = change_count(text);
  return view;
}

void view_resize(View *view, ScreenSize size) {
  view->rows = std::max<std::uint32_t>(size.rows, 1);
  view->layout.width = std::max<std::uint32_t>(size.cols, 1);
}

ScreenSize view_size(const View *view) {
  return {view->rows, view->layout.width};
}

void follow_cursor(Editor *editor, View *view) {
  pull_changes(editor, view);
  move_view(editor, view);
}

void refresh_buffer(const Editor *editor, View *view) {
  pull_changes(editor, view);
  frame_begin(&view->frame, view->rows, cols_of(view));
  add_toolbar(editor, view);
  std::int64_t row = -static_cast<std::int64_t>(editor->spare);
  for (std::uint32_t i = editor->first_line;
       i < editor->line_count && row < view->rows; ++i)
    row = draw_line(editor, view, i, row);
  move_cursor_on_screen(editor, view, editor->col, editor->row);
}

bool view_is_full(const Editor *editor, View *view, bool last_is_partial) {
  pull_changes(editor, view);
  if (!last_is_partial || editor->line_count == 0)
    return line_top(editor, view, editor->line_count) >= view->rows;
  const std::uint32_t last = editor->line_count - 1;
  if (last < editor->first_line) return false;
  const std::int64_t top = line_top(editor, view, last);
  if (top >= view->rows) return true;
  return glyphs_sure_to_row(view, line_at(editor, last), last,
                            static_cast<std::uint32_t>(view->rows - top));
}

void add_toolbar(const Editor *editor, View *view) {
  frame_put_text(&view->frame, view->rows - 1, 0, indicator_text(editor),
                 std::min(indicator_width, cols_of(view)));
}

void newline(const Editor *editor, View *view) {
  pull_changes(editor, view);
  if (editor->row >= editor->first_line) {
    std::int64_t top = line_top(editor, view, editor->row);
    if (top >= 0 && top < view->rows)
      draw_gutter(view, static_cast<std::uint32_t>(top), editor->row + 1);
  }
  move_cursor_on_screen(editor, view, editor->col, editor->row);
}

void move_cursor_on_screen(const Editor *editor, View *view, std::uint32_t col,
                           std::uint32_t row) {
  pull_changes(editor, view);
  if (row >= editor->first_line) {
    Cell cell = cell_in_line(editor, view, row, col);
    std::int64_t at = line_top(editor, view, row) + cell.row;
    if (at >= 0 && at < view->rows) {
      frame_put_cursor(&view->frame, static_cast<std::uint32_t>(at), cell.col);
      return;
    }
  }
  frame_put_cursor(&view->frame, view->rows - 1,
                   std::min(indicator_width, cols_of(view) - 1));
}
