// Where the rows of long lines begin; see line_rows.h.
#include "line_rows.h"

#include <algorithm>
#include <limits>

namespace {

// Where a glyph ends depends on the bytes just after it too (whether a
// mark follows, how far a character reaches): a mark this far before an
// edited byte still holds, the reach of a character and a mark after it.
constexpr std::uint32_t lookahead = 2 * max_utf8_bytes;
constexpr std::uint32_t no_row = std::numeric_limits<std::uint32_t>::max();

bool is_long(const RowCache *cache, const DynStr *line) {
  return line != nullptr && line->len >= cache->spacing;
}

LineWalk resumed(const DynStr *line, Layout layout, RowStart from) {
  LineWalk walk = walk_line(line, layout);
  walk.at = from.at;
  walk.row = from.row;
  walk.col = from.col;
  return walk;
}

void start_over(LineMarks *entry) {
  entry->marks.assign(1, RowStart{.at = 0, .row = 0, .col = gutter_width});
  entry->frontier = entry->marks.back();
  entry->complete = false;
  entry->end = Cell{0, 0};
}

LineMarks *entry_for(RowCache *cache, std::uint32_t index) {
  LineMarks *oldest = &cache->lines[0];
  for (LineMarks &entry : cache->lines) {
    if (entry.in_use && entry.line == index) {
      entry.last_use = ++cache->clock;
      return &entry;
    }
    if (!entry.in_use || (oldest->in_use && entry.last_use < oldest->last_use))
      oldest = &entry;
  }
  oldest->in_use = true;
  oldest->line = index;
  oldest->last_use = ++cache->clock;
  start_over(oldest);
  return oldest;
}

// Walks on from where marking stopped, leaving a mark at the first row
// start every `spacing` bytes, until the glyphs up to byte `byte` and up
// to row `row` are known, or the line ends.
void mark_up_to(RowCache *cache, LineMarks *entry, const DynStr *line,
                std::uint32_t byte, std::uint32_t row) {
  if (entry->complete) return;
  LineWalk walk = resumed(line, cache->layout, entry->frontier);
  Glyph glyph;
  while (walk.at <= byte || walk.row <= row) {
    if (!next_glyph(&walk, &glyph)) {
      entry->complete = true;
      entry->end = end_cell(walk);
      break;
    }
    if (glyph.col == 0 && glyph.row > 0 &&
        glyph.start >= entry->marks.back().at + cache->spacing)
      entry->marks.push_back({.at = glyph.start, .row = glyph.row, .col = 0});
  }
  entry->frontier = {.at = walk.at, .row = walk.row, .col = walk.col};
}

// The last mark at or before `value` in `field`: marks rise in bytes and
// in rows alike.
const RowStart &last_mark(const LineMarks &entry,
                          std::uint32_t RowStart::*field, std::uint32_t value) {
  auto after = std::upper_bound(entry.marks.begin(), entry.marks.end(), value,
                                [field](std::uint32_t v, const RowStart &mark) {
                                  return v < mark.*field;
                                });
  return *(after - 1);
}

// The marks of line `index`, walked on until the glyphs up to byte `byte`
// and row `row` are known.
LineMarks *marks_up_to(RowCache *cache, const DynStr *line, std::uint32_t index,
                       std::uint32_t byte, std::uint32_t row) {
  LineMarks *entry = entry_for(cache, index);
  mark_up_to(cache, entry, line, byte, row);
  return entry;
}

LineWalk from_mark(RowCache *cache, const DynStr *line, const RowStart &mark) {
  if (mark.at > 0) cache->probe.resumed += 1;
  return resumed(line, cache->layout, mark);
}

}  // namespace

void rows_use_layout(RowCache *cache, Layout layout) {
  if (cache->layout == layout) return;
  rows_forget(cache);
  cache->layout = layout;
}

LineWalk walk_near_byte(RowCache *cache, const DynStr *line,
                        std::uint32_t index, std::uint32_t byte) {
  if (!is_long(cache, line)) return walk_line(line, cache->layout);
  LineMarks *entry = marks_up_to(cache, line, index, byte, 0);
  return from_mark(cache, line, last_mark(*entry, &RowStart::at, byte));
}

LineWalk walk_near_row(RowCache *cache, const DynStr *line, std::uint32_t index,
                       std::uint32_t row) {
  if (!is_long(cache, line)) return walk_line(line, cache->layout);
  LineMarks *entry = marks_up_to(cache, line, index, 0, row);
  return from_mark(cache, line, last_mark(*entry, &RowStart::row, row));
}

std::uint32_t cached_rows_of(RowCache *cache, const DynStr *line,
                             std::uint32_t index, std::uint32_t limit) {
  if (!is_long(cache, line)) return rows_of(line, cache->layout, limit);
  LineMarks *entry = marks_up_to(cache, line, index, 0, limit);
  if (!entry->complete) return limit;
  return std::min(entry->end.row + 1, limit);
}

Cell cached_cell_of_byte(RowCache *cache, const DynStr *line,
                         std::uint32_t index, std::uint32_t col) {
  LineWalk walk = walk_near_byte(cache, line, index, col);
  return walk_to_byte(&walk, col, no_row);
}

void rows_line_changed(RowCache *cache, std::uint32_t index,
                       std::uint32_t from) {
  for (LineMarks &entry : cache->lines) {
    if (!entry.in_use || entry.line != index) continue;
    // Marks are in order of bytes: the first that no longer holds.
    auto kept = std::partition_point(
        entry.marks.begin() + 1, entry.marks.end(),
        [from](const RowStart &mark) { return mark.at + lookahead <= from; });
    entry.marks.erase(kept, entry.marks.end());
    entry.frontier = entry.marks.back();
    entry.complete = false;
  }
}

void rows_lines_inserted(RowCache *cache, std::uint32_t after,
                         std::uint32_t count) {
  for (LineMarks &entry : cache->lines)
    if (entry.in_use && entry.line > after) entry.line += count;
}

void rows_line_removed(RowCache *cache, std::uint32_t index) {
  for (LineMarks &entry : cache->lines) {
    if (!entry.in_use) continue;
    if (entry.line == index)
      entry.in_use = false;
    else if (entry.line > index)
      entry.line -= 1;
  }
}

void rows_forget(RowCache *cache) {
  for (LineMarks &entry : cache->lines) entry.in_use = false;
}
