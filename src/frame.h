// A frame, on the floor of the strings: the one screen. Each row is kept
// as the bytes that draw its cells, filled from left to right, and the
// cursor stands on one cell. The view draws a frame; a presenter shows it
// on the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The screen's size, in rows and columns.
struct ScreenSize {
  std::uint32_t rows;
  std::uint32_t cols;
  bool operator==(const ScreenSize &) const = default;
};

struct FrameRow {
  std::string bytes;        // the cells from column 0, a gap as spaces
  std::uint32_t cells = 0;  // how many cells the bytes fill: blank after
  bool ascii = true;        // one byte to a cell
  bool operator==(const FrameRow &) const = default;
};

struct Frame {
  std::uint32_t cols = 0;
  std::vector<FrameRow> rows;
  std::uint32_t cursor_row = 0;
  std::uint32_t cursor_col = 0;
};

ScreenSize frame_size(const Frame &frame);
// Makes the frame an empty one of rows x cols, the cursor at the top left.
void frame_begin(Frame *frame, std::uint32_t rows, std::uint32_t cols);

// Puts `count` printable ASCII bytes, a cell each, at column `col` of row
// `y`, after what the row has. Cells already put stay: the bytes that
// would lie under them are cut.
void frame_put_text(Frame *frame, std::uint32_t y, std::uint32_t col,
                    const char *bytes, std::uint32_t count);
// Puts a character of `width` cells, drawn by the UTF-8 `bytes`, at column
// `col` of row `y`. One that would lie under cells already put is left
// out whole: half of it cannot be shown.
void frame_put_character(Frame *frame, std::uint32_t y, std::uint32_t col,
                         const char *bytes, std::uint32_t count,
                         std::uint32_t width);
// Puts `width` blank cells, as a tab shows.
void frame_put_spaces(Frame *frame, std::uint32_t y, std::uint32_t col,
                      std::uint32_t width);
// Where the terminal's cursor is to stand.
void frame_put_cursor(Frame *frame, std::uint32_t row, std::uint32_t col);
