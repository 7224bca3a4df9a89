// The editor core: the editing state (lines, cursor, mode), how it is drawn
// on the curses standard screen, cursor movement and the editing operations.
// Nothing here refreshes the terminal; the key loop does that once per key.
#pragma once

#include <cstdint>

#include "dynstr.h"
#include "layout.h"

struct Editor {
  std::uint32_t line_count;
  // The cursor line; line_count itself is the empty line past the end.
  std::uint32_t row;
  std::uint32_t col;
  // The line drawn on the top screen row; the view never scrolls.
  std::uint32_t first_line;
  std::uint32_t spare;
  bool insert_mode;
  DynStr *lines;
  // How many records `lines` holds. Joins leave vacated records, each with
  // an empty string of its own, above line_count; this count lets a later
  // resize release them.
  std::uint32_t record_count;
  // Whether bytes above 127 are drawn as the UTF-8 characters they form:
  // the locale's choice when the editor was made.
  bool utf8;
};

// Construction: consumes the text and draws the first screen.
Editor editor_from(DynStr text);
// The same from a text already split into lines: takes over the block of
// exactly `count` lines (a block even when count is 0).
Editor editor_from_lines(DynStr *lines, std::uint32_t count);
Editor new_editor();
// Gives back every line and the line array, vacated records included.
void release_editor(Editor *editor);

// Drawing. Lines wrap onto the next screen rows, and the cursor stands on
// the cell where the byte at the cursor is drawn (the layout module).
// The full redraw repaints the whole terminal.
void refresh_buffer(Editor *editor);
void add_toolbar(const Editor *editor);
// Draws the gutter of the cursor line's first row.
void newline(const Editor *editor);
// Places the window cursor on the cell of byte `col` of line `row`. A cell
// below the screen cannot be shown: the cursor then rests just after the
// indicator.
void move_cursor_on_screen(const Editor *editor, std::uint32_t col,
                           std::uint32_t row);
void switch_mode(Editor *editor);

// Movement and editing.
void move_cursor(Editor *editor, std::int32_t dx, std::int32_t dy);
void addchar(Editor *editor, char c);
void delchar(Editor *editor);
void pressed_enter(Editor *editor);
