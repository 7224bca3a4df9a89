// A frame, beside the strings: what each screen row is to show, kept as
// the bytes that draw its cells. The view fills one as it draws curses'
// window, and the screen writer sends the terminal what differs from the
// frame it sent before, without curses comparing every cell it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FrameRow {
  std::string bytes;        // the cells from column 0, a gap as spaces
  std::uint32_t cells = 0;  // how many cells the bytes fill: blank after
  bool ascii = true;        // one byte to a cell
  bool operator==(const FrameRow &) const = default;
};

struct Frame {
  std::uint32_t cols = 0;
  std::vector<FrameRow> rows;
};

// Makes the frame an empty one of rows x cols.
void frame_begin(Frame *frame, std::uint32_t rows, std::uint32_t cols);

// Puts `width` cells drawn by `count` bytes at column `col` of row `y`,
// after what the row has. Cells already put stay: ASCII bytes, one to a
// cell, are cut where they would lie under them, anything else is left
// out whole, as the view leaves out a character half under the indicator.
void frame_put(Frame *frame, std::uint32_t y, std::uint32_t col,
               const char *bytes, std::uint32_t count, std::uint32_t width,
               bool ascii);
// The same for `width` spaces.
void frame_put_spaces(Frame *frame, std::uint32_t y, std::uint32_t col,
                      std::uint32_t width);
