// The editor core; see editor.h. Single-byte edits change the screen in
// place, while anything that changes the number of lines redraws it whole.
#include "editor.h"

#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A line's length; the line past the end counts as empty.
std::uint32_t line_length(const Editor *editor, std::uint32_t row) {
  return row < editor->line_count ? str_len(&editor->lines[row]) : 0;
}

// Columns 0 to 4 of the current screen row: the 1-based line number,
// left-aligned and cut to four characters, then a space.
void draw_gutter(std::uint32_t line_number) {
  char number[12];  // room for any 32-bit number
  std::snprintf(number, sizeof number, "%-5u", line_number);
  waddnstr(stdscr, number, gutter_width - 1);
  waddch(stdscr, ' ');
}

// Curses takes a carriage return, a backspace or a newline as a cursor
// motion: drawn as they stand they would hide text or blank the row (a line
// from a CRLF file would show empty). They are shown in caret notation, as
// curses shows every other control byte.
constexpr const char *motion_bytes = "\r\b\n";

bool is_motion_byte(unsigned char c) {
  return c != '\0' && std::strchr(motion_bytes, c) != nullptr;
}

// Writes a line's zero-terminated text from the window cursor on.
void draw_text(const char *text) {
  while (*text != '\0') {
    std::size_t run = std::strcspn(text, motion_bytes);
    waddnstr(stdscr, text, static_cast<int>(run));
    text += run;
    if (*text != '\0')
      waddstr(stdscr, unctrl(static_cast<unsigned char>(*text++)));
  }
}

// Inserts one byte's picture at the window cursor, which stays put.
void insert_on_screen(unsigned char c) {
  if (is_motion_byte(c))
    winsstr(stdscr, unctrl(c));
  else
    winsch(stdscr, c);
}

}  // namespace

Editor editor_from(DynStr text) {
  Editor editor{};
  std::int32_t count = 0;
  editor.lines = str_lines(&text, &count);
  editor.line_count = static_cast<std::uint32_t>(count);
  editor.record_count = editor.line_count;
  str_dealloc(&text);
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
  auto height = static_cast<std::uint32_t>(getmaxy(stdscr));
  std::uint32_t last = editor->first_line + height;
  for (std::uint32_t i = editor->first_line; i < editor->line_count && i < last;
       ++i) {
    draw_gutter(i + 1);
    draw_text(to_chars(&editor->lines[i]));
    // Clears the rest of the screen row and moves to the next one.
    waddnstr(stdscr, "\n", -1);
  }
  add_toolbar(editor);
  move_cursor_on_screen(editor, editor->col, editor->row);
}

void add_toolbar(const Editor *editor) {
  wmove(stdscr, getmaxy(stdscr) - 1, 0);
  char indicator[9];
  std::snprintf(indicator, sizeof indicator, "[%6s]",
                editor->insert_mode ? "Insert" : "Normal");
  waddnstr(stdscr, indicator, -1);
}

void newline(const Editor *editor) {
  wmove(stdscr, static_cast<int>(editor->row), 0);
  draw_gutter(editor->row + 1);
  move_cursor_on_screen(editor, editor->col, editor->row);
}

void move_cursor_on_screen(const Editor * /*editor*/, std::uint32_t col,
                           std::uint32_t row) {
  wmove(stdscr, static_cast<int>(row), static_cast<int>(col + gutter_width));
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
  // The unsigned byte value: a high byte must not spill into attribute bits.
  insert_on_screen(static_cast<unsigned char>(c));
  str_insert(&editor->lines[editor->row],
             static_cast<std::int32_t>(editor->col), c);
  move_cursor(editor, 1, 0);
}

void delchar(Editor *editor) {
  if (editor->col < line_length(editor, editor->row)) {
    str_remove(&editor->lines[editor->row],
               static_cast<std::int32_t>(editor->col));
    wdelch(stdscr);
    return;
  }
  if (editor->row + 1 >= editor->line_count) return;
  join_next_line(editor);
  refresh_buffer(editor);
}

void pressed_enter(Editor *editor) {
  std::uint32_t old_count = editor->line_count;
  add_line_record(editor);
  if (editor->row == old_count)
    editor->lines[old_count] = str_new();
  else
    split_cursor_line(editor, old_count);
  refresh_buffer(editor);
  move_cursor(editor, 1, 0);
}
