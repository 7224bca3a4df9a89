// The text: the editing state (the lines, the cursor, the mode), cursor
// movement and the edits. Nothing here knows the screen. Each edit records
// what it changed, and the view pulls those changes when it next looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dynstr.h"
#include "frame.h"
#include "line_rows.h"

// What one edit changed: the bytes of `line` from byte `at` on, and the
// lines after it that came (lines_added > 0) or the one that went (-1:
// line + 1 was joined onto it).
struct TextChange {
  std::uint32_t line;
  std::uint32_t at;
  std::int32_t lines_added;
};

// How far a screen row was drawn: the cells after `end` are blank. A row
// that showed a wide character is blanked whole before it is drawn again.
struct DrawnRow {
  std::uint32_t end;
  bool wide;
};

struct Editor {
  std::uint32_t line_count;
  // The cursor line; line_count itself is the empty line past the end.
  std::uint32_t row;
  std::uint32_t col;
  // The view's top: the line whose rows begin the screen, and how many of
  // its rows lie above it. Only the view writes them.
  std::uint32_t first_line;
  std::uint32_t spare;
  bool insert_mode;
  DynStr *lines;
  // How many records `lines` holds. Joins leave vacated records, each with
  // an empty string of its own, above line_count; this count lets a later
  // resize release them.
  std::uint32_t record_count;
  // The edits since the view last looked, oldest first.
  std::vector<TextChange> changes;
  // The view's own as well: whether bytes above 127 are drawn as the UTF-8
  // characters they form (the locale's choice when the editor was made),
  // and what it has learnt of the layout of long lines.
  bool utf8;
  RowCache rows;
  // And how each screen row was drawn in the last frame, so that the next
  // frame blanks no more of it than it must. A row not listed here is
  // blanked whole.
  std::vector<DrawnRow> drawn_to;
  // And the last frame it drew, row by row, for the screen writer.
  Frame frame;
};

// Construction: consumes the text.
Editor editor_from(DynStr text);
// The same from a text already split into lines: takes over the block of
// exactly `count` lines (a block even when count is 0).
Editor editor_from_lines(DynStr *lines, std::uint32_t count);
Editor new_editor();
// Gives back every line and the line array, vacated records included.
void release_editor(Editor *editor);

// A line's length; the line past the end counts as empty.
std::uint32_t line_length(const Editor *editor, std::uint32_t row);

// The movement rules: a vertical step first, keeping the column only as
// far as the new line is long; otherwise a horizontal one, which wraps to
// the near end of the neighbouring line.
void step_cursor(Editor *editor, std::int32_t dx, std::int32_t dy);

// Types a byte at the cursor, which moves past it. On the line past the
// end the byte makes a new last line.
void type_byte(Editor *editor, char c);
// Deletes the byte at the cursor or, at the end of a line, joins the next
// line onto it. Gives false when there is nothing to delete.
bool delete_at_cursor(Editor *editor);
// Enter: splits the cursor line at the cursor, and the cursor goes to the
// start of the new line. On the line past the end it makes an empty last
// line and goes on past it.
void split_line(Editor *editor);
// Types pieces[0] at the cursor, then for each piece after it presses
// Enter and types that piece: `count` - 1 Enters in all. The lines, the
// cursor and the line array end up exactly as type_byte and split_line
// key by key would leave them, but the line array is resized and moved
// once: a paste into a large file costs what the paste costs.
void type_pieces(Editor *editor, const std::string *pieces, std::size_t count);
