// The editor core; see editor.h. An edit redraws only the screen rows that
// it changes: the rows of its line, or, when the line's height changes or
// lines come or go, every row from that line down. Either way the screen
// ends up exactly as a full redraw would leave it.
#include "editor.h"

#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The indicator's text, [Insert] or [Normal], takes 8 columns.
constexpr std::uint32_t indicator_width = 8;

struct Screen {
  std::uint32_t rows;
  std::uint32_t cols;
};

// Read afresh every time: the terminal may have been resized.
Screen screen_size() {
  return {static_cast<std::uint32_t>(std::max(getmaxy(stdscr), 1)),
          static_cast<std::uint32_t>(std::max(getmaxx(stdscr), 1))};
}

// Line i, or null for the line past the end, which is empty.
const DynStr *line_at(const Editor *editor, std::uint32_t i) {
  return i < editor->line_count ? &editor->lines[i] : nullptr;
}

// A line's length; the line past the end counts as empty.
std::uint32_t line_length(const Editor *editor, std::uint32_t row) {
  return row < editor->line_count ? str_len(&editor->lines[row]) : 0;
}

// The screen row on which line i begins, or screen.rows when the lines
// above it fill the screen.
std::uint32_t top_row(const Editor *editor, std::uint32_t i, Screen screen) {
  // Every line takes a row at least: no need to walk lines that overflow.
  if (i >= editor->first_line && i - editor->first_line >= screen.rows)
    return screen.rows;
  std::uint32_t row = 0;
  for (std::uint32_t l = editor->first_line; l < i && row < screen.rows; ++l)
    row += rows_of(line_at(editor, l), screen.cols, editor->utf8,
                   screen.rows - row);
  return std::min(row, screen.rows);
}

void blank_row(std::uint32_t row) {
  wmove(stdscr, static_cast<int>(row), 0);
  wclrtoeol(stdscr);
}

// Columns 0 to 4 of a screen row: the 1-based line number, left-aligned
// and cut to four characters, then a space.
void draw_gutter(std::uint32_t row, std::uint32_t line_number, Screen screen) {
  char number[12];  // room for any 32-bit number
  std::snprintf(number, sizeof number, "%-5u", line_number);
  int shown = static_cast<int>(std::min(gutter_width - 1, screen.cols));
  mvwaddnstr(stdscr, static_cast<int>(row), 0, number, shown);
  if (screen.cols > gutter_width - 1) waddch(stdscr, ' ');
}

// Whether a glyph on the bottom row lies half under the indicator: curses
// would leave the other half of a wide character standing beside it.
bool half_under_indicator(const Glyph &glyph, std::uint32_t row,
                          Screen screen) {
  return row == screen.rows - 1 && glyph.kind == GlyphKind::character &&
         glyph.col < indicator_width &&
         glyph.col + glyph.width > indicator_width;
}

