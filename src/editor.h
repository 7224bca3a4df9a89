// The editor core: the editing state (lines, cursor, mode), how it is drawn
// on the curses standard screen, cursor movement and the editing operations.
// Nothing here refreshes the terminal; the key loop does that once per key.
#pragma once

#include <cstdint>

#include "dynstr.h"

// Columns before a line's text: a 4-column line number and one space.
constexpr std::uint32_t gutter_width = 5;

struct Editor {
  std::uint32_t line_count;
  // The cursor line; line_count itself is the empty line past the end.
  std::uint32_t row;
  std::uint32_t col;
  // The line drawn on the top screen row; the view never scrolls.
  std::uint32_t first_line;
  std::uint32_t spare;
  bool insert_mode;
  DynStr *lines;
  // How many records `lines` holds. Joins leave vacated records, each with
  // an empty string of its own, above line_count; this count lets a later
  // resize release them.
  std::uint32_t record_count;
};

// Construction: consumes the text and draws the first screen.
Editor editor_from(DynStr text);
Editor new_editor();
// Gives back every line and the line array, vacated records included.
void release_editor(Editor *editor);

// Drawing.
void refresh_buffer(Editor *editor);
void add_toolbar(const Editor *editor);
void newline(const Editor *editor);
void move_cursor_on_screen(const Editor *editor, std::uint32_t col,
                           std::uint32_t row);
void switch_mode(Editor *editor);

// Movement and editing.
void move_cursor(Editor *editor, std::int32_t dx, std::int32_t dy);
void addchar(Editor *editor, char c);
void delchar(Editor *editor);
void pressed_enter(Editor *editor);
