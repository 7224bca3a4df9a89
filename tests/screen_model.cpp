// Test support: the model screen; see screen_model.h.
#include "screen_model.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>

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
  if (n == 0 || n > 4 || wcwidth(wc) <= 0 || wcwidth(wc) > cols)
    return named(c);
  std::wstring chars(1, wc);
  int width = wcwidth(wc);
  std::size_t size = n;
  while (chars.size() < 5 && at + size < line.size()) {
    state = std::mbstate_t{};
    n = std::mbrtowc(&wc, line.data() + at + size, line.size() - at - size,
                     &state);
    if (n == 0 || n > 4 || wcwidth(wc) != 0) break;
    chars += wc;
    size += n;
  }
  return Picture{
      std::vector<std::wstring>(static_cast<std::size_t>(width), chars), size,
      false, width == 2};
}

struct Grid2 {
  Grid cells;
  void put(int row, int col, const std::wstring &chars) {
    if (row >= 0 && row < static_cast<int>(cells.size()) && col >= 0 &&
        col < static_cast<int>(cells[0].size()))
      cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
          chars;
  }
};

}  // namespace

Snapshot model_screen(const ModelInput &in) {
  Grid2 grid{
      Grid(static_cast<std::size_t>(in.rows),
           std::vector<std::wstring>(static_cast<std::size_t>(in.cols), L" "))};
  const int bottom = in.rows - 1;
  std::optional<Pos> cursor;
  bool straddles_indicator = false;
  int top = 0;  // the screen row where the next line begins
  for (std::size_t i = 0; i <= in.lines.size() && top < in.rows; ++i) {
    // The line past the end is laid out as an empty line, but not drawn.
    bool past_end = i == in.lines.size();
    const std::string line = past_end ? "" : in.lines[i];
    int row = top;
    if (!past_end) {
      char number[16];
      std::snprintf(number, sizeof number, "%-5zu", i + 1);
      for (int c = 0; c < 5 && c < in.cols; ++c)
        grid.put(row, c, std::wstring(1, c < 4 ? number[c] : ' '));
    }
    int col = 5;
    for (std::size_t at = 0; at < line.size();) {
      Picture p = picture_at(line, at, in.utf8, in.cols);
      if (col >= in.cols) {
        ++row;
        col = 0;
      }
      int width = p.tab ? std::min(8 - col % 8, in.cols - col)
                        : static_cast<int>(p.cells.size());
      if (!p.tab && col + width > in.cols && col > 0) {
        ++row;
        col = 0;
      }
      width = std::min(width, in.cols - col);
      if (i == in.row && at <= in.col && in.col < at + p.bytes)
        cursor = Pos{row, col};
      for (int k = 0; k < width; ++k)
        grid.put(row, col + k,
                 p.tab ? L" " : p.cells[static_cast<std::size_t>(k)]);
      if (row == bottom && col == 7 && p.wide) straddles_indicator = true;
      col += width;
      at += p.bytes;
    }
    Pos end = col >= in.cols ? Pos{row + 1, 0} : Pos{row, col};
    if (i == in.row && in.col >= line.size()) cursor = end;
    top = end.row + 1;
  }
  // The indicator covers the start of the bottom row; what shows of a wide
  // character half under it is blank.
  const std::string indicator = in.insert_mode ? "[Insert]" : "[Normal]";
  for (int c = 0; c < 8 && c < in.cols; ++c)
    grid.put(bottom, c,
             std::wstring(1, indicator[static_cast<std::size_t>(c)]));
  if (straddles_indicator) grid.put(bottom, 8, L" ");
  if (!cursor || cursor->row >= in.rows)
    cursor = Pos{bottom, std::min(8, in.cols - 1)};
  return Snapshot{grid.cells, *cursor};
}

}  // namespace test_screen
