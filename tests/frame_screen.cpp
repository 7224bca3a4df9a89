// Test support: the screen as tests see it; see frame_screen.h.
#include "frame_screen.h"

#include <climits>
#include <clocale>
#include <cwchar>
#include <sstream>
#include <stdexcept>

#include "key_notation.h"
#include "keys.h"

namespace test_screen {

namespace {

// Conversion follows the current LC_CTYPE locale, which editor_over sets. A character that locale
// cannot encode is left out of the result.
std::string utf8_of(const std::wstring &text) {
  std::string out;
  std::mbstate_t state{};
  for (wchar_t wc : text) {
    char bytes[MB_LEN_MAX];
    std::size_t n = std::wcrtomb(bytes, wc, &state);
    if (n != static_cast<std::size_t>(-1)) out.append(bytes, n);
  }
  return out;
}

// The cells of one frame row, from the bytes that draw it.
void put_row(const std::string &bytes, std::vector<std::wstring> *cells) {
  // `last` and `last_width` remember where the latest character stands, so that a combining mark
  // after it can find its cells.
  std::size_t col = 0, last = 0, last_width = 1;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < bytes.size();) {
    wchar_t wc = 0;
    std::size_t used =
        std::mbrtowc(&wc, bytes.data() + at, bytes.size() - at, &state);
    // mbrtowc gives 0 for a NUL and huge values, (size_t)-1 or -2, for invalid or cut-off bytes,
    // so these two tests catch them all. The row's remaining cells keep their blanks.
    if (used == 0 || used > bytes.size() - at) {
      cells->at(col) = L"(bad byte)";
      return;
    }
    at += used;
    int width = wcwidth(wc);
    // The mark goes into both cells of a wide character, which keeps the two equal.
    if (width == 0 && col > 0) {  // a mark, on the character before it
      for (std::size_t k = 0; k < last_width; ++k) cells->at(last + k) += wc;
      continue;
    }
    // Control characters have width -1 and a mark in column 0 has nothing to join; each takes one
    // cell.
    width = std::max(width, 1);
    // A wide character fills both its cells: at column 3 it is stored in 3 and 4, and `col` moves
    // to 5. Drawing past the frame's width makes at() throw.
    for (int k = 0; k < width; ++k)
      cells->at(col + static_cast<std::size_t>(k)) = std::wstring(1, wc);
    last = col;
    last_width = static_cast<std::size_t>(width);
    col += last_width;
  }
}

}  // namespace

Snapshot frame_snapshot(const Frame &frame) {
  Snapshot snap{
      Grid(frame.rows.size(), std::vector<std::wstring>(frame.cols, L" ")),
      {static_cast<int>(frame.cursor_row), static_cast<int>(frame.cursor_col)}};
  for (std::size_t r = 0; r < frame.rows.size(); ++r)
    put_row(frame.rows[r].bytes, &snap.cells[r]);
  return snap;
}

Snapshot snapshot(const View &view) { return frame_snapshot(view.frame); }

// Only the size and the UTF-8 setting come from `view`, so what it drew before cannot affect the
// result.
Snapshot fresh_redraw(const Editor &editor, const View &view) {
  View fresh = new_view(&editor, view_size(&view), view.layout.utf8);
  refresh_buffer(&editor, &fresh);
  return snapshot(fresh);
}

std::string text_of(const std::vector<std::wstring> &row) {
  std::wstring text;
  for (std::size_t c = 0; c < row.size(); ++c) {
    text += row[c].empty() ? L" " : row[c];
    // The second cell of a wide character repeats the first, so it is skipped or the character
    // would appear twice.
    if (!row[c].empty() && wcwidth(row[c][0]) == 2) ++c;
  }
  // In a blank row the search gives npos, and adding 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(L' ') + 1);
  return utf8_of(text);
}

// An empty string means no difference was found. Otherwise only the first one is told, cells
// before sizes and cursor.
std::string difference(const Snapshot &got, const Snapshot &want) {
  std::ostringstream out;
  for (std::size_t r = 0; r < got.cells.size() && r < want.cells.size(); ++r) {
    for (std::size_t c = 0; c < got.cells[r].size(); ++c) {
      if (c < want.cells[r].size() && got.cells[r][c] == want.cells[r][c])
        continue;
      out << "cells differ at " << Pos{static_cast<int>(r), static_cast<int>(c)}
          << ":\n  got  \"" << text_of(got.cells[r]) << "\"\n  want \""
          << text_of(want.cells[r]) << "\"\n";
      return out.str();
    }
  }
  if (got.cells.size() != want.cells.size()) return "the screens' sizes differ";
  if (got.cursor != want.cursor)
    out << "the cursor stands at " << got.cursor << ", not at " << want.cursor;
  return out.str();
}

std::string row_text(const View &view, int row) {
  return text_of(snapshot(view).cells.at(static_cast<std::size_t>(row)));
}

Pos cursor(const View &view) {
  return {static_cast<int>(view.frame.cursor_row),
          static_cast<int>(view.frame.cursor_col)};
}

void press(Editor *editor, View *view, const std::string &keys) {
  for (const std::string &name : key_names(keys))
    handle_key(editor, view, key_code(name));
  refresh_buffer(editor, view);
}

// The locale is set for the whole process and must come before any snapshot with non-ASCII text,
// since decoding and wcwidth depend on it.
Editor editor_over(const std::string &text) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
    throw std::runtime_error("no C.UTF-8 locale");
  // In one insert: byte by byte, each byte grows the string by one.
  DynStr bytes = str_new();
  str_insert_bytes(&bytes, 0, text.data(), text.size());
  return editor_from(bytes);
}

View view_over(const Editor &editor, int rows, int cols, bool utf8) {
  View view = new_view(
      &editor,
      {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols)},
      utf8);
  refresh_buffer(&editor, &view);
  return view;
}

// Each line is copied by its length, so NUL bytes survive and the result does not depend on the
// editor's later changes.
std::vector<std::string> lines_of(const Editor &editor) {
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < editor.line_count; ++i) {
    const DynStr *line = line_at(&editor, i);
    lines.emplace_back(line->data, line->len);
  }
  return lines;
}

}  // namespace test_screen
