// Where a line's bytes land on screen. Each byte, or each character of a
// UTF-8 text, gets a picture of one or more cells (a glyph); glyphs follow
// one another from the gutter on and wrap onto the next screen row where
// the row ends. Drawing and cursor placement both walk lines with this, so
// the cursor always stands where the glyph of its byte is drawn.
#pragma once

#include <cstdint>

#include "dynstr.h"

// Columns before a line's text: a 4-column line number and one space.
constexpr std::uint32_t gutter_width = 5;
// Tab stops, counted from the left edge of the screen.
constexpr std::uint32_t tab_width = 8;
// The most zero-width marks drawn on top of one character.
constexpr int max_marks = 4;
// The most bytes a UTF-8 character spans.
constexpr std::uint32_t max_utf8_bytes = 4;

// What a line's layout depends on besides its bytes: the screen's width,
// and whether bytes above 127 may form UTF-8 characters (the locale's
// choice).
struct Layout {
  std::uint32_t width;
  bool utf8;
  bool operator==(const Layout &) const = default;
};

// How many bytes after a byte may yet change where it is drawn: the rest
// of a UTF-8 character it may be part of. Bytes shown one by one depend
// only on the bytes before them.
constexpr std::uint32_t bytes_ahead_that_matter(Layout layout) {
  return layout.utf8 ? max_utf8_bytes - 1 : 0;
}

enum class GlyphKind : std::uint8_t {
  text,       // a run of printable ASCII bytes, one cell each
  character,  // a UTF-8 character and the marks that combine with it
  tab,        // blanks up to the next tab stop
  notation,   // a byte shown by name: ^C for a control byte, <E9> for a
              // byte above 127 that is not part of a character
};

struct Glyph {
  GlyphKind kind;
  std::uint32_t start;  // first byte of the line it shows
  std::uint32_t size;   // bytes it shows
  std::uint32_t width;  // cells it takes
  std::uint32_t row;    // screen row, counted from the line's first
  std::uint32_t col;    // screen column of its first cell
  // A character: its code point, then its marks, ending in a zero.
  wchar_t chars[max_marks + 2];
  char name[5];  // a notation: its text, ending in a zero
};

// A walk through one line's glyphs.
struct LineWalk {
  const char *bytes;
  std::uint32_t len;
  Layout layout;
  std::uint32_t at;   // the next byte to lay out
  std::uint32_t row;  // where the next glyph would go, if it fits there
  std::uint32_t col;
};

// A walk over a line (null: the empty line past the end of the text).
LineWalk walk_line(const DynStr *line, Layout layout);

// Lays out the next glyph of the line; false at the line's end.
bool next_glyph(LineWalk *walk, Glyph *glyph);

struct Cell {
  std::uint32_t row;
  std::uint32_t col;
};

// Where the next byte would be drawn once the walk has reached the line's
// end: after the last glyph, or at the start of the next row when the last
// row is full. That row still belongs to the line.
Cell end_cell(const LineWalk &walk);

// Walks on to the glyph that shows byte `col`, and gives its cell counted
// from the line's first row, or the end cell when `col` is the line's
// length. The walk stops at row `limit`: a cell there or below comes back
// as (limit, 0).
Cell walk_to_byte(LineWalk *walk, std::uint32_t col, std::uint32_t limit);

// Screen rows the line takes, counting at most `limit` of them.
std::uint32_t rows_of(const DynStr *line, Layout layout, std::uint32_t limit);

// walk_to_byte over the whole line.
Cell cell_of_byte(const DynStr *line, std::uint32_t col, Layout layout,
                  std::uint32_t limit);

// Whether this process's locale encodes text as UTF-8.
bool locale_is_utf8();
