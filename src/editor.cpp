// The text; see editor.h.
#include "editor.h"

#include <string_view>

namespace {

// The line count the data model names follows the store's, which every
// change of the line array keeps: set here, and only here.
void count_lines(Editor *editor) {
  editor->line_count = store_count(&editor->lines);
}

}  // namespace

Editor editor_from(DynStr text) {
  std::int32_t count = 0;
  DynStr *lines = str_lines(&text, &count);
  str_dealloc(&text);
  auto records = static_cast<std::uint32_t>(count);
  return editor_from_lines(block_adopting(lines, records), records);
}

Editor editor_from_lines(LineBlock block, std::uint32_t count) {
  Editor editor{};
  editor.lines = store_adopting(block, count);
  count_lines(&editor);
  return editor;
}

Editor new_editor() { return editor_from(str_new()); }

void release_editor(Editor *editor) {
  store_release(&editor->lines);
  *editor = Editor{};
}

void toggle_mode(Editor *editor) { editor->insert_mode = !editor->insert_mode; }

const DynStr *line_at(const Editor *editor, std::uint32_t row) {
  if (row >= editor->line_count) return nullptr;
  return store_line(&editor->lines, row);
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
  log.push_back({.line = line, .at = at, .lines_added = lines_added});
}

DynStr &line_record(Editor *editor, std::uint32_t row) {
  return *store_line(&editor->lines, row);
}

// An empty line after the last, the array grown to exactly the new count:
// for the line past the end, when a key makes it a line.
void add_empty_line(Editor *editor) {
  DynStr empty = str_new();
  *store_append(&editor->lines, 1) = empty;
  count_lines(editor);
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
  str_insert_bytes(&line_record(editor, editor->row), editor->col, bytes.data(),
                   bytes.size());
  editor->col += static_cast<std::uint32_t>(bytes.size());
}

// The pieces split the cursor line at the cursor: its head ends with the
// first piece, each piece between becomes a line, and the last piece
// begins its tail; the cursor goes to the end of the last piece. Key by
// key, every line that Enter makes or cuts ends at its exact size, and so
// do these. The longer half keeps the line's buffer, cut or grown to its
// size, and only the shorter is copied: Enter near either end of a long
// line copies little, and its tail moves at most once. Enter alone is two
// empty pieces. The first `typed` bytes of the first piece are in the line
// already.
void insert_lines(Editor *editor, const std::string *pieces, std::size_t count,
                  std::size_t typed) {
  auto added = static_cast<std::uint32_t>(count - 1);
  std::uint32_t row = editor->row;
  std::uint32_t col = editor->col;
  DynStr *made = store_insert(&editor->lines, row + 1, added);
  count_lines(editor);
  for (std::uint32_t k = 1; k < added; ++k) made[k - 1] = joined(pieces[k], {});
  DynStr &line = line_record(editor, row);
  const std::string_view first = std::string_view(pieces[0]).substr(typed);
  const std::string &last = pieces[count - 1];
  if (line.len - col > col) {
    DynStr head = joined(std::string_view(line.data, col), first);
    str_replace_head(&line, col, last.data(), last.size());
    made[added - 1] = line;
    line = head;
  } else {
    made[added - 1] =
        joined(last, std::string_view(line.data + col, line.len - col));
    auto head_size = static_cast<std::uint32_t>(col + first.size());
    str_resize_exact(&line, col, head_size);
    str_insert_bytes(&line, col, first.data(), first.size());
  }
  editor->row = row + added;
  editor->col = static_cast<std::uint32_t>(last.size());
}

// Appends the next line to the cursor line. The array keeps its size: the
// record vacated at the end gets an empty string of its own.
void join_next_line(Editor *editor) {
  std::uint32_t row = editor->row;
  DynStr &line = line_record(editor, row);
  DynStr &next = line_record(editor, row + 1);
  DynStr merged = str_merge(&line, &next);
  str_dealloc(&line);
  str_dealloc(&next);
  line = merged;
  store_remove(&editor->lines, row + 1);
  count_lines(editor);
}

}  // namespace

void type_byte(Editor *editor, char c) {
  if (editor->row == editor->line_count) add_empty_line(editor);
  record_change(editor, editor->row, editor->col, 0);
  str_insert(&line_record(editor, editor->row),
             static_cast<std::int32_t>(editor->col), c);
  step_cursor(editor, 1, 0);
}

bool delete_at_cursor(Editor *editor) {
  std::uint32_t length = line_length(editor, editor->row);
  if (editor->col < length) {
    record_change(editor, editor->row, editor->col, 0);
    str_remove(&line_record(editor, editor->row),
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
    add_empty_line(editor);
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
