// The frame; see frame.h.
#include "frame.h"

#include <algorithm>

void frame_begin(Frame *frame, std::uint32_t rows, std::uint32_t cols) {
  frame->cols = cols;
  frame->rows.resize(rows);
  for (FrameRow &row : frame->rows) {
    row.bytes.clear();
    row.cells = 0;
    row.ascii = true;
  }
}

namespace {

// Where the row's cells end before `col`, spaces fill the gap. Gives the
// row, or null when the cells at `col` are taken already.
FrameRow *row_at(Frame *frame, std::uint32_t y, std::uint32_t col) {
  if (y >= frame->rows.size()) return nullptr;
  FrameRow *row = &frame->rows[y];
  if (row->cells < col) {
    row->bytes.append(col - row->cells, ' ');
    row->cells = col;
  }
  return row;
}

}  // namespace

void frame_put(Frame *frame, std::uint32_t y, std::uint32_t col,
               const char *bytes, std::uint32_t count, std::uint32_t width,
               bool ascii) {
  FrameRow *row = row_at(frame, y, col);
  if (row == nullptr || width == 0) return;
  if (row->cells > col) {
    if (!ascii) return;
    std::uint32_t under = std::min(row->cells - col, count);
    bytes += under;
    count -= under;
    width -= under;
  }
  row->bytes.append(bytes, count);
  row->cells += width;
  row->ascii = row->ascii && ascii;
}

void frame_put_spaces(Frame *frame, std::uint32_t y, std::uint32_t col,
                      std::uint32_t width) {
  FrameRow *row = row_at(frame, y, col);
  if (row == nullptr || row->cells >= col + width) return;
  std::uint32_t from = std::max(row->cells, col);
  row->bytes.append(col + width - from, ' ');
  row->cells = col + width;
}
