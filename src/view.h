// The view, above the text: which screen rows of the text the terminal
// shows, and drawing them on the curses standard screen. Its top is a
// screen row of a line: the editor's first_line, with `spare` of that
// line's rows above the screen; only the view writes them. It follows the
// cursor, moving no further than it must to keep the cursor's cell on rows
// 0 to h - 2 (the bottom row is the indicator's; on a one-row screen, row
// 0). Lines wrap onto the next rows, and the cursor stands on the cell
// where the byte at the cursor is drawn (the layout module). Before it
// looks at the text, the view pulls the changes the edits recorded, so
// that what it has learnt of the layout still holds. Nothing here
// refreshes the terminal.
#pragma once

#include <cstdint>

#include "editor.h"

// Moves the view's top the least that keeps the cursor's cell on the
// screen. Its least move depends on the way the cursor went, so it is
// called after every key.
void follow_cursor(Editor *editor);

// Draws the whole view, where it stands once it has followed the cursor,
// with the mode indicator, and places the cursor. Rows are erased without
// clearing the window, so curses sends only the cells that changed and
// sends rows that only moved as a scroll.
void refresh_buffer(Editor *editor);
// Whether the lines from the view's top fill every row of the screen, so
// that no line after them could show.
bool view_is_full(Editor *editor);
// Draws the mode indicator, [Insert] or [Normal], on the bottom row.
void add_toolbar(const Editor *editor);
// Draws the gutter of the cursor line's first row: the number that the
// line there has, or is about to have.
void newline(Editor *editor);
// Places the window cursor on the cell of byte `col` of line `row`. A cell
// off the screen cannot be shown: the cursor then rests just after the
// indicator.
void move_cursor_on_screen(Editor *editor, std::uint32_t col,
                           std::uint32_t row);
