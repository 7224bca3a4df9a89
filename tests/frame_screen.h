// The screen as tests see it: the frame a view draws, the one screen,
// cell by cell. A fresh redraw is a new view of the same text drawing
// into a frame of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor.h"
#include "screen_pos.h"
#include "view.h"

namespace test_screen {

// Each cell's characters: a character and the marks drawn with it. Both
// cells of a wide character hold it.
using Grid = std::vector<std::vector<std::wstring>>;

struct Snapshot {
  Grid cells;
  Pos cursor;
};

// What a frame shows, cell by cell, its cursor included.
Snapshot frame_snapshot(const Frame &frame);
// What the view's last frame shows.
Snapshot snapshot(const View &view);
// What a new view of the same size and layout draws of the text.
Snapshot fresh_redraw(const Editor &editor, const View &view);
// Where two screens differ, as (row, col) and the rows' texts; empty when
// they are the same.
std::string difference(const Snapshot &got, const Snapshot &want);

// The text of a row of cells, a wide character once, trailing blanks
// dropped.
std::string text_of(const std::vector<std::wstring> &row);
// The text of a row of the view's last frame, as above.
std::string row_text(const View &view, int row);
// Where the frame's cursor stands.
Pos cursor(const View &view);

// Feeds the keys of a notation (key_notation.h) to the editor one by one,
// then draws the frame, as the key loop does for a batch of keys; no
// trace, and no run taken as one edit.
void press(Editor *editor, View *view, const std::string &keys);

// An editor over the given bytes (zero bytes included), in a UTF-8 locale.
Editor editor_over(const std::string &text);
// A view of it on a screen of rows x cols, its first frame drawn.
View view_over(const Editor &editor, int rows, int cols, bool utf8 = true);
// The counted content of each line of the text.
std::vector<std::string> lines_of(const Editor &editor);

}  // namespace test_screen