void draw_glyph(const LineWalk &walk, const Glyph &glyph, std::uint32_t row,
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
      mvwaddnstr(stdscr, y, x, walk.bytes + glyph.start, width);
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

// Draws line i from screen row `top`, as far as the screen goes, its rows
// from `from_row` on (counted from the line's first) blanked first; the
// rows above stay as they are. Gives the screen row after the line's last.
std::uint32_t draw_line(const Editor *editor, std::uint32_t i,
                        std::uint32_t top, Screen screen,
                        std::uint32_t from_row = 0) {
  if (top + from_row >= screen.rows) return screen.rows;
  blank_row(top + from_row);
  if (from_row == 0) draw_gutter(top, i + 1, screen);
  LineWalk walk = walk_line(line_at(editor, i), screen.cols, editor->utf8);
  std::uint32_t blanked = from_row;  // the last row blanked
  Glyph glyph;
  while (next_glyph(&walk, &glyph)) {
    if (top + glyph.row >= screen.rows) return screen.rows;
    if (glyph.row < from_row) continue;
    for (; blanked < glyph.row; ++blanked) blank_row(top + blanked + 1);
    draw_glyph(walk, glyph, top + glyph.row, screen);
  }
  std::uint32_t last = end_cell(walk).row;
  for (; blanked < last && top + blanked + 1 < screen.rows; ++blanked)
    blank_row(top + blanked + 1);
  return std::min(top + last + 1, screen.rows);
}

// Draws the lines from line i down, starting at screen row `row`, and
// blanks the rows below the last of them.
void draw_lines_from(const Editor *editor, std::uint32_t i, std::uint32_t row,
                     Screen screen) {
  for (; i < editor->line_count && row < screen.rows; ++i)
    row = draw_line(editor, i, row, screen);
  if (row < screen.rows) {
    wmove(stdscr, static_cast<int>(row), 0);
    wclrtobot(stdscr);
  }
}

// Redraws the screen from line i down; the rows above it stay as they are.
void redraw_from(const Editor *editor, std::uint32_t i) {
  Screen screen = screen_size();
  std::uint32_t row = top_row(editor, i, screen);
  if (row >= screen.rows) return;
  draw_lines_from(editor, i, row, screen);
  add_toolbar(editor);
}

// A character can begin this many bytes before the byte it ends with, so
// an edit at byte `at` changes no glyph before the one that holds byte
// at - 3: glyphs before it keep their bytes and their cells.
constexpr std::uint32_t max_character_reach = 3;

// The row, counted from the line's first, of the first glyph that an edit
// at byte `at` can change; `room` is how many rows the screen has for it.
std::uint32_t first_changed_row(const Editor *editor, std::uint32_t i,
                                std::uint32_t at, std::uint32_t room) {
  std::uint32_t first = at > max_character_reach ? at - max_character_reach : 0;
  return cell_of_byte(line_at(editor, i), first, screen_size().cols,
                      editor->utf8, room)
      .row;
}

// Where a line stands on screen before an edit at byte `at` inside it.
struct LineView {
  bool visible;
  std::uint32_t top;
  std::uint32_t rows;
  std::uint32_t changed_row;  // first_changed_row before the edit
};

LineView view_of(const Editor *editor, std::uint32_t i, std::uint32_t at) {
  Screen screen = screen_size();
  std::uint32_t top = top_row(editor, i, screen);
  if (top >= screen.rows) return {false, top, 0, 0};
  std::uint32_t room = screen.rows - top;
  return {true, top,
          rows_of(line_at(editor, i), screen.cols, editor->utf8, room),
          first_changed_row(editor, i, at, room)};
}

// Redraws line i after an edit at byte `at`: while the line keeps its
// height, its rows from the first that the edit can change, before or
// after it (a character that comes apart can move down a row, one that
// comes together up); otherwise everything from the line down.
void redraw_line(const Editor *editor, std::uint32_t i, LineView before,
                 std::uint32_t at) {
  if (!before.visible) return;
  Screen screen = screen_size();
  std::uint32_t room = screen.rows - before.top;
  std::uint32_t rows =
      rows_of(line_at(editor, i), screen.cols, editor->utf8, room);
  if (rows != before.rows) {
    redraw_from(editor, i);
    return;
  }
  std::uint32_t from_row =
      std::min(before.changed_row, first_changed_row(editor, i, at, room));
  if (from_row >= room) return;  // the change lies below the screen
  draw_line(editor, i, before.top, screen, from_row);
  // The bottom row is shared with the indicator.
  if (before.top + rows >= screen.rows) add_toolbar(editor);
}

}  // namespace

Editor editor_from(DynStr text) {
  std::int32_t count = 0;
  DynStr *lines = str_lines(&text, &count);
  str_dealloc(&text);
  return editor_from_lines(lines, static_cast<std::uint32_t>(count));
}

Editor editor_from_lines(DynStr *lines, std::uint32_t count) {
  Editor editor{};
  editor.lines = lines;
  editor.line_count = count;
  editor.record_count = count;
  editor.utf8 = locale_is_utf8();
  refresh_buffer(&editor);
  return editor;
}

Editor new_editor() { return editor_from(str_new()); }

void release_editor(Editor *editor) {
  for (std::uint32_t i = 0; i < editor->record_count; ++i)
    str_dealloc(&editor->lines[i]);
  std::free(editor->lines);
  *editor = Editor{};
}

