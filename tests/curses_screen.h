// A real curses screen for tests: curses runs on the slave side of a pseudo
// terminal, and tests read back what the window holds. Nothing is refreshed,
// so what is read is exactly what the operations drew. A second screen
// beside it takes fresh full redraws to compare with.
#pragma once

#include <curses.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor.h"
#include "screen_pos.h"

namespace test_screen {

// Makes a screen of rows x cols the one drawn on, and blanks it. Curses
// runs on pseudo terminals, in a UTF-8 locale.
void use_screen(int rows, int cols);

// The window cursor.
Pos cursor();

// Each cell's characters: a character and the marks drawn with it. Both
// cells of a wide character hold it.
using Grid = std::vector<std::vector<std::wstring>>;

struct Snapshot {
  Grid cells;
  Pos cursor;
};

// What the window shows now.
Snapshot snapshot();
// What a full redraw of the same editor shows on a fresh screen of the
// same size.
Snapshot fresh_redraw(const Editor &editor);
// What a frame shows, cell by cell as a snapshot holds it, with the given
// cursor.
Snapshot frame_snapshot(const Frame &frame, Pos cursor);
// Where two screens differ, as (row, col) and the rows' texts; empty when
// they are the same.
std::string difference(const Snapshot &got, const Snapshot &want);

// The text of a row of cells, a wide character once, trailing blanks
// dropped.
std::string text_of(const std::vector<std::wstring> &row);
// The text of a screen row, as above; the cursor is kept.
std::string row_text(int row);

// Feeds the keys of a notation (key_notation.h) to the editor one by one,
// then draws the frame, as the key loop does for a batch of keys; no
// trace, and no run taken as one edit.
void press(Editor *editor, const std::string &keys);

// An editor over the given bytes (zero bytes included), its first frame
// drawn.
Editor editor_over(const std::string &text);
// The counted content of each line of the text.
std::vector<std::string> lines_of(const Editor &editor);

}  // namespace test_screen
