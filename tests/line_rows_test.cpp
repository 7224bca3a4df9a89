// The remembered layout of long lines against fresh walks: marks are left
// on lines before, at and after an edit, lines come (Enter, a paste of
// several) or go (a join), and every cell and row count asked of the cache
// afterwards must be what walking the line from its start gives. Each line
// is laid out unlike the others, so a mark kept for the wrong line gives
// wrong cells.
#include "line_rows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "dynstr.h"
#include "layout.h"
#include "screen_pos.h"

namespace {

constexpr Layout layout{20, true};
constexpr std::uint32_t unlimited = ~0u;

// Lines longer than the spacing of the marks, each of another shape.
std::vector<std::string> shaped_lines() {
  auto times = [](const std::string &piece, int n) {
    std::string line;
    for (int i = 0; i < n; ++i) line += piece;
    return line;
  };
  return {times("a", 300),
          times("\xE4\xB8\xAD", 100),
          times("ab\t", 90),
          times("\xC3\xA9x", 120),
          times("<>", 150),
          times("\xE2\x82\xAC"
                "yz",
                70),
          times("q\xCC\x81", 110),
          times("\xF0\x9F\x98\x80", 60)};
}

struct Text {
  std::vector<std::string> lines;
  std::vector<DynStr> strings;
  RowCache cache;

  explicit Text(std::vector<std::string> text) : lines(std::move(text)) {
    cache.spacing = 16;
    rows_use_layout(&cache, layout);
    remake();
  }
  ~Text() {
    str_dealloc_each(strings.data(),
                     static_cast<std::uint32_t>(strings.size()));
  }
  void remake() {
    str_dealloc_each(strings.data(),
                     static_cast<std::uint32_t>(strings.size()));
    strings.clear();
    for (const std::string &line : lines) {
      DynStr s = str_with_capacity(static_cast<std::int32_t>(line.size()));
      str_insert_bytes(&s, 0, line.data(), line.size());
      strings.push_back(s);
    }
  }
  // Walks line i to its end through the cache, which leaves marks.
  void mark(std::uint32_t i) {
    cached_cell_of_byte(&cache, &strings[i], i, strings[i].len);
  }
  // Every cache answer on every line is a fresh walk's. Each line is asked
  // of the cache as the edit left it: a walk of another line first could
  // push out the entry whose fault it should show. Gives how many walks
  // resumed from a mark.
  std::uint64_t expect_true(const std::string &after) {
    std::uint64_t resumed = 0;
    for (std::uint32_t i = 0; i < strings.size(); ++i) {
      RowCache asked = cache;
      const DynStr *line = &strings[i];
      EXPECT_EQ(cached_rows_of(&asked, line, i, unlimited),
                rows_of(line, layout, unlimited))
          << "rows of line " << i << " after " << after;
      asked = cache;
      for (std::uint32_t at = 0; at <= line->len; at += 7) {
        Cell got = cached_cell_of_byte(&asked, line, i, at);
        Cell want = cell_of_byte(line, at, layout, unlimited);
        EXPECT_EQ((Pos{static_cast<int>(got.row), static_cast<int>(got.col)}),
                  (Pos{static_cast<int>(want.row), static_cast<int>(want.col)}))
            << "byte " << at << " of line " << i << " after " << after;
        if (got.row != want.row || got.col != want.col) break;
      }
      resumed += asked.probe.resumed - cache.probe.resumed;
    }
    return resumed;
  }
};

struct Edit {
  const char *name;
  std::uint32_t line;        // where the edit is
  std::int32_t lines_added;  // -1: the next line joined onto this one
};

class LineRowsTest : public testing::TestWithParam<Edit> {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }
};

TEST_P(LineRowsTest, MarksFollowTheirLines) {
  const Edit &edit = GetParam();
  Text text(shaped_lines());
  // Marks on the line before the edit, the line itself and two after. The
  // line after it, which a join removes, is marked last, which puts its
  // entry first among the cache's (free entries are taken from the end),
  // ahead of the entry that the next line takes its number over with: a
  // lookup meets it if it is kept.
  for (std::uint32_t i :
       {edit.line + 2, edit.line - 1, edit.line, edit.line + 1})
    text.mark(i);
  std::vector<std::string> &lines = text.lines;
  const std::uint32_t at = 40;  // the byte of the line where the edit is
  if (edit.lines_added > 0) {
    // Enter, or a paste of several lines, at that byte.
    std::string tail = lines[edit.line].substr(at);
    lines[edit.line].resize(at);
    std::vector<std::string> added;
    for (std::int32_t k = 1; k < edit.lines_added; ++k)
      added.push_back(std::string(30 + k, 'p'));
    added.push_back(tail);
    lines.insert(lines.begin() + edit.line + 1, added.begin(), added.end());
    text.remake();
    rows_line_changed(&text.cache, edit.line, at);
    rows_lines_inserted(&text.cache, edit.line,
                        static_cast<std::uint32_t>(edit.lines_added));
  } else {
    std::uint32_t end = static_cast<std::uint32_t>(lines[edit.line].size());
    lines[edit.line] += lines[edit.line + 1];
    lines.erase(lines.begin() + edit.line + 1);
    text.remake();
    rows_line_removed(&text.cache, edit.line + 1);
    rows_line_changed(&text.cache, edit.line, end);
  }
  EXPECT_GT(text.expect_true(edit.name), 0u)
      << "no walk resumed from a mark: the marks were never used";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Edits, LineRowsTest, testing::Values(
    Edit{"enter", 2, 1},
    Edit{"a_paste_of_three_lines", 2, 3},
    Edit{"enter_on_a_later_line", 3, 1},
    Edit{"a_join", 2, -1},
    Edit{"a_join_on_a_later_line", 4, -1}
), [](const auto &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
