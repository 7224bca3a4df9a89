// Where a line's bytes land on screen; see layout.h.
#include "layout.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// Whether all eight bytes of a word are printable ASCII, tested at once: a
// byte below 0x20, or above 0x7e, sets its top bit in one of the two
// terms. A long line is walked eight bytes a step.
bool all_plain(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t tops = 0x8080808080808080ULL;
  std::uint64_t below = (word - ones * 0x20) & ~word;  // some byte < 0x20
  std::uint64_t above = (word + ones) | word;          // some byte > 0x7e
  return ((below | above) & tops) == 0;
}

// Code points that are never drawn as themselves: format characters (the
// bidirectional overrides and isolates that can make code read otherwise
// than it runs, zero-width spaces and joiners, the byte order mark, tags,
// ...) and the other zero-width code points that are no combining marks.
// Each is shown by the value of its bytes, wherever it stands. The tests'
// model of the screen holds the same list, on purpose: both follow the
// README's rule, and a change to it is made at both.
struct Range {
  wchar_t first;
  wchar_t last;
};

constexpr Range hidden_code_points[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x1160, 0x11FF},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
    {0xD7B0, 0xD7FF},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
};

bool hidden(wchar_t wc) {
  for (const Range &range : hidden_code_points)
    if (wc >= range.first && wc <= range.last) return true;
  return false;
}

// Whether a code point combines with the character before it.
bool is_mark(wchar_t wc) { return wcwidth(wc) == 0 && !hidden(wc); }

// Whether the bytes at `at` are a UTF-8 mark that combines with the
// character before it.
bool starts_mark(const LineWalk &walk, std::uint32_t at) {
  std::mbstate_t state{};
  wchar_t wc = 0;
  std::size_t n = std::mbrtowc(&wc, walk.bytes + at, walk.len - at, &state);
  return n > 0 && n <= max_utf8_bytes && is_mark(wc);
}

// Printable ASCII bytes from `at`, at most `room` of them. The last is left
// out when a mark follows it: the two make one character.
std::uint32_t plain_run(const LineWalk &walk, std::uint32_t room) {
  std::uint32_t end = walk.at + std::min(room, walk.len - walk.at);
  std::uint32_t i = walk.at;
  for (std::uint64_t word; i + 8 <= end; i += 8) {
    std::memcpy(&word, walk.bytes + i, sizeof word);
    if (!all_plain(word)) break;
  }
  while (i < end && is_plain(static_cast<unsigned char>(walk.bytes[i]))) ++i;
  if (walk.layout.utf8 && i > walk.at && i < walk.len &&
      static_cast<unsigned char>(walk.bytes[i]) >= 0x80 && starts_mark(walk, i))
    --i;
  return i - walk.at;
}

void name_byte(Glyph *glyph, unsigned char c) {
  glyph->kind = GlyphKind::notation;
  glyph->size = 1;
  if (c < 0x80) {
    // Caret notation: ^@ for the zero byte, ^A to ^_, and ^? for DEL.
    glyph->name[0] = '^';
    glyph->name[1] = static_cast<char>(c == 0x7f ? '?' : c + '@');
    glyph->name[2] = '\0';
  } else {
    std::snprintf(glyph->name, sizeof glyph->name, "<%02X>", c);
  }
  glyph->width = static_cast<std::uint32_t>(std::strlen(glyph->name));
}

// The character that starts at `at`, with the marks after it, if the
// bytes there are valid UTF-8 for a printable character. Gives false, and
// changes nothing, otherwise.
bool decode_character(const LineWalk &walk, Glyph *glyph) {
  std::mbstate_t state{};
  wchar_t wc = 0;
  std::size_t n =
      std::mbrtowc(&wc, walk.bytes + walk.at, walk.len - walk.at, &state);
  if (n == 0 || n > max_utf8_bytes || hidden(wc)) return false;
  int width = wcwidth(wc);
  if (width <= 0) return false;
  glyph->kind = GlyphKind::character;
  glyph->chars[0] = wc;
  glyph->size = static_cast<std::uint32_t>(n);
  glyph->width = static_cast<std::uint32_t>(width);
  int marks = 0;
  while (marks < max_marks && walk.at + glyph->size < walk.len) {
    state = std::mbstate_t{};
    std::uint32_t next = walk.at + glyph->size;
    n = std::mbrtowc(&wc, walk.bytes + next, walk.len - next, &state);
    if (n == 0 || n > max_utf8_bytes || !is_mark(wc)) break;
    glyph->chars[++marks] = wc;
    glyph->size += static_cast<std::uint32_t>(n);
  }
  glyph->chars[marks + 1] = L'\0';
  return true;
}

