// The screen as the layout rules say it must look, worked out cell by cell
// from the lines alone, without the editor's drawing code: the gutter, each
// byte's picture (caret and <XX> names, tab stops, UTF-8 characters),
// wrapping at the right edge, the indicator, and the cursor on the cell of
// the byte it stands on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "curses_screen.h"

namespace test_screen {

struct ModelInput {
  std::vector<std::string> lines;
  std::uint32_t row;
  std::uint32_t col;
  int rows;
  int cols;
  bool utf8;
  bool insert_mode;
};

Snapshot model_screen(const ModelInput &input);

}  // namespace test_screen
