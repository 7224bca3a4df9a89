// The terminal's description as the presenters take it, beside the
// terminal: the capability strings the screen writer sends, and which of
// the two presenters can drive the terminal. The terminal reads them, once,
// from its entry; a presenter is given them.
#pragma once

#include <string>

// The capability strings, padding left out, empty where the entry has
// none.
struct ScreenCodes {
  std::string cup;   // the cursor to a row and column
  std::string vpa;   // to a row, in the same column
  std::string hpa;   // to a column, on the same row
  std::string cr;    // to column 0
  std::string cuu1;  // up a row
  std::string cud1;  // down a row, not from the bottom one
  std::string ind;   // scrolls up, at the bottom row
  std::string ri;    // scrolls down, at the top row
  std::string csr;   // sets the rows that scroll
  std::string el;    // blanks to the end of the row
  std::string clear;
  // Writing the screen's last cell scrolls it: an automatic margin that
  // does not wait.
  bool last_cell_scrolls = false;
};

enum class PresenterKind { screen_writer, curses };

// The screen writer where it can drive a terminal of these codes: one that
// moves the cursor (by a capability curses can format), blanks to the end
// of a row and clears, and whose last cell does not scroll the screen when
// it is written; curses on any other.
PresenterKind presenter_kind(const ScreenCodes &codes);
