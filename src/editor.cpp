// The text; see editor.h.
#include "editor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "memory.h"

namespace {

// Where the last lines typed ended when typing has stopped: past any line.
constexpr std::uint32_t no_room = std::numeric_limits<std::uint32_t>::max();

}  // namespace

Editor editor_from(DynStr text) {
  std::int32_t count = 0;
  DynStr *lines = str_lines(&text, &count);
  str_dealloc(&text);
  return editor_from_lines(lines, static_cast<std::uint32_t>(count));
}

Editor editor_from_lines(DynStr *lines, std::uint32_t count) {
  Editor editor{};
  editor.lines = lines;
  editor.line_count = count;
  editor.record_count = count;
  editor.gap_at = no_room;
  return editor;
}

Editor new_editor() { return editor_from(str_new()); }

namespace {

// Where line `row` is kept: past the room left for lines, if it lies
// after it.
std::uint32_t record_index(const Editor *editor, std::uint32_t row) {
  return row < editor->gap_at ? row : row + editor->gap_size;
}

DynStr &record_of(Editor *editor, std::uint32_t row) {
  return editor->lines[record_index(editor, row)];
}

}  // namespace

void release_editor(Editor *editor) {
  // Every record but those of the room holds a string.
  std::uint32_t before =
      editor->gap_size == 0 ? editor->record_count : editor->gap_at;
  std::uint32_t after = before + editor->gap_size;
  str_dealloc_each(editor->lines, before);
  str_dealloc_each(editor->lines + after, editor->record_count - after);
  std::free(editor->lines);
  *editor = Editor{};
}

void end_typing(Editor *editor) {
  std::uint32_t at = std::exchange(editor->gap_at, no_room);
  if (editor->gap_size == 0) return;
  std::memmove(&editor->lines[at], &editor->lines[at + editor->gap_size],
               sizeof(DynStr) * (editor->line_count - at));
  editor->gap_size = 0;
  editor->record_count = editor->line_count;
  editor->lines = static_cast<DynStr *>(checked_realloc(
      editor->lines, sizeof(DynStr) * std::size_t{editor->line_count}));
}

const DynStr *line_at(const Editor *editor, std::uint32_t row) {
  if (row >= editor->line_count) return nullptr;
  return &editor->lines[record_index(editor, row)];
}

std::uint32_t line_length(const Editor *editor, std::uint32_t row) {
  const DynStr *line = line_at(editor, row);
  return line != nullptr ? line->len : 0;
}

std::uint64_t change_count(const Editor *editor) {
  return editor->changes_dropped + editor->changes.size();
}

bool log_holds(const Editor *editor, std::uint64_t seen) {
  return seen >= editor->changes_dropped && seen <= change_count(editor);
}

std::span<const TextChange> changes_since(const Editor *editor,
                                          std::uint64_t seen) {
  return std::span(editor->changes)
      .subspan(static_cast<std::size_t>(seen - editor->changes_dropped));
}

namespace {

// Steps are added in 32 bits and read as signed, so a step above the first
// line or left of column 0 comes out negative.
std::int32_t stepped(std::uint32_t from, std::int32_t step) {
  return static_cast<std::int32_t>(from + static_cast<std::uint32_t>(step));
}

// Moves to another line, keeping the column only as far as that line is
// long. Reports whether the step was taken.
bool step_vertically(Editor *editor, std::int32_t dy) {
  if (dy == 0) return false;
  std::int32_t target = stepped(editor->row, dy);
  if (target < 0 || static_cast<std::uint32_t>(target) > editor->line_count)
    return false;
  editor->row = static_cast<std::uint32_t>(target);
  std::uint32_t length = line_length(editor, editor->row);
  if (length < editor->col) editor->col = length;
  return true;
}

// A step off either end of the line lands at the near end of the
// neighbouring line; what is left of the step is dropped.
void step_horizontally(Editor *editor, std::int32_t dx) {
  std::int32_t target = stepped(editor->col, dx);
  if (target < 0) {
    if (editor->row > 0) {
      editor->row -= 1;
      editor->col = line_length(editor, editor->row);
    }
  } else if (static_cast<std::uint32_t>(target) >
             line_length(editor, editor->row)) {
    if (editor->row < editor->line_count) {
      editor->col = 0;
      editor->row += 1;
    }
  } else {
    editor->col = static_cast<std::uint32_t>(target);
  }
}

}  // namespace

void step_cursor(Editor *editor, std::int32_t dx, std::int32_t dy) {
  if (!step_vertically(editor, dy)) step_horizontally(editor, dx);
}

