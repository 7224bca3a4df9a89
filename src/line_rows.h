// Where the rows of long lines begin, learnt once and kept. Laying a line
// out means walking it from its first byte; for a line of many megabytes
// that costs milliseconds, far too much for every key. So the walk leaves
// marks behind, the walk's state at the start of a row every so many bytes,
// and a later walk resumes from the nearest mark. An edit drops the marks
// from the edited byte on; lines that come or go renumber the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "dynstr.h"
#include "layout.h"

// Bytes between marks: a lookup walks at most about this far.
constexpr std::uint32_t default_mark_spacing = 4096;
// Lines the cache keeps marks for: the cursor's line, the line at the top
// of the view, and one the view passes over when it scrolls.
constexpr int cached_lines = 4;

// A walk's state just before the first glyph of a row.
struct RowStart {
  std::uint32_t at;
  std::uint32_t row;
  std::uint32_t col;
};

struct LineMarks {
  bool in_use;
  std::uint32_t line;
  std::uint64_t last_use;
  // In order of bytes and rows; the first is the line's start.
  std::vector<RowStart> marks;
  // The walk's state where marking stopped: the glyphs before it are known.
  RowStart frontier;
  // Whether marking has reached the line's end, and where the line ends.
  bool complete;
  Cell end;
};

// What tests see of the cache.
struct RowProbe {
  // Walks that resumed from a mark rather than the line's start: the
  // marks are used.
  std::uint64_t resumed = 0;
};

struct RowCache {
  // Lines shorter than this are walked from the start: that is as quick.
  // Tests set it low, so that the marks are used all the time.
  std::uint32_t spacing = default_mark_spacing;
  // The layout the marks hold for; another one drops them all.
  Layout layout = {0, false};
  std::uint64_t clock = 0;
  LineMarks lines[cached_lines] = {};
  RowProbe probe = {};
};

// The layout every walk below lays lines out in; a new one forgets
// everything.
void rows_use_layout(RowCache *cache, Layout layout);

// A walk over line `index` (null: the empty line past the end), resumed
// from the row start nearest before byte `byte`.
LineWalk walk_near_byte(RowCache *cache, const DynStr *line,
                        std::uint32_t index, std::uint32_t byte);
// The same, from the start of row `row` of the line, or the nearest row
// start before it when the line has fewer rows.
LineWalk walk_near_row(RowCache *cache, const DynStr *line, std::uint32_t index,
                       std::uint32_t row);
// The rows the line takes, counting at most `limit` of them.
std::uint32_t cached_rows_of(RowCache *cache, const DynStr *line,
                             std::uint32_t index, std::uint32_t limit);
// The cell of byte `col`, as cell_of_byte gives it, counted from the
// line's first row, with no row limit.
Cell cached_cell_of_byte(RowCache *cache, const DynStr *line,
                         std::uint32_t index, std::uint32_t col);

// What the view tells the cache of the text's changes.
// The bytes of line `index` from byte `from` on have changed.
void rows_line_changed(RowCache *cache, std::uint32_t index,
                       std::uint32_t from);
// `count` new lines now follow line `after`.
void rows_lines_inserted(RowCache *cache, std::uint32_t after,
                         std::uint32_t count);
// Line `index` is gone; the lines after it moved up by one.
void rows_line_removed(RowCache *cache, std::uint32_t index);
// Nothing learnt may hold any more (another layout, or edits no longer
// known one by one): every long line is walked afresh from its start.
void rows_forget(RowCache *cache);
