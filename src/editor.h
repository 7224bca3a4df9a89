// The editor core: the editing state (lines, cursor, view, mode), cursor
// movement and the editing operations, which tell the view (view.h) what
// they changed. Nothing here refreshes the terminal: the key loop does that
// once no key is left to take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dynstr.h"
#include "layout.h"
#include "line_rows.h"
#include "view.h"

struct Editor {
  std::uint32_t line_count;
  // The cursor line; line_count itself is the empty line past the end.
  std::uint32_t row;
  std::uint32_t col;
  // The view's top: the line whose rows begin the screen, and how many of
  // its rows lie above it.
  std::uint32_t first_line;
  std::uint32_t spare;
  bool insert_mode;
  DynStr *lines;
  // How many records `lines` holds. Joins leave vacated records, each with
  // an empty string of its own, above line_count; this count lets a later
  // resize release them.
  std::uint32_t record_count;
  // Whether bytes above 127 are drawn as the UTF-8 characters they form:
  // the locale's choice when the editor was made.
  bool utf8;
  // What the layout of long lines has learnt.
  RowCache rows;
};

// Construction: consumes the text and draws the first screen.
Editor editor_from(DynStr text);
// The same from a text already split into lines: takes over the block of
// exactly `count` lines (a block even when count is 0).
Editor editor_from_lines(DynStr *lines, std::uint32_t count);
Editor new_editor();
// Gives back every line and the line array, vacated records included.
void release_editor(Editor *editor);

// Flips the mode and redraws the whole screen.
void switch_mode(Editor *editor);

// Movement and editing.
void move_cursor(Editor *editor, std::int32_t dx, std::int32_t dy);
void addchar(Editor *editor, char c);
void delchar(Editor *editor);
// Backspace: move_cursor one column left, then delchar, with the screen
// brought up to date once, after both: the view follows the key, not the
// step inside it.
void backspace(Editor *editor);
void pressed_enter(Editor *editor);
// Types pieces[0] at the cursor, then for each piece after it presses
// Enter and types that piece: `count` - 1 Enters in all. The lines, the
// cursor, the line array and the screen end up exactly as addchar and
// pressed_enter key by key would leave them, but the line array is
// resized and moved once, and the screen drawn once: a paste into a large
// file costs what the paste costs.
void type_pieces(Editor *editor, const std::string *pieces, std::size_t count);