void refresh_buffer(Editor *editor) {
  wmove(stdscr, 0, 0);
  wclear(stdscr);
  draw_lines_from(editor, editor->first_line, 0, screen_size());
  add_toolbar(editor);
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

void newline(const Editor *editor) {
  Screen screen = screen_size();
  std::uint32_t top = top_row(editor, editor->row, screen);
  if (top < screen.rows) draw_gutter(top, editor->row + 1, screen);
  move_cursor_on_screen(editor, editor->col, editor->row);
}

void move_cursor_on_screen(const Editor *editor, std::uint32_t col,
                           std::uint32_t row) {
  Screen screen = screen_size();
  std::uint32_t top = top_row(editor, row, screen);
  if (top < screen.rows) {
    Cell cell = cell_of_byte(line_at(editor, row), col, screen.cols,
                             editor->utf8, screen.rows - top);
    if (top + cell.row < screen.rows) {
      wmove(stdscr, static_cast<int>(top + cell.row),
            static_cast<int>(cell.col));
      return;
    }
  }
  wmove(stdscr, static_cast<int>(screen.rows - 1),
        static_cast<int>(std::min(indicator_width, screen.cols - 1)));
}

void switch_mode(Editor *editor) {
  editor->insert_mode = !editor->insert_mode;
  refresh_buffer(editor);
}

namespace {

// Steps are added in 32 bits and read as signed, so a step above the first
// line or left of column 0 comes out negative.
std::int32_t stepped(std::uint32_t from, std::int32_t step) {
  return static_cast<std::int32_t>(from + static_cast<std::uint32_t>(step));
}

// Moves to another line, keeping the column only as far as that line is
// long. Reports whether the step was taken.
bool step_vertically(Editor *editor, std::int32_t dy) {
  if (dy == 0) return false;
  std::int32_t target = stepped(editor->row, dy);
  if (target < 0 || static_cast<std::uint32_t>(target) > editor->line_count)
    return false;
  editor->row = static_cast<std::uint32_t>(target);
  std::uint32_t length = line_length(editor, editor->row);
  if (length < editor->col) editor->col = length;
  return true;
}

// A step off either end of the line lands at the near end of the
// neighbouring line; what is left of the step is dropped.
void step_horizontally(Editor *editor, std::int32_t dx) {
  std::int32_t target = stepped(editor->col, dx);
  if (target < 0) {
    if (editor->row > 0) {
      editor->row -= 1;
      editor->col = line_length(editor, editor->row);
    }
  } else if (static_cast<std::uint32_t>(target) >
             line_length(editor, editor->row)) {
    if (editor->row < editor->line_count) {
      editor->col = 0;
      editor->row += 1;
    }
  } else {
    editor->col = static_cast<std::uint32_t>(target);
  }
}

}  // namespace

void move_cursor(Editor *editor, std::int32_t dx, std::int32_t dy) {
  if (!step_vertically(editor, dy)) step_horizontally(editor, dx);
  move_cursor_on_screen(editor, editor->col, editor->row);
}

namespace {

// Grows the line list by one line, with the array resized to exactly the
// new count. Vacated records that are cut off, or that the new line takes
// over, release their empty strings first. The caller fills the record at
// the old line count.
void add_line_record(Editor *editor) {
  std::uint32_t count = editor->line_count + 1;
  for (std::uint32_t i = editor->line_count; i < editor->record_count; ++i)
    str_dealloc(&editor->lines[i]);
  editor->lines = static_cast<DynStr *>(
      checked_realloc(editor->lines, sizeof(DynStr) * std::size_t{count}));
  editor->record_count = count;
  editor->line_count = count;
}

// Appends the next line to the cursor line. The array keeps its size: the
// record vacated at the end gets an empty string of its own.
void join_next_line(Editor *editor) {
  DynStr *lines = editor->lines;
  std::uint32_t row = editor->row;
  DynStr joined = str_merge(&lines[row], &lines[row + 1]);
  str_dealloc(&lines[row]);
  str_dealloc(&lines[row + 1]);
  lines[row] = joined;
  std::memmove(&lines[row + 1], &lines[row + 2],
               sizeof(DynStr) * (editor->line_count - row - 2));
  lines[editor->line_count - 1] = str_new();
  editor->line_count -= 1;
}

// Cuts the cursor line at the cursor into head and tail, the tail taking
// the record after it; old_count is the line count before the split.
void split_cursor_line(Editor *editor, std::uint32_t old_count) {
  DynStr *lines = editor->lines;
  std::uint32_t row = editor->row;
  std::memmove(&lines[row + 2], &lines[row + 1],
               sizeof(DynStr) * (old_count - row - 1));
  DynStr old = lines[row];
  auto col = static_cast<std::int32_t>(editor->col);
  lines[row + 1] = str_slice(&old, col, static_cast<std::int32_t>(old.len));
  lines[row] = str_slice(&old, 0, col);
  str_dealloc(&old);
}

}  // namespace

void addchar(Editor *editor, char c) {
  if (editor->row == editor->line_count) {
    newline(editor);
    add_line_record(editor);
    editor->lines[editor->row] = str_new();
  }
  LineView before = view_of(editor, editor->row, editor->col);
  str_insert(&editor->lines[editor->row],
             static_cast<std::int32_t>(editor->col), c);
  redraw_line(editor, editor->row, before, editor->col);
  move_cursor(editor, 1, 0);
}

void delchar(Editor *editor) {
  if (editor->col < line_length(editor, editor->row)) {
    LineView before = view_of(editor, editor->row, editor->col);
    str_remove(&editor->lines[editor->row],
               static_cast<std::int32_t>(editor->col));
    redraw_line(editor, editor->row, before, editor->col);
  } else if (editor->row + 1 < editor->line_count) {
    join_next_line(editor);
    redraw_from(editor, editor->row);
  } else {
    return;
  }
  move_cursor_on_screen(editor, editor->col, editor->row);
}

void pressed_enter(Editor *editor) {
  std::uint32_t old_count = editor->line_count;
  add_line_record(editor);
  if (editor->row == old_count)
    editor->lines[old_count] = str_new();
  else
    split_cursor_line(editor, old_count);
  redraw_from(editor, editor->row);
  move_cursor(editor, 1, 0);
}
