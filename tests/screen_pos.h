// A screen position for the tests, in-process and end to end alike,
// printed as (row, col) when an expectation fails.
#pragma once

#include <ostream>

struct Pos {
  int row;
  int col;
  bool operator==(const Pos &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Pos &pos) {
  return out << "(" << pos.row << ", " << pos.col << ")";
}