// What the glyph at the walk's next byte shows, and its natural width.
void shape(const LineWalk &walk, Glyph *glyph) {
  auto c = static_cast<unsigned char>(walk.bytes[walk.at]);
  if (c == '\t') {
    glyph->kind = GlyphKind::tab;
    glyph->size = 1;
    glyph->width = tab_width - walk.col % tab_width;
  } else if (!(is_plain(c) || (c >= 0x80 && walk.layout.utf8)) ||
             !decode_character(walk, glyph)) {
    name_byte(glyph, c);
  }
  // A screen too narrow for a wide character shows its first byte by name.
  if (glyph->kind == GlyphKind::character && glyph->width > walk.layout.width)
    name_byte(glyph, c);
}

void wrap(LineWalk *walk) {
  walk->row += 1;
  walk->col = 0;
}

}  // namespace

LineWalk walk_line(const DynStr *line, Layout layout) {
  LineWalk walk{};
  walk.bytes = line != nullptr ? line->data : "";
  walk.len = line != nullptr ? line->len : 0;
  walk.layout = {std::max<std::uint32_t>(layout.width, 1), layout.utf8};
  walk.col = gutter_width;
  return walk;
}

bool next_glyph(LineWalk *walk, Glyph *glyph) {
  if (walk->at >= walk->len) return false;
  if (walk->col >= walk->layout.width) wrap(walk);
  glyph->start = walk->at;
  std::uint32_t run = plain_run(*walk, walk->layout.width - walk->col);
  if (run > 0) {
    glyph->kind = GlyphKind::text;
    glyph->size = run;
    glyph->width = run;
  } else {
    shape(*walk, glyph);
    // A glyph that does not fit goes to the next row, but a tab ends at
    // the row's end, as on a terminal.
    if (walk->col + glyph->width > walk->layout.width && walk->col > 0 &&
        glyph->kind != GlyphKind::tab)
      wrap(walk);
    // Only a tiny screen cuts any other glyph: a name wider than a row.
    glyph->width = std::min(glyph->width, walk->layout.width - walk->col);
  }
  glyph->row = walk->row;
  glyph->col = walk->col;
  walk->at += glyph->size;
  walk->col += glyph->width;
  return true;
}

Cell end_cell(const LineWalk &walk) {
  if (walk.col >= walk.layout.width) return {walk.row + 1, 0};
  return {walk.row, walk.col};
}

std::uint32_t rows_of(const DynStr *line, Layout layout, std::uint32_t limit) {
  LineWalk walk = walk_line(line, layout);
  Glyph glyph;
  while (next_glyph(&walk, &glyph))
    if (glyph.row >= limit) return limit;
  return std::min(end_cell(walk).row + 1, limit);
}

Cell walk_to_byte(LineWalk *walk, std::uint32_t col, std::uint32_t limit) {
  Glyph glyph;
  while (next_glyph(walk, &glyph)) {
    if (glyph.row >= limit) return {limit, 0};
    if (col < glyph.start + glyph.size) {
      std::uint32_t inside =
          glyph.kind == GlyphKind::text ? col - glyph.start : 0;
      return {glyph.row, glyph.col + inside};
    }
  }
  Cell end = end_cell(*walk);
  return end.row >= limit ? Cell{limit, 0} : end;
}

Cell cell_of_byte(const DynStr *line, std::uint32_t col, Layout layout,
                  std::uint32_t limit) {
  LineWalk walk = walk_line(line, layout);
  return walk_to_byte(&walk, col, limit);
}

bool locale_is_utf8() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}
