// The text: the editing state (the lines, the cursor, the mode), cursor
// movement and the edits. Nothing here knows the screen. Each edit records
// what it changed in a log with a running count, and any view pulls the
// changes since the count it last read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dynstr.h"
#include "line_block.h"
#include "line_store.h"

// What one edit changed: the bytes of `line` from byte `at` on, and the
// lines after it that came (lines_added > 0) or the one that went (-1:
// line + 1 was joined onto it).
struct TextChange {
  std::uint32_t line;
  std::uint32_t at;
  std::int32_t lines_added;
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
  // The lines, in the array that line_store keeps.
  LineStore lines;
  // The latest edits, oldest first, and how many came before them: the
  // log keeps only the latest, and the count runs on.
  std::vector<TextChange> changes;
  std::uint64_t changes_dropped;
};

// How many edits the log keeps; a view that has read none of them for
// that long lays the text out afresh.
constexpr std::size_t logged_changes = 1024;

// Construction: consumes the text.
Editor editor_from(DynStr text);
// The same from a text already split into lines: takes over the block of
// exactly `count` lines (a block even when count is 0).
Editor editor_from_lines(LineBlock block, std::uint32_t count);
Editor new_editor();
// Gives back every line and the line array.
void release_editor(Editor *editor);

// Flips between Normal and Insert mode.
void toggle_mode(Editor *editor);

// Line `row`, or null for the line past the end, which is empty.
const DynStr *line_at(const Editor *editor, std::uint32_t row);
// A line's length; the line past the end counts as empty.
std::uint32_t line_length(const Editor *editor, std::uint32_t row);

// How many edits there have been.
std::uint64_t change_count(const Editor *editor);
// Whether the log still holds every edit after the first `seen`.
bool log_holds(const Editor *editor, std::uint64_t seen);
// Those edits, oldest first; only where the log holds them.
std::span<const TextChange> changes_since(const Editor *editor,
                                          std::uint64_t seen);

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
// key by key would leave them, apart from the room left for lines after
// the new ones. The lines after the cursor move at most
// once, and a run of such calls, a paste in many blocks of input, moves
// them about twice in all, as the room grows with the text: a paste into
// a large file costs what the paste costs.
void type_pieces(Editor *editor, const std::string *pieces, std::size_t count);
