// Test support: the model screen; see screen_model.h.
#include "screen_model.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <utility>

namespace test_screen {

namespace {

// One picture: the cells it fills, each cell's characters.
struct Picture {
  std::vector<std::wstring> cells;
  std::size_t bytes;
  bool tab = false;
  bool wide = false;  // a character two cells wide
};

Picture named(unsigned char c) {
  char name[8];
  if (c < 0x80)
    std::snprintf(name, sizeof name, "^%c", c == 0x7f ? '?' : c + '@');
  else
    std::snprintf(name, sizeof name, "<%02X>", c);
  Picture p{{}, 1};
  for (const char *n = name; *n != '\0'; ++n) p.cells.emplace_back(1, *n);
  return p;
}

// Format characters and zero-width code points that are no marks: shown
// by the value of their bytes, never combined. The same list as the
// editor's in layout.cpp, on purpose: the model is to follow the README's
// rule, not the editor's code, and the list is that rule.
bool never_drawn(wchar_t wc) {
  const std::pair<wchar_t, wchar_t> ranges[] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
      {0x8E2, 0x8E2},     {0x1160, 0x11FF},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
      {0xD7B0, 0xD7FF},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F}};
  for (auto [first, last] : ranges)
    if (wc >= first && wc <= last) return true;
  return false;
}

Picture picture_at(const std::string &line, std::size_t at, bool utf8,
                   int cols) {
  auto c = static_cast<unsigned char>(line[at]);
  bool plain = c >= 0x20 && c < 0x7f;
  if (c == '\t') return Picture{{}, 1, true};
  if (plain && !utf8) return Picture{{std::wstring(1, c)}, 1};
  if (!plain && (c < 0x80 || !utf8)) return named(c);
  std::mbstate_t state{};
  wchar_t wc = 0;
  std::size_t n = std::mbrtowc(&wc, line.data() + at, line.size() - at, &state);
  if (n == 0 || n > 4 || never_drawn(wc) || wcwidth(wc) <= 0 ||
      wcwidth(wc) > cols)
    return named(c);
  std::wstring chars(1, wc);
  int width = wcwidth(wc);
  std::size_t size = n;
  while (chars.size() < 5 && at + size < line.size()) {
    state = std::mbstate_t{};
    n = std::mbrtowc(&wc, line.data() + at + size, line.size() - at - size,
                     &state);
    if (n == 0 || n > 4 || wcwidth(wc) != 0 || never_drawn(wc)) break;
    chars += wc;
    size += n;
  }
  return Picture{
      std::vector<std::wstring>(static_cast<std::size_t>(width), chars), size,
      false, width == 2};
}

// Every line laid out from the top of the text, each row in full.
struct Layout {
  std::vector<std::vector<std::wstring>> rows;
  std::vector<int> first_row;  // of each line, the line past the end too
  Pos cursor;                  // counted from the text's first row
  // Where a wide character stands half in the indicator's last column.
  std::vector<int> wide_at_7;
};

Layout lay_out(const ModelInput &in) {
  Layout out;
  auto new_row = [&] {
    out.rows.emplace_back(static_cast<std::size_t>(in.cols), L" ");
  };
  auto put = [&](int row, int col, const std::wstring &chars) {
    out.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
        chars;
  };
  for (std::size_t i = 0; i <= in.lines.size(); ++i) {
    // The line past the end is laid out as an empty line, but not drawn.
    bool past_end = i == in.lines.size();
    const std::string line = past_end ? "" : in.lines[i];
    int row = static_cast<int>(out.rows.size());
    out.first_row.push_back(row);
    new_row();
    if (!past_end) {
      char number[16];
      std::snprintf(number, sizeof number, "%-5zu", i + 1);
      for (int c = 0; c < 5 && c < in.cols; ++c)
        put(row, c, std::wstring(1, c < 4 ? number[c] : ' '));
    }
    int col = 5;
    auto wrap = [&] {
      ++row;
      col = 0;
      new_row();
    };
    for (std::size_t at = 0; at < line.size();) {
      Picture p = picture_at(line, at, in.utf8, in.cols);
      if (col >= in.cols) wrap();
      int width = p.tab ? std::min(8 - col % 8, in.cols - col)
                        : static_cast<int>(p.cells.size());
      if (!p.tab && col + width > in.cols && col > 0) wrap();
      width = std::min(width, in.cols - col);
      if (i == in.row && at <= in.col && in.col < at + p.bytes)
        out.cursor = Pos{row, col};
      for (int k = 0; k < width && col + k < in.cols; ++k)
        put(row, col + k, p.tab ? L" " : p.cells[static_cast<std::size_t>(k)]);
      if (col == 7 && p.wide) out.wide_at_7.push_back(row);
      col += width;
      at += p.bytes;
    }
    if (col >= in.cols) wrap();
    if (i == in.row && in.col >= line.size()) out.cursor = Pos{row, col};
  }
  return out;
}

// The text row of the view's top, its line's rows cut to those it has.
int top_row(const Layout &layout, const ModelInput &in) {
  std::size_t line = std::min<std::size_t>(in.first_line, in.lines.size());
  int first = layout.first_row[line];
  int next = line + 1 < layout.first_row.size()
                 ? layout.first_row[line + 1]
                 : static_cast<int>(layout.rows.size());
  int spare = line == in.first_line ? static_cast<int>(in.spare) : 0;
  return first + std::min(spare, next - first - 1);
}

ViewTop top_at(const Layout &layout, int row) {
  std::size_t line =
      static_cast<std::size_t>(std::upper_bound(layout.first_row.begin(),
                                                layout.first_row.end(), row) -
                               layout.first_row.begin()) -
      1;
  return {static_cast<std::uint32_t>(line),
          static_cast<std::uint32_t>(row - layout.first_row[line])};
}

}  // namespace

ViewTop model_view_top(const ModelInput &in) {
  Layout layout = lay_out(in);
  int top = top_row(layout, in);
  int lowest = std::max(in.rows - 2, 0);
  if (layout.cursor.row < top) top = layout.cursor.row;
  if (layout.cursor.row > top + lowest) top = layout.cursor.row - lowest;
  return top_at(layout, top);
}

Snapshot model_screen(const ModelInput &in) {
  Layout layout = lay_out(in);
  const int top = top_row(layout, in);
  Grid grid(static_cast<std::size_t>(in.rows),
            std::vector<std::wstring>(static_cast<std::size_t>(in.cols), L" "));
  for (int r = 0; r < in.rows; ++r)
    if (top + r < static_cast<int>(layout.rows.size()))
      grid[static_cast<std::size_t>(r)] =
          layout.rows[static_cast<std::size_t>(top + r)];
  // The indicator covers the start of the bottom row; what shows of a wide
  // character half under it is blank.
  const int bottom = in.rows - 1;
  const std::string indicator = in.insert_mode ? "[Insert]" : "[Normal]";
  auto &last = grid[static_cast<std::size_t>(bottom)];
  for (int c = 0; c < 8 && c < in.cols; ++c)
    last[static_cast<std::size_t>(c)] =
        std::wstring(1, indicator[static_cast<std::size_t>(c)]);
  for (int row : layout.wide_at_7)
    if (row == top + bottom && in.cols > 8) last[8] = L" ";
  Pos cursor{layout.cursor.row - top, layout.cursor.col};
  if (cursor.row < 0 || cursor.row >= in.rows)
    cursor = Pos{bottom, std::min(8, in.cols - 1)};
  return Snapshot{grid, cursor};
}

}  // namespace test_screen
