// The view: which screen rows of the text the terminal shows, and drawing
// them on the curses standard screen. Its top is a screen row of a line:
// the editor's first_line, with `spare` of that line's rows above the
// screen. It follows the cursor, moving no further than it must to keep
// the cursor's cell on rows 0 to h - 2 (the bottom row is the indicator's;
// on a one-row screen, row 0). Lines wrap onto the next rows, and the
// cursor stands on the cell where the byte at the cursor is drawn (the
// layout module). Nothing here refreshes the terminal.
#pragma once

#include <cstdint>

struct Editor;

// The full redraw: the view where it stands (moved only if the cursor has
// left it, as after a resize), repainting the whole terminal.
void refresh_buffer(Editor *editor);
void add_toolbar(const Editor *editor);
// Draws the gutter of the cursor line's first row.
void newline(Editor *editor);
// Places the window cursor on the cell of byte `col` of line `row`. A cell
// off the screen cannot be shown: the cursor then rests just after the
// indicator.
void move_cursor_on_screen(Editor *editor, std::uint32_t col,
                           std::uint32_t row);

// What the editing operations tell the view.

// Where a line stands on screen before an edit at byte `at` inside it.
struct LineView {
  bool visible;
  std::int64_t top;  // screen row of the line's first row; may be above 0
  std::uint32_t rows;
  std::uint32_t changed_row;  // the first row the edit can change
};
LineView line_view(Editor *editor, std::uint32_t line, std::uint32_t at);

enum class ChangeKind {
  none,   // only the cursor moved
  bytes,  // bytes of `line` changed from byte `at` on, inside the line
  lines,  // `line` changed from byte `at` on, and lines came after it or
          // went: `lines_added` of them, -1 for a join
};

struct Change {
  ChangeKind kind = ChangeKind::none;
  std::uint32_t line = 0;
  std::uint32_t at = 0;
  std::int32_t lines_added = 0;
  LineView before = {};  // for a change of bytes
};

// Brings the window up to date after a change and a cursor move: the view
// follows the cursor, moving no further than it must. Where it moved,
// every row is drawn again (curses finds the rows that only moved, and
// scrolls them); otherwise only the rows that the change can touch. Then
// the cursor is placed.
void show_change(Editor *editor, const Change &change);
