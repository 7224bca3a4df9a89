// A real curses screen for tests: curses runs on the slave side of a pseudo
// terminal, and tests read back what the window holds. Nothing is refreshed,
// so what is read is exactly what the operations drew.
#pragma once

#include <curses.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor.h"
#include "screen_pos.h"

namespace test_screen {

// Starts curses on a pseudo terminal once per process, then sets the
// window to rows x cols and blanks it.
void use_screen(int rows, int cols);

// The window cursor.
Pos cursor();
// The text of a screen row, trailing blanks dropped; the cursor is kept.
std::string row_text(int row);
// The character part of one cell; the cursor is kept.
chtype cell(int row, int col);

// An editor over the given bytes (zero bytes included).
Editor editor_over(const std::string &text);
// The counted content of each line of the text.
std::vector<std::string> lines_of(const Editor &editor);

}  // namespace test_screen