namespace {

// The log drops its older half when full, so that its memory stays small
// however long the editor runs.
void record_change(Editor *editor, std::uint32_t line, std::uint32_t at,
                   std::int32_t lines_added) {
  std::vector<TextChange> &log = editor->changes;
  if (log.size() == logged_changes) {
    log.erase(log.begin(), log.begin() + logged_changes / 2);
    editor->changes_dropped += logged_changes / 2;
  }
  log.push_back({line, at, lines_added});
}

// Releases the empty strings of the records that joins vacated, at the
// array's end; the records stay, to be cut off or taken over.
void release_vacated_records(Editor *editor) {
  for (std::uint32_t i = editor->line_count + editor->gap_size;
       i < editor->record_count; ++i)
    str_dealloc(&editor->lines[i]);
}

// Grows the line list by `added` lines, with the array resized to exactly
// the new count. Vacated records that are cut off, or that the new lines
// take over, release their empty strings first. The caller fills the
// records from the old line count on.
void add_line_records(Editor *editor, std::uint32_t added) {
  end_typing(editor);
  release_vacated_records(editor);
  std::uint32_t count = editor->line_count + added;
  editor->lines = static_cast<DynStr *>(
      checked_realloc(editor->lines, sizeof(DynStr) * std::size_t{count}));
  editor->record_count = count;
  editor->line_count = count;
}

// Room for this many lines at least, once it is left: a few Enters typed
// in a small text move nothing either.
constexpr std::uint32_t least_room = 64;

// Leaves room for `count` lines before line `at`, unless it is there: the
// lines from `at` on move on once. The first lines typed at a place get
// exactly their room, as a lone Enter needs no more; lines typed right
// after them, the rest of a paste mostly, get room for an eighth of the
// text more, so that the moves a long run of typed lines needs stay few.
// Vacated records go first, as when the array grows to an exact size.
void leave_room(Editor *editor, std::uint32_t at, std::uint32_t count) {
  bool goes_on = editor->gap_at == at;  // from the last lines typed
  if (!goes_on) end_typing(editor);
  if (editor->gap_size >= count) return;
  release_vacated_records(editor);
  std::uint32_t count_now = editor->line_count;
  std::uint32_t room =
      goes_on ? std::max({count, count_now / 8, least_room}) : count;
  std::uint32_t records = count_now + room;
  editor->lines = static_cast<DynStr *>(
      checked_realloc(editor->lines, sizeof(DynStr) * std::size_t{records}));
  std::memmove(&editor->lines[at + room], &editor->lines[at + editor->gap_size],
               sizeof(DynStr) * (count_now - at));
  editor->gap_at = at;
  editor->gap_size = room;
  editor->record_count = records;
}

// A new exact-size string: the bytes of `a` followed by those of `b`.
DynStr joined(std::string_view a, std::string_view b) {
  DynStr s = str_with_capacity(static_cast<std::int32_t>(a.size() + b.size()));
  str_insert_bytes(&s, 0, a.data(), a.size());
  str_insert_bytes(&s, s.len, b.data(), b.size());
  return s;
}

// Bytes typed into the cursor line at the cursor, no Enter among them. A
// full line grows by one byte for each byte typed, as key by key: to
// exactly its new length.
void insert_bytes(Editor *editor, std::string_view bytes) {
  str_insert_bytes(&record_of(editor, editor->row), editor->col, bytes.data(),
                   bytes.size());
  editor->col += static_cast<std::uint32_t>(bytes.size());
}

// The pieces split the cursor line at the cursor: its head ends with the
// first piece, each piece between becomes a line, and the last piece
// begins its tail; the cursor goes to the end of the last piece. Key by
// key, every line that Enter makes or cuts ends at its exact size, and so
// do these. The head keeps the line's buffer, cut or grown to its size,
// so that Enter at the end of a long line copies nothing. Enter alone is
// two empty pieces. The first `typed` bytes of the first piece are in the
// line already.
void insert_lines(Editor *editor, const std::string *pieces, std::size_t count,
                  std::size_t typed) {
  auto added = static_cast<std::uint32_t>(count - 1);
  std::uint32_t row = editor->row;
  std::uint32_t col = editor->col;
  // The new lines take the room's first records; all lie before it.
  leave_room(editor, row + 1, added);
  editor->gap_at += added;
  editor->gap_size -= added;
  editor->line_count += added;
  DynStr *lines = editor->lines;
  DynStr &head = lines[row];
  lines[row + added] = joined(
      pieces[count - 1], std::string_view(head.data + col, head.len - col));
  for (std::uint32_t k = 1; k < added; ++k)
    lines[row + k] = joined(pieces[k], {});
  std::string_view first = std::string_view(pieces[0]).substr(typed);
  auto head_size = static_cast<std::uint32_t>(col + first.size());
  str_resize_exact(&head, col, head_size);
  str_insert_bytes(&head, col, first.data(), first.size());
  editor->row = row + added;
  editor->col = static_cast<std::uint32_t>(pieces[count - 1].size());
}

// Appends the next line to the cursor line. The array keeps its size: the
// record vacated at the end gets an empty string of its own.
void join_next_line(Editor *editor) {
  end_typing(editor);
  DynStr *lines = editor->lines;
  std::uint32_t row = editor->row;
  DynStr joined = str_merge(&lines[row], &lines[row + 1]);
  str_dealloc(&lines[row]);
  str_dealloc(&lines[row + 1]);
  lines[row] = joined;
  std::memmove(&lines[row + 1], &lines[row + 2],
               sizeof(DynStr) * (editor->line_count - row - 2));
  lines[editor->line_count - 1] = str_new();
  editor->line_count -= 1;
}

}  // namespace

