// The frame; see frame.h.
#include "frame.h"

#include <algorithm>

ScreenSize frame_size(const Frame &frame) {
  return {static_cast<std::uint32_t>(frame.rows.size()), frame.cols};
}

void frame_begin(Frame *frame, std::uint32_t rows, std::uint32_t cols) {
  frame->cols = cols;
  // Rows that survive the resize still hold the last frame's cells, so the loop empties every one;
  // clearing a string keeps its storage, ready to be filled again.
  frame->rows.resize(rows);
  for (FrameRow &row : frame->rows) {
    row.bytes.clear();
    row.cells = 0;
    row.ascii = true;
  }
  frame->cursor_row = 0;
  frame->cursor_col = 0;
}

namespace {

// Where the row's cells end before `col`, spaces fill the gap. Gives the
// row, or null when the frame has no row `y`.
FrameRow *row_at(Frame *frame, std::uint32_t y, std::uint32_t col) {
  if (y >= frame->rows.size()) return nullptr;
  FrameRow *row = &frame->rows[y];
  // The gap is measured in cells, not bytes, because a character may take more bytes than cells.
  // Afterwards cells is at least col, which the unsigned subtraction in frame_put_text relies on.
  if (row->cells < col) {
    row->bytes.append(col - row->cells, ' ');
    row->cells = col;
  }
  return row;
}

}  // namespace

void frame_put_text(Frame *frame, std::uint32_t y, std::uint32_t col,
                    const char *bytes, std::uint32_t count) {
  FrameRow *row = row_at(frame, y, col);
  if (row == nullptr) return;
  // With 10 cells filled, col 8 and count 5, two bytes lie under cells already put, so three are
  // appended and the row ends at 13. Text wholly covered adds nothing.
  std::uint32_t under = std::min(row->cells - col, count);
  row->bytes.append(bytes + under, count - under);
  row->cells += count - under;
}

void frame_put_character(Frame *frame, std::uint32_t y, std::uint32_t col,
                         const char *bytes, std::uint32_t count,
                         std::uint32_t width) {
  FrameRow *row = row_at(frame, y, col);
  // A character left out here may still have had the gap before it filled.
  if (row == nullptr || width == 0 || row->cells > col) return;
  row->bytes.append(bytes, count);
  row->cells += width;
  row->ascii = false;
}

void frame_put_spaces(Frame *frame, std::uint32_t y, std::uint32_t col,
                      std::uint32_t width) {
  FrameRow *row = row_at(frame, y, col);
  // With 6 cells filled, col 4 and width 4, two spaces are appended and the row ends at 8.
  if (row == nullptr || row->cells >= col + width) return;
  std::uint32_t from = std::max(row->cells, col);
  row->bytes.append(col + width - from, ' ');
  row->cells = col + width;
}

void frame_put_cursor(Frame *frame, std::uint32_t row, std::uint32_t col) {
  frame->cursor_row = row;
  frame->cursor_col = col;
}
