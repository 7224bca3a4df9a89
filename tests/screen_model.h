// The screen as the layout rules say it must look, worked out cell by cell
// from the lines alone, without the editor's drawing code: the gutter, each
// byte's picture (caret and <XX> names, tab stops, UTF-8 characters),
// wrapping at the right edge, the view's top, the indicator, and the cursor
// on the cell of the byte it stands on. Also where the view's top must go
// when the cursor moves.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frame_screen.h"

namespace test_screen {

struct ModelInput {
  std::vector<std::string> lines;
  std::uint32_t row;
  std::uint32_t col;
  int rows;
  int cols;
  bool utf8;
  bool insert_mode;
  // The view's top: a line, and how many of its rows lie above the screen.
  std::uint32_t first_line = 0;
  std::uint32_t spare = 0;
};

Snapshot model_screen(const ModelInput &input);

struct ViewTop {
  std::uint32_t first_line;
  std::uint32_t spare;
  bool operator==(const ViewTop &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const ViewTop &top) {
  return out << "(line " << top.first_line << ", " << top.spare
             << " rows above)";
}

// Where the view's top goes from the one in `input`, after the cursor has
// moved to input.row and input.col: nowhere if the cursor's cell is on rows
// 0 to h - 2 (row 0 on a one-row screen), otherwise the least distance that
// puts it there.
ViewTop model_view_top(const ModelInput &input);

}  // namespace test_screen