void take_over_lines(Editor *editor, DynStr *block, std::uint32_t read_again,
                     std::uint32_t count) {
  str_dealloc_each(block, read_again);
  std::uint32_t added = count - read_again;
  if (added == 0) {
    std::free(block);
    return;
  }
  end_typing(editor);
  release_vacated_records(editor);
  std::uint32_t own = editor->line_count;
  // The new lines move, by as many lines as keys added or joined, to
  // follow the text's own.
  std::size_t total = std::size_t{own} + added;
  if (own > read_again)
    block =
        static_cast<DynStr *>(checked_realloc(block, sizeof(DynStr) * total));
  std::memmove(block + own, block + read_again, sizeof(DynStr) * added);
  if (own < read_again)
    block =
        static_cast<DynStr *>(checked_realloc(block, sizeof(DynStr) * total));
  std::memcpy(block, editor->lines, sizeof(DynStr) * own);
  std::free(editor->lines);
  editor->lines = block;
  editor->line_count = static_cast<std::uint32_t>(total);
  editor->record_count = editor->line_count;
  record_change(editor, own == 0 ? 0 : own - 1,
                own == 0 ? 0 : block[own - 1].len,
                static_cast<std::int32_t>(added));
}

void complete_last_line(Editor *editor, DynStr line) {
  std::uint32_t last = editor->line_count - 1;
  DynStr &record = record_of(editor, last);
  str_dealloc(&record);
  record = line;
  record_change(editor, last, 0, 0);
}

void type_byte(Editor *editor, char c) {
  if (editor->row == editor->line_count) {
    add_line_records(editor, 1);
    editor->lines[editor->row] = str_new();
  }
  record_change(editor, editor->row, editor->col, 0);
  str_insert(&record_of(editor, editor->row),
             static_cast<std::int32_t>(editor->col), c);
  step_cursor(editor, 1, 0);
}

bool delete_at_cursor(Editor *editor) {
  std::uint32_t length = line_length(editor, editor->row);
  if (editor->col < length) {
    record_change(editor, editor->row, editor->col, 0);
    str_remove(&record_of(editor, editor->row),
               static_cast<std::int32_t>(editor->col));
    return true;
  }
  if (editor->row + 1 >= editor->line_count) return false;
  join_next_line(editor);
  record_change(editor, editor->row, length, -1);
  return true;
}

void split_line(Editor *editor) {
  std::uint32_t row = editor->row;
  if (row == editor->line_count) {
    // The line past the end becomes a real, empty last line, and the
    // cursor goes on to the new line past the end.
    add_line_records(editor, 1);
    editor->lines[row] = str_new();
    record_change(editor, row, 0, 0);
    step_cursor(editor, 1, 0);
    return;
  }
  record_change(editor, row, editor->col, 1);
  const std::string halves[2];
  insert_lines(editor, halves, 2, 0);
}

void type_pieces(Editor *editor, const std::string *pieces, std::size_t count) {
  if (count == 0) return;
  // On the line past the end, the first key makes the line, as key by key:
  // a typed byte a line holding it, an Enter an empty line, after which
  // the cursor is past the end again.
  std::size_t first = 0;
  std::size_t typed = 0;  // bytes of pieces[first] already typed
  while (editor->row == editor->line_count) {
    if (!pieces[first].empty()) {
      type_byte(editor, pieces[first][0]);
      typed = 1;
      break;
    }
    if (first + 1 == count) return;
    split_line(editor);
    first += 1;
  }
  std::string_view bytes = std::string_view(pieces[first]).substr(typed);
  if (first + 1 == count && bytes.empty()) return;
  record_change(editor, editor->row, editor->col,
                static_cast<std::int32_t>(count - first - 1));
  if (first + 1 == count)
    insert_bytes(editor, bytes);
  else
    insert_lines(editor, pieces + first, count - first, typed);
}
