// The text and the view: what the frame shows, how the cursor moves, and
// how edits change the lines, their storage and the frame. Every case also
// checks that the frame is what a fresh view of the text draws, and that
// both match the layout rules worked out apart.
#include "editor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "commands.h"
#include "editor_check.h"
#include "frame_screen.h"
#include "key_notation.h"
#include "keys.h"
#include "layout.h"
#include "screen_model.h"
#include "view.h"

namespace {

using test_screen::difference;
using test_screen::editor_over;
using test_screen::lines_of;
using Lines = std::vector<std::string>;
using Rows = std::vector<std::string>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

std::string repeat(const std::string &keys, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += keys;
  return out;
}

// An editor and a view of it, released when the test ends.
struct EditorTest : testing::Test {
  Editor editor{};
  View view{};
  void open(const std::string &text, int rows = 24, int cols = 80,
            bool utf8 = true) {
    editor = editor_over(text);
    view = test_screen::view_over(editor, rows, cols, utf8);
  }
  void TearDown() override { release_editor(&editor); }
  void put_cursor(std::uint32_t row, std::uint32_t col) {
    editor.row = row;
    editor.col = col;
    move_cursor_on_screen(&editor, &view, col, row);
  }
  void press(const std::string &keys) {
    test_screen::press(&editor, &view, keys);
  }
  Pos cursor() const { return test_screen::cursor(view); }
  std::string row_text(int row) const {
    return test_screen::row_text(view, row);
  }
  int height() const { return static_cast<int>(view.rows); }
  // The screen takes a new size, as the key loop takes a resize.
  void resize(int rows, int cols) {
    view_resize(&view, {static_cast<std::uint32_t>(rows),
                        static_cast<std::uint32_t>(cols)});
    follow_cursor(&editor, &view);
    refresh_buffer(&editor, &view);
  }
  Pos text_cursor() const {
    return {static_cast<int>(editor.row), static_cast<int>(editor.col)};
  }
  // The screen rows from the top, the bottom row, and every other row
  // blank.
  void expect_screen(const Rows &top, const std::string &bottom) {
    for (int r = 0; r < height() - 1; ++r) {
      std::string expected =
          static_cast<std::size_t>(r) < top.size() ? top[r] : "";
      EXPECT_EQ(row_text(r), expected) << "screen row " << r;
    }
    EXPECT_EQ(row_text(height() - 1), bottom) << "the bottom row";
  }
  // The frame, cursor included, is what a fresh view of the text draws,
  // and that is what the layout rules say.
  void expect_true_screen() {
    EXPECT_EQ(test_screen::true_screen_difference(editor, view), "");
  }
  test_screen::ModelInput model_input() const {
    return test_screen::model_input(editor, view);
  }
  test_screen::ViewTop view_top() const {
    return {editor.first_line, editor.spare};
  }
};

TEST_F(EditorTest, EmptyTextShowsOnlyTheIndicator) {
  open("");
  EXPECT_EQ(editor.line_count, 0u);
  EXPECT_EQ(text_cursor(), (Pos{0, 0}));
  EXPECT_FALSE(editor.insert_mode);
  EXPECT_EQ(cursor(), (Pos{0, 5}));
  expect_screen({}, "[Normal]");

  Editor fresh = new_editor();
  EXPECT_EQ(fresh.line_count, 0u);
  View fresh_view = test_screen::view_over(fresh, 24, 80);
  EXPECT_EQ(test_screen::cursor(fresh_view), (Pos{0, 5}));
  release_editor(&fresh);
}

TEST_F(EditorTest, LinesStandBehindTheGutter) {
  open("int main() {\n\n  return 0;\n}\n");
  EXPECT_EQ(lines_of(editor), (Lines{"int main() {", "  return 0;", "}"}));
  expect_screen({"1    int main() {", "2      return 0;", "3    }"},
                "[Normal]");
  EXPECT_EQ(cursor(), (Pos{0, 5}));
  EXPECT_EQ(editor.first_line, 0u);
  EXPECT_EQ(editor.spare, 0u);
  expect_true_screen();
}

TEST_F(EditorTest, LongLineNumbersAreCutToFourColumns) {
  std::string text;
  for (int i = 1; i <= 10000; ++i) text += "l" + std::to_string(i) + "\n";
  open(text, 10002, 20);
  EXPECT_EQ(row_text(6), "7    l7");
  EXPECT_EQ(row_text(9998), "9999 l9999");
  EXPECT_EQ(row_text(9999), "1000 l10000");
}

TEST_F(EditorTest, IndicatorCoversTheBottomLineOfAFullScreen) {
  open("line1\nline2\nline3\nline4\nline5\nline6\nline7\n", 5, 40);
  expect_screen({"1    line1", "2    line2", "3    line3", "4    line4"},
                "[Normal]e5");
  expect_true_screen();
}

TEST_F(EditorTest, SwitchModeDrawsTheNewIndicator) {
  open("abc\ndef\n");
  put_cursor(1, 2);
  for (bool insert : {true, false}) {
    switch_mode(&editor, &view);
    refresh_buffer(&editor, &view);
    EXPECT_EQ(editor.insert_mode, insert);
    expect_screen({"1    abc", "2    def"}, insert ? "[Insert]" : "[Normal]");
    EXPECT_EQ(cursor(), (Pos{1, 7}));
  }
}

TEST_F(EditorTest, LinePastTheEndGetsItsGutterFromNewline) {
  open("a\nb\nc\n");
  put_cursor(3, 0);
  EXPECT_EQ(cursor(), (Pos{3, 5}));
  EXPECT_EQ(row_text(3), "");
  newline(&editor, &view);
  EXPECT_EQ(row_text(3), "4");
  EXPECT_EQ(cursor(), (Pos{3, 5}));
}

// How bytes are shown, and where the cursor stands on each: on the first
// cell of its byte's picture, or of the character the byte is part of.
struct PictureCase {
  const char *name;
  std::string line;
  bool utf8 = true;
  std::string shown;
  // The screen column of the cursor at each byte, and at the line's end.
  std::vector<int> columns;
};

void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.name; }

struct PictureTest : EditorTest, testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, CursorStandsOnItsByte) {
  const PictureCase &c = GetParam();
  // Typed rather than loaded: loading never gives a zero byte.
  open("", 6, 40, c.utf8);
  std::string keys = "i";
  for (char byte : c.line) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>",
                  static_cast<unsigned char>(byte));
    keys += name;
  }
  press(keys);
  EXPECT_EQ(row_text(0), "1    " + c.shown);
  ASSERT_EQ(c.columns.size(), c.line.size() + 1);
  for (std::uint32_t col = 0; col <= c.line.size(); ++col) {
    put_cursor(0, col);
    EXPECT_EQ(cursor(), (Pos{0, c.columns[col]})) << "byte " << col;
  }
  expect_true_screen();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Bytes, PictureTest, testing::Values(
    PictureCase{.name = "ascii", .line = "ab", .shown = "ab",
                .columns = {5, 6, 7}},
    PictureCase{.name = "tab_to_the_next_stop", .line = "a\tb",
                .shown = "a  b", .columns = {5, 6, 8, 9}},
    PictureCase{.name = "control_bytes_by_caret", .line = "a\x03\x7f" "b",
                .shown = "a^C^?b", .columns = {5, 6, 8, 10, 11}},
    PictureCase{.name = "zero_byte_hides_nothing",
                .line = std::string("a\0b", 3), .shown = "a^@b",
                .columns = {5, 6, 8, 9}},
    PictureCase{.name = "utf8_characters", .line = "\xC3\xA9" "x",
                .shown = "\xC3\xA9" "x", .columns = {5, 5, 6, 7}},
    PictureCase{.name = "wide_character_takes_two_cells",
                .line = "\xE4\xB8\xAD" "x", .shown = "\xE4\xB8\xAD" "x",
                .columns = {5, 5, 5, 7, 8}},
    PictureCase{.name = "emoji", .line = "\xF0\x9F\x98\x80" "x",
                .shown = "\xF0\x9F\x98\x80" "x",
                .columns = {5, 5, 5, 5, 7, 8}},
    PictureCase{.name = "mark_combines_with_its_letter",
                .line = "e\xCC\x81" "x", .shown = "e\xCC\x81" "x",
                .columns = {5, 5, 5, 6, 7}},
    PictureCase{.name = "invalid_byte_by_value", .line = "a\xE9" "b",
                .shown = "a<E9>b", .columns = {5, 6, 10, 11}},
    PictureCase{.name = "cut_character_by_value", .line = "\xE4\xB8" "x",
                .shown = "<E4><B8>x", .columns = {5, 9, 13, 14}},
    PictureCase{.name = "high_bytes_outside_utf8", .line = "\xC3\xA9",
                .utf8 = false, .shown = "<C3><A9>", .columns = {5, 9, 13}}
), [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Format characters, such as those that reorder text on a terminal that
// honours them, and other zero-width code points that are no marks never
// reach the terminal as themselves: first in a line or after a letter,
// each is shown by the values of its bytes. A real mark still combines.
TEST_F(EditorTest, FormatCharactersAreShownByValue) {
  const wchar_t hidden[] = {0x202A, 0x202E, 0x2066, 0x2069,  0x200B,
                            0x200F, 0x061C, 0x2060, 0x2064,  0xFEFF,
                            0xFFF9, 0xFFFB, 0x00AD, 0xE0001, 0x1160};
  for (wchar_t wc : hidden) {
    const auto c = static_cast<std::uint32_t>(wc);
    std::string character;
    if (c < 0x800) {
      character = {static_cast<char>(0xC0 | c >> 6),
                   static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      character = {static_cast<char>(0xE0 | c >> 12),
                   static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                   static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      character = {static_cast<char>(0xF0 | c >> 18),
                   static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                   static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                   static_cast<char>(0x80 | (c & 0x3F))};
    }
    std::string names;
    for (char byte : character) {
      char name[8];
      std::snprintf(name, sizeof name, "<%02X>",
                    static_cast<unsigned char>(byte));
      names += name;
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", c);
    SCOPED_TRACE(code);
    open(character + "x\na" + character + "b\n", 6, 60);
    EXPECT_EQ(row_text(0), "1    " + names + "x") << "first in a line";
    EXPECT_EQ(row_text(1), "2    a" + names + "b") << "after a letter";
    expect_true_screen();
    release_editor(&editor);
  }
  open(
      "a\xCC\x81"
      "b\n",
      6, 60);
  EXPECT_EQ(row_text(0),
            "1    a\xCC\x81"
            "b");
}

// Pictures at the edges of the layout rules, each held to a fresh redraw
// and to the rules worked out apart, with the cursor on rows 0 to h - 2.
struct OddCase {
  const char *name;
  std::string text;
  int rows, cols;
  std::string keys;  // pressed in Insert mode
  int check_row;     // a row whose text is known, or -1
  std::string row_text;
};

void PrintTo(const OddCase &c, std::ostream *os) { *os << c.name; }

struct OddPictureTest : EditorTest, testing::WithParamInterface<OddCase> {};

TEST_P(OddPictureTest, FollowsTheRules) {
  const OddCase &c = GetParam();
  open(c.text, c.rows, c.cols);
  press("i" + c.keys);
  if (c.check_row >= 0) {
    EXPECT_EQ(row_text(c.check_row), c.row_text)
        << "screen row " << c.check_row;
  }
  EXPECT_LE(cursor().row, std::max(c.rows - 2, 0));
  expect_true_screen();
}

const std::string four_a = "a\nb\nc\nd\n";
const std::string acute = "\xCC\x81";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Edges, OddPictureTest, testing::Values(
    OddCase{"wide_character_half_under_the_indicator",
            four_a + "ab\xE4\xB8\xAD" "cd\n", 5, 20, "", 4,
            "[Insert] cd"},
    OddCase{"four_byte_character_loses_its_last_byte_at_the_row_end",
            std::string(14, 'a') + "\xF0\x9F\x98\x80" "bb\n", 6, 20,
            repeat("<Right>", 17) + "<Del>", 1, "<F0><9F><98>bb"},
    OddCase{"one_column_screen", "ab\n\xE4\xB8\xAD\ncd\n", 3, 1,
            "<Down><Right><Down><Left>", -1, ""},
    OddCase{"two_column_screen", "ab\n\xE4\xB8\xAD\ncd\n", 3, 2,
            "<Down><Right><Down>x", -1, ""},
    OddCase{"one_by_one_screen", "ab\ncd\n", 1, 1, "<Down>x<Right>", -1, ""},
    OddCase{"wide_character_on_a_one_column_screen", "\xE4\xB8\xAD\n", 4, 1,
            "<Right>", -1, ""},
    OddCase{"mark_after_a_tab", "\t" + acute + "x\n", 4, 30, "", -1, ""},
    OddCase{"mark_after_a_control_byte", "\x03" + acute + "x\n", 4, 30, "",
            0, "1    ^C<CC><81>x"},
    OddCase{"mark_after_a_space_and_after_a_wide_character",
            " " + acute + "\xE4\xB8\xAD" + acute + "\n", 4, 30, "", -1, ""},
    OddCase{"mark_first_in_a_line", acute + "x\n", 4, 30, "", 0,
            "1    <CC><81>x"},
    OddCase{"more_marks_than_are_drawn", "e" + acute + acute + acute + acute +
            acute + "x\n", 4, 30, "", 0,
            "1    e" + acute + acute + acute + acute + "<CC><81>x"}
), [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(EditorTest, LongLinesWrapAndPushTheLinesBelowDown) {
  open(std::string(30, 'a') + "\nhello\n", 6, 20);
  expect_screen(
      {"1    " + std::string(15, 'a'), std::string(15, 'a'), "2    hello"},
      "[Normal]");
  press("i<Down>X");
  EXPECT_EQ(lines_of(editor)[1], "Xhello");
  EXPECT_EQ(cursor(), (Pos{2, 6}));
  expect_true_screen();
}

TEST_F(EditorTest, TypingPastTheRightEdgeWraps) {
  open("abc\nnext\n", 6, 12);
  press("i<Right><Right><Right>defghij");
  expect_screen({"1    abcdefg", "hij", "2    next"}, "[Insert]");
  EXPECT_EQ(cursor(), (Pos{1, 3}));
  press("<BS><BS><BS>");
  expect_screen({"1    abcdefg", "", "2    next"}, "[Insert]");
  EXPECT_EQ(cursor(), (Pos{1, 0}));
  press("<BS>");
  expect_screen({"1    abcdef", "2    next"}, "[Insert]");
  expect_true_screen();
}

// A run of text holds printable ASCII alone, wherever in the line any
// other byte stands: runs are taken several bytes at a time.
TEST(LayoutTest, TextRunsHoldOnlyPrintableBytes) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::uint32_t at = 0; at < 20; ++at) {
      std::string bytes(24, 'a');
      bytes[at] = static_cast<char>(byte);
      DynStr line{static_cast<std::uint32_t>(bytes.size()),
                  static_cast<std::uint32_t>(bytes.size()), bytes.data()};
      for (bool utf8 : {true, false}) {
        LineWalk walk = walk_line(&line, Layout{80, utf8});
        Glyph glyph;
        std::uint32_t shown = 0;
        while (next_glyph(&walk, &glyph)) {
          shown += glyph.size;
          if (glyph.kind != GlyphKind::text) continue;
          for (std::uint32_t i = glyph.start; i < glyph.start + glyph.size; ++i)
            ASSERT_TRUE(bytes[i] >= 0x20 && bytes[i] < 0x7f)
                << "byte " << byte << " at " << at << " in a text run"
                << (utf8 ? " (UTF-8)" : " (C locale)");
        }
        EXPECT_EQ(shown, bytes.size()) << "byte " << byte << " at " << at;
      }
    }
  }
}

// A line that wraps from row h - 2 onto the bottom row: an edit moves its
// text across both, and the indicator stays whole.
TEST_F(EditorTest, EditsOnTheBottomRowKeepTheIndicatorWhole) {
  open("a\nb\nc\nzyxwvutsrqponmlkjihgfedcba0123\n", 5, 20);
  press("i<Down><Down><Down><Right><Right>Q<Del>");
  EXPECT_EQ(lines_of(editor)[3], "zyQwvutsrqponmlkjihgfedcba0123");
  expect_screen({"1    a", "2    b", "3    c", "4    zyQwvutsrqponml"},
                "[Insert]cba0123");
  EXPECT_EQ(cursor(), (Pos{3, 8}));
  EXPECT_EQ(view_top(), (test_screen::ViewTop{0, 0}));
  expect_true_screen();
}

// How the view follows the cursor: each case starts at the top of its
// text, in Insert mode, presses its keys, and ends with the view's top
// (a line, and how many of its rows lie above the screen), the screen's
// rows from the top and the cursor.
struct ViewCase {
  const char *name;
  std::string text;
  int rows, cols;
  std::string keys;
  test_screen::ViewTop top;
  Rows screen;  // every row above the bottom one
  std::string bottom;
  Pos cursor;
};

void PrintTo(const ViewCase &c, std::ostream *os) { *os << c.name; }

struct ViewTest : EditorTest, testing::WithParamInterface<ViewCase> {};

TEST_P(ViewTest, FollowsTheCursor) {
  const ViewCase &c = GetParam();
  open(c.text, c.rows, c.cols);
  press("i" + c.keys);
  EXPECT_EQ(view_top(), c.top);
  expect_screen(c.screen, c.bottom);
  EXPECT_EQ(cursor(), c.cursor);
  expect_true_screen();
}

const std::string seven_lines = "l1\nl2\nl3\nl4\nl5\nl6\nl7\n";
// One line of 100 characters: on a 20-column screen, a first row of 15
// and five more rows of 20 and 5.
const std::string tall_line = std::string(15, 'a') + std::string(20, 'b') +
                              std::string(20, 'c') + std::string(20, 'd') +
                              std::string(20, 'e') + std::string(5, 'f') +
                              "\nnext\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scrolling, ViewTest, testing::Values(
    ViewCase{"down_to_row_h_minus_2_does_not_scroll", seven_lines, 5, 20,
             "<Down><Down><Down>", {0, 0},
             {"1    l1", "2    l2", "3    l3", "4    l4"}, "[Insert]",
             {3, 5}},
    ViewCase{"down_past_row_h_minus_2_scrolls_one_line", seven_lines, 5, 20,
             "<Down><Down><Down><Down>", {1, 0},
             {"2    l2", "3    l3", "4    l4", "5    l5"}, "[Insert]",
             {3, 5}},
    ViewCase{"down_to_the_line_past_the_end", seven_lines, 5, 20,
             "<Down><Down><Down><Down><Down><Down><Down>", {4, 0},
             {"5    l5", "6    l6", "7    l7", ""}, "[Insert]", {3, 5}},
    ViewCase{"up_at_row_0_scrolls_one_line", seven_lines, 5, 20,
             "<Down><Down><Down><Down><Down><Down><Up><Up><Up><Up>", {2, 0},
             {"3    l3", "4    l4", "5    l5", "6    l6"}, "[Insert]", {0, 5}},
    ViewCase{"left_at_column_0_of_the_top_row_shows_the_line_above",
             seven_lines, 5, 20, "<Down><Down><Down><Down><Up><Up><Up><Left>",
             {0, 0}, {"1    l1", "2    l2", "3    l3", "4    l4"},
             "[Insert]", {0, 7}},
    ViewCase{"enter_on_row_h_minus_2_scrolls_one_line", seven_lines, 5, 20,
             "<Down><Down><Down><Enter>", {1, 0},
             {"2    l2", "3    l3", "4", "5    l4"}, "[Insert]",
             {3, 5}},
    ViewCase{"join_with_the_line_above_the_top_shows_it", seven_lines, 5, 20,
             "<Down><Down><Down><Down><Up><Up><Up><BS>", {0, 0},
             {"1    l1l2", "2    l3", "3    l4", "4    l5"}, "[Insert]",
             {0, 7}},
    ViewCase{"a_tall_line_is_entered_row_by_row", tall_line, 4, 20,
             repeat("<Right>", 56), {0, 1},
             {std::string(20, 'b'), std::string(20, 'c'),
              std::string(20, 'd')}, "[Insert]eeeeeeeeeeee", {2, 1}},
    ViewCase{"a_cursor_deep_in_a_tall_line_is_shown", tall_line, 4, 20,
             "<Down><Left>", {0, 4},
             {std::string(20, 'e'), "fffff", "2    next"}, "[Insert]",
             {1, 5}},
    ViewCase{"a_continuation_row_at_the_top_starts_at_column_0", tall_line, 4,
             20, "<Down><Left>" + repeat("<Left>", 26), {0, 3},
             {std::string(20, 'd'), std::string(20, 'e'), "fffff"},
             "[Insert]t", {0, 19}},
    ViewCase{"escape_redraws_the_view_where_it_stands", seven_lines, 5, 20,
             "<Down><Down><Down><Down><Down><Esc>", {2, 0},
             {"3    l3", "4    l4", "5    l5", "6    l6"}, "[Normal]",
             {3, 5}},
    ViewCase{"on_one_row_the_cursor_stands_on_row_0", seven_lines, 1, 20,
             "<Down><Down><Right>", {2, 0}, {}, "[Insert]", {0, 6}}
), [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Positions are (row, col) in a text of lines of lengths 6, 2 and 6.
struct MoveCase {
  Pos start;
  std::string keys;
  Pos end;
};

void PrintTo(const MoveCase &c, std::ostream *os) {
  *os << "from " << c.start << " by " << c.keys;
}

struct MoveTest : EditorTest, testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, FollowsTheWrapRules) {
  const MoveCase &c = GetParam();
  open("abcdef\ngh\nijklmn\n");
  press("i");
  put_cursor(static_cast<std::uint32_t>(c.start.row),
             static_cast<std::uint32_t>(c.start.col));
  press(c.keys);
  EXPECT_EQ(text_cursor(), c.end);
  EXPECT_EQ(cursor(), (Pos{c.end.row, c.end.col + 5}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Steps, MoveTest, testing::Values(
    MoveCase{{0, 4}, "<Up>", {0, 4}},
    MoveCase{{0, 4}, "<Down>", {1, 2}},
    MoveCase{{0, 4}, "<Down><Down>", {2, 2}},
    MoveCase{{0, 6}, "<Right>", {1, 0}},
    MoveCase{{1, 0}, "<Left>", {0, 6}},
    MoveCase{{0, 3}, "<Left>", {0, 2}},
    MoveCase{{0, 0}, "<Left>", {0, 0}},
    MoveCase{{2, 3}, "<Down>", {3, 0}},
    MoveCase{{2, 6}, "<Right>", {3, 0}},
    MoveCase{{3, 0}, "<Down>", {3, 0}},
    MoveCase{{3, 0}, "<Right>", {3, 0}},
    MoveCase{{3, 0}, "<Left>", {2, 6}},
    MoveCase{{3, 0}, "<Up>", {2, 0}}
), [](const auto &info) {
  const MoveCase &c = info.param;
  std::string name = "from_" + std::to_string(c.start.row) + "_" +
                     std::to_string(c.start.col) + "_by";
  for (char k : c.keys)
    if (std::isalpha(static_cast<unsigned char>(k))) name += k;
  return name;
});
// clang-format on

// Steps that no key makes: longer ones, and both directions at once.
TEST_F(EditorTest, LongerStepsStopAtTheNeighbouringLine) {
  struct Step {
    Pos start;
    std::int32_t dx, dy;
    Pos end;
  };
  const Step steps[] = {
      {{0, 4}, 5, 0, {1, 0}},
      {{1, 1}, -5, 0, {0, 6}},
      {{0, 4}, 1, 1, {1, 2}},
      {{0, 4}, 1, -1, {0, 5}},
  };
  open("abcdef\ngh\nijklmn\n");
  for (const Step &step : steps) {
    SCOPED_TRACE(testing::Message() << "from " << step.start << " by ("
                                    << step.dx << ", " << step.dy << ")");
    put_cursor(static_cast<std::uint32_t>(step.start.row),
               static_cast<std::uint32_t>(step.start.col));
    move_cursor(&editor, &view, step.dx, step.dy);
    EXPECT_EQ(text_cursor(), step.end);
  }
}

TEST_F(EditorTest, MovementOnEmptyTextAndOverEmptyLines) {
  open("");
  press("i");
  for (const char *key : {"<Up>", "<Down>", "<Left>", "<Right>"}) {
    press(key);
    EXPECT_EQ(text_cursor(), (Pos{0, 0})) << key;
    EXPECT_EQ(cursor(), (Pos{0, 5})) << key;
  }
  release_editor(&editor);
  // An empty line only arises from editing: split "ab" at its end.
  editor = editor_over("ab\ncd\n");
  press("i<Right><Right><Enter><Down><Left>");
  EXPECT_EQ(text_cursor(), (Pos{1, 0}));
}

// One edit: the text, where the cursor starts, the keys (in Insert mode),
// then the lines and the cursor that follow.
struct EditCase {
  const char *name;
  std::string text;
  Pos start;
  std::string keys;
  Lines lines;
  Pos end;
};

void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

struct EditTest : EditorTest, testing::WithParamInterface<EditCase> {};

TEST_P(EditTest, ChangesLinesCursorAndScreen) {
  const EditCase &c = GetParam();
  open(c.text);
  press("i");
  put_cursor(static_cast<std::uint32_t>(c.start.row),
             static_cast<std::uint32_t>(c.start.col));
  press(c.keys);
  EXPECT_EQ(lines_of(editor), c.lines);
  EXPECT_EQ(text_cursor(), c.end);
  expect_true_screen();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Edits, EditTest, testing::Values(
    EditCase{"type_inside_a_line", "abc\n", {0, 1}, "x", {"axbc"}, {0, 2}},
    EditCase{"type_at_the_end", "abc\n", {0, 3}, "x", {"abcx"}, {0, 4}},
    EditCase{"type_past_the_end", "ab\n", {1, 0}, "x", {"ab", "x"}, {1, 1}},
    EditCase{"type_into_nothing", "", {0, 0}, "x", {"x"}, {0, 1}},
    EditCase{"type_a_high_byte", "ab\n", {0, 1}, "<0xE9>", {"a\xE9" "b"},
             {0, 2}},
    EditCase{"type_a_zero_byte", "ab\n", {0, 1}, "<C-@>",
             {std::string("a\0b", 3)}, {0, 2}},
    EditCase{"delete_inside", "abc\n", {0, 1}, "<Del>", {"ac"}, {0, 1}},
    EditCase{"delete_joins", "ab\ncd\n", {0, 2}, "<Del>", {"abcd"}, {0, 2}},
    EditCase{"delete_empty_line", "ab\ncd\n", {0, 2}, "<Enter><Del>",
             {"ab", "cd"}, {1, 0}},
    EditCase{"delete_at_the_last_end", "ab\n", {0, 2}, "<Del>", {"ab"},
             {0, 2}},
    EditCase{"delete_past_the_end", "ab\n", {1, 0}, "<Del>", {"ab"}, {1, 0}},
    EditCase{"delete_nothing", "", {0, 0}, "<Del>", {}, {0, 0}},
    EditCase{"enter_inside", "abcd\n", {0, 2}, "<Enter>", {"ab", "cd"},
             {1, 0}},
    EditCase{"enter_at_column_0", "ab\ncd\n", {1, 0}, "<Enter>",
             {"ab", "", "cd"}, {2, 0}},
    EditCase{"enter_at_the_end", "ab\ncd\n", {0, 2}, "<Enter>",
             {"ab", "", "cd"}, {1, 0}},
    EditCase{"enter_past_the_end", "ab\n", {1, 0}, "<Enter>", {"ab", ""},
             {2, 0}},
    EditCase{"enter_into_nothing", "", {0, 0}, "<Enter>", {""}, {1, 0}},
    EditCase{"backspace_inside", "abc\n", {0, 2}, "<BS>", {"ac"}, {0, 1}},
    EditCase{"backspace_joins_lines", "ab\ncd\nef\n", {2, 0}, "<BS>",
             {"ab", "cdef"}, {1, 2}},
    EditCase{"backspace_past_the_end", "ab\ncd\n", {2, 0}, "<BS>",
             {"ab", "cd"}, {1, 2}},
    EditCase{"backspace_at_the_start", "ab\n", {0, 0}, "<BS>", {"b"},
             {0, 0}},
    EditCase{"backspace_empty_first_line", "ab\n", {0, 0},
             "<Enter><Left><Left><BS>", {"ab"}, {0, 0}},
    EditCase{"backspace_lone_empty_line", "", {0, 0}, "<Enter><Left><BS>",
             {""}, {0, 0}},
    EditCase{"backspace_nothing", "", {0, 0}, "<BS>", {}, {0, 0}}
), [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(EditorTest, HighBytesAreStoredWithoutAttributeBits) {
  open("ab\n", 24, 80, false);
  press("i<Right><0xE9>");
  EXPECT_EQ(lines_of(editor), (Lines{"a\xE9"
                                     "b"}));
  EXPECT_EQ(row_text(0), "1    a<E9>b");
  EXPECT_EQ(cursor(), (Pos{0, 10}));
  expect_true_screen();
}

TEST_F(EditorTest, TypedCharacterShowsOnceItsLastByteArrives) {
  open("ab\n");
  press("i<Right><0xC3>");
  EXPECT_EQ(row_text(0), "1    a<C3>b");
  EXPECT_EQ(cursor(), (Pos{0, 10}));
  press("<0xA9>");
  EXPECT_EQ(row_text(0),
            "1    a\xC3\xA9"
            "b");
  EXPECT_EQ(cursor(), (Pos{0, 7}));
  EXPECT_EQ(text_cursor(), (Pos{0, 3}));
  expect_true_screen();
}

// On a 20-column screen a row holds 15 cells of text. A character in the
// last cell that comes apart leaves its bytes' names on the next row, and
// the names of bytes there come together into a character on the row
// above, while the line keeps its height: the row above must be redrawn.
TEST_F(EditorTest, CharacterAtTheRowEndMovesBetweenRows) {
  const std::string row_of_a(14, 'a');
  struct Case {
    const char *name;
    std::string text;
    Pos start;
    std::string keys;
    std::string first_row;
  };
  const Case cases[] = {
      {"comes_apart",
       row_of_a + "\xE2\x82\xAC"
                  "bbbb\n",
       {0, 15},
       "<Del>",
       "1    " + row_of_a},
      {"comes_together",
       row_of_a + "\xE2\x82"
                  "bbbb\n",
       {0, 16},
       "<0xAC>",
       "1    " + row_of_a + "\xE2\x82\xAC"},
      {"mark_joins",
       row_of_a + "e\xCC"
                  "bbbb\n",
       {0, 16},
       "<0x81>",
       "1    " + row_of_a + "e\xCC\x81"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    open(c.text, 6, 20);
    press("i");
    put_cursor(static_cast<std::uint32_t>(c.start.row),
               static_cast<std::uint32_t>(c.start.col));
    press(c.keys);
    EXPECT_EQ(row_text(0), c.first_row);
    expect_true_screen();
    release_editor(&editor);
  }
}

// Lines long enough that the view remembers where their rows begin (a
// mark every 4 KiB): after each edit above, in or between them, the
// cursor stands on the cell its byte is drawn on, and the frame is the
// one a fresh view draws. The view looks at the text several times after
// each edit first: it takes each edit into what it remembers once, and
// an edit taken twice would move what it remembers of the lines below.
TEST_F(EditorTest, LongLinesAfterEditsAreDrawnAsAfresh) {
  // Their rows begin at other bytes, so that the marks of one would put
  // the other's bytes on the wrong cells.
  const std::string long_a = std::string(4999, 'a') + "A";
  std::string long_b;
  while (long_b.size() < 5000)
    long_b +=
        "b\t\xE4\xB8\xAD"
        "bb";
  open("above\n\xC3\xA9x\n" + long_a + "\n" + long_b + "\nlast\n", 12, 40);
  press("i");
  auto look_often = [this] {
    for (int k = 0; k < 3; ++k) {
      follow_cursor(&editor, &view);
      view_is_full(&editor, &view, false);
      move_cursor_on_screen(&editor, &view, editor.col, editor.row);
    }
    refresh_buffer(&editor, &view);
  };
  struct Step {
    const char *what;
    Pos from;  // where the cursor is put first, or (-1, -1)
    std::string keys;
  };
  const Step steps[] = {
      {"Enter above the two long lines", {0, 2}, "<Enter>"},
      {"down onto the first long line", {-1, -1}, "<Down><Down>"},
      {"down onto the second", {-1, -1}, "<Down>"},
      {"down past them", {-1, -1}, "<Down>"},
      {"Enter inside a character above them", {2, 1}, "<Enter>"},
      {"down onto the first long line again", {-1, -1}, "<Down><Down>"},
      {"Delete at its end joins the second", {4, 5000}, "<Del>"},
      {"the end of the joined line", {-1, -1}, "<Left><Right><Right>"},
      {"the line after the join", {-1, -1}, "<Down>"},
      {"back up into the joined line", {-1, -1}, "<Up>"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    if (step.from.row >= 0)
      put_cursor(static_cast<std::uint32_t>(step.from.row),
                 static_cast<std::uint32_t>(step.from.col));
    for (const std::string &key : key_names(step.keys)) {
      handle_key(&editor, &view, key_code(key));
      look_often();
      expect_true_screen();
    }
  }
  EXPECT_EQ(lines_of(editor),
            (Lines{"ab", "ove", "\xC3", "\xA9x", long_a + long_b, "last"}));
  EXPECT_GT(view.cache.probe.resumed, 0u) << "the marks were never used";
  EXPECT_EQ(view.probe.changes_taken, change_count(&editor))
      << "edits taken other than once each";
  EXPECT_EQ(view.probe.relaid, 0u);
}

// Keys that come in one read leave the text, the view and the frame where
// the same keys typed one at a time leave them: among them runs of typing
// applied as one edit, which must stop where the view would follow the
// cursor otherwise than it does key by key.
TEST_F(EditorTest, ABatchLeavesTheViewWhereKeyByKeyDoes) {
  struct Case {
    const char *name;
    std::string text;
    int rows, cols;
    std::string to_start;  // keys pressed first, one by one
    std::vector<int> batch;
  };
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"Enter Enter Up Up on the lowest row",
       ten,
       6,
       20,
       "i<Down><Down><Down><Down>",
       {key_enter, key_enter, key_up, key_up}},
      {"an Enter between the two bytes of a character",
       "ab\ncd\n",
       6,
       20,
       "i<Right>",
       {0xC3, key_enter, 0xA9}},
      {"a character of two bytes typed at the lowest row's right edge",
       ten + std::string(14, 'w') + "\n",
       6,
       20,
       "i<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>" +
           std::string(14, 'w'),
       {0xC2, 0xBF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test_screen::TwoWays both =
        test_screen::two_ways_over(c.text, c.rows, c.cols);
    test_screen::on_both(&both, [&](Editor *e, View *v) {
      test_screen::press(e, v, c.to_start);
    });
    EXPECT_EQ(test_screen::type_batch(&both, c.batch), "");
    EXPECT_EQ(
        test_screen::true_screen_difference(both.batched, both.batched_view),
        "");
    test_screen::release_two_ways(&both);
  }
}

// One step of a worked sequence: the lines, the number of records and the
// cursor.
struct SequenceStep {
  std::string keys;
  Lines lines;
  std::uint32_t records;
  Pos end;
};

void run_sequence(EditorTest &t, const std::string &text, Pos start,
                  const std::vector<SequenceStep> &steps) {
  t.open(text);
  t.press("i");
  t.put_cursor(static_cast<std::uint32_t>(start.row),
               static_cast<std::uint32_t>(start.col));
  for (const SequenceStep &step : steps) {
    SCOPED_TRACE("after " + step.keys);
    t.press(step.keys);
    EXPECT_EQ(lines_of(t.editor), step.lines);
    EXPECT_EQ(t.editor.line_count, step.lines.size());
    // Room left for typed lines aside.
    EXPECT_EQ(store_records(&t.editor.lines), step.records);
    for (const DynStr &vacated : store_vacated(&t.editor.lines)) {
      EXPECT_EQ(vacated.len, 0u);
      EXPECT_NE(vacated.data, nullptr);
    }
    EXPECT_EQ(t.text_cursor(), step.end);
    t.expect_true_screen();
  }
}

TEST_F(EditorTest, SplitAndJoinKeepVacatedRecords) {
  run_sequence(*this, "abcd\nef\n", {0, 2},
               {
                   {"<Enter>", {"ab", "cd", "ef"}, 3, {1, 0}},
                   {"<BS>", {"abcd", "ef"}, 3, {0, 2}},
                   {"<Del>", {"abd", "ef"}, 3, {0, 2}},
                   {"<Enter>", {"ab", "d", "ef"}, 3, {1, 0}},
               });
}

TEST_F(EditorTest, TypingIntoAnEmptyText) {
  run_sequence(*this, "", {0, 0},
               {
                   {"x", {"x"}, 1, {0, 1}},
                   {"<Enter>", {"x", ""}, 2, {1, 0}},
                   {"y", {"x", "y"}, 2, {1, 1}},
                   {"<Right>", {"x", "y"}, 2, {2, 0}},
                   {"<Enter>", {"x", "y", ""}, 3, {3, 0}},
               });
}

TEST_F(EditorTest, AddedLineCutsOffVacatedRecords) {
  run_sequence(*this, "a\nb\nc\n", {0, 1},
               {
                   {"<Del>", {"ab", "c"}, 3, {0, 1}},
                   {"<Right>", {"ab", "c"}, 3, {0, 2}},
                   {"<Del>", {"abc"}, 3, {0, 2}},
                   {"<Right>", {"abc"}, 3, {0, 3}},
                   {"<Enter>", {"abc", ""}, 2, {1, 0}},
               });
}

// A paste arrives as a block of keys, and a run of typed keys and Enters
// in it is applied as one edit. After every block the text, the cursor,
// the line array, the view's top and the screen must be exactly what the
// same keys give one by one, wherever the run starts: inside a line, at
// its ends, on the line past the end, after joins left vacated records,
// before the inner bytes of a character or a lone mark, at a row's end on
// a narrow screen; and whatever bytes are typed: pieces of characters,
// marks, wide characters.
TEST_F(EditorTest, TypingARunEqualsTypingKeyByKey) {
  struct Case {
    const char *name;
    std::string text;
    int rows, cols;
  };
  const Case cases[] = {
      {"long_and_short_lines",
       "first line\nsecond\n" + std::string(70, 'l') + "\nfourth\nfifth\n", 6,
       20},
      {"inner_bytes_and_marks_after_the_cursor",
       "first\nA\x9F\x98\x80\n\xCC\x81x\xE4\xB8\xADy\n"
       "\xB8\xAD\t\xF0\x9F\x98\x80z\n",
       3, 10},
  };
  const std::vector<int> typed = {
      'a',  'x',  ' ',  '\t',      0xE4,      0xB8, 0xAD, 0xF0,     0x9F, 0x98,
      0x80, 0xCC, 0x81, key_enter, key_enter, 0xE9, 0xFF, key_home, 3};
  const std::vector<int> other = {
      key_left,      key_right,  key_up,     key_down,
      key_backspace, key_delete, key_escape, 'i'};
  for (const Case &c : cases) {
    for (std::uint32_t seed = 1; seed <= 40 && !HasFailure(); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      test_screen::TwoWays both =
          test_screen::two_ways_over(c.text, c.rows, c.cols);
      test_screen::on_both(
          &both, [](Editor *e, View *v) { test_screen::press(e, v, "i"); });
      for (int b = 0; b < 40 && !HasFailure(); ++b) {
        std::vector<int> block;
        for (int k = static_cast<int>(random() % 12); k >= 0; --k)
          block.push_back(random() % 3 == 0 ? other[random() % other.size()]
                                            : typed[random() % typed.size()]);
        EXPECT_EQ(test_screen::type_batch(&both, block), "") << "block " << b;
      }
      test_screen::release_two_ways(&both);
    }
  }
}

// Enter keeps the line's buffer for its longer half and copies only the
// shorter: near the start of a long line, the tail stays where it is and
// moves at most once, whatever the pieces typed before it; near its end,
// the head stays. Every line is of its exact size, and holds its bytes.
// The buffer is seen to stay where it shrinks, as the C library's
// allocator shrinks a block in place; the sanitizer's moves every block.
TEST_F(EditorTest, EnterKeepsTheLongerHalfInItsBuffer) {
  const std::string line = "0123456789" + std::string(90, 'x');
  struct Case {
    const char *name;
    std::uint32_t col;
    std::string keys;
    Lines lines;
    std::uint32_t kept;  // the line that keeps the buffer
  };
  const Case cases[] = {
      {"Enter at the start", 0, "<Enter>", {"", line}, 1},
      {"Enter near the start", 3, "<Enter>", {"012", line.substr(3)}, 1},
      {"a paste near the start",
       3,
       "ab<Enter>c<Enter>de",
       {"012ab", "c", "de" + line.substr(3)},
       2},
      {"a paste shortening the head",
       3,
       "<Enter>d",
       {"012", "d" + line.substr(3)},
       1},
      {"Enter near the end", 97, "<Enter>", {line.substr(0, 97), "xxx"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    open(line + "\nafter\n");
    const char *buffer = line_at(&editor, 0)->data;
    put_cursor(0, c.col);
    press("i" + c.keys);
    Lines want = c.lines;
    want.push_back("after");
    EXPECT_EQ(lines_of(editor), want);
    if (!sanitized) {
      EXPECT_EQ(line_at(&editor, c.kept)->data, buffer)
          << "line " << c.kept << " is not in the line's own buffer";
    }
    for (std::uint32_t row = 0; row < editor.line_count; ++row)
      EXPECT_EQ(line_at(&editor, row)->len, line_at(&editor, row)->capacity)
          << "line " << row << " is not of its exact size";
    release_editor(&editor);
  }
}

// A paste comes in many blocks of input. The lines after it move once, for
// the first block, which leaves room for more, as a lone Enter does not;
// the later blocks fill that room, which stays until the array must change
// elsewhere. The text is that of the paste at every step.
TEST_F(EditorTest, APasteInBlocksMovesTheLinesAfterItOnce) {
  open("one\ntwo\nthree\n");
  press("i<Down><Enter>");
  EXPECT_EQ(store_room(&editor.lines), 0u) << "room left after a lone Enter";
  release_editor(&editor);
  Lines want;
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    want.push_back("line " + std::to_string(i));
    text += want.back() + "\n";
  }
  open(text);
  press("i");
  put_cursor(1, 0);
  KeyTrace trace = no_trace;
  for (int block = 0; block < 20 && !HasFailure(); ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    std::vector<int> keys;
    for (int k = 0; k < 10; ++k) {
      std::string line = "pasted " + std::to_string(block * 10 + k);
      want.insert(want.begin() + 1 + block * 10 + k, line);
      keys.insert(keys.end(), line.begin(), line.end());
      keys.push_back(key_enter);
    }
    handle_keys(&editor, &view, keys.data(), keys.size(), &trace);
    refresh_buffer(&editor, &view);
    EXPECT_EQ(editor.lines.moves, 1u)
        << "how often the lines after the paste moved";
    EXPECT_GT(store_room(&editor.lines), 0u) << "no room left for more";
    EXPECT_EQ(lines_of(editor), want);
    EXPECT_EQ(text_cursor(), (Pos{1 + (block + 1) * 10, 0}));
  }
  expect_true_screen();
  // Escape leaves the room where it is, for more typing there.
  press("<Esc>");
  EXPECT_EQ(editor.lines.moves, 1u) << "Escape moved the lines";
  EXPECT_EQ(lines_of(editor), want);
  expect_true_screen();
  // A join gives it back: the array holds the lines, and the one record the
  // join vacated.
  press("i");
  put_cursor(0, static_cast<std::uint32_t>(want[0].size()));
  press("<Del>");
  want[0] += want[1];
  want.erase(want.begin() + 1);
  EXPECT_EQ(store_room(&editor.lines), 0u);
  EXPECT_EQ(store_records(&editor.lines), editor.line_count + 1);
  EXPECT_EQ(lines_of(editor), want);
  expect_true_screen();
}

// Backspace is one key: the view follows the cursor once, after the step
// left and the delete. Here the step alone would show the row above: on a
// 20-column screen the cursor stands at the start of line 1's second row,
// on the view's top row, after a euro sign in the last cell of the row
// above. The step puts it on the sign; the delete takes the sign's last
// byte, and its first two, named, no longer fit there: the cursor comes
// back to the second row, where the view never had to leave.
TEST_F(EditorTest, BackspaceLetsTheViewFollowOnce) {
  open(std::string(14, 'a') +
           "\xE2\x82\xAC"
           "bbbb\n",
       4, 20);
  press("i");
  put_cursor(0, 17);
  editor.first_line = 0;
  editor.spare = 1;
  press("<BS>");
  EXPECT_EQ(lines_of(editor), (Lines{std::string(14, 'a') + "\xE2\x82"
                                                            "bbbb"}));
  EXPECT_EQ(text_cursor(), (Pos{0, 16}));
  EXPECT_EQ(view_top(), (test_screen::ViewTop{0, 1}))
      << "the view followed the step inside the key";
  expect_true_screen();
}

// The run that brought the rule above: on a 10-column screen, "x" typed
// before the inner bytes of a character pushes them onto the next row and
// the view follows; the lead byte typed after it brings them back up.
TEST_F(EditorTest, ARunStopsBeforeTheInnerBytesOfACharacter) {
  open("first\nA\x9F\x98\x80\n", 3, 10);
  press("i<Down><Right>");
  EXPECT_FALSE(joins_a_run(&editor, &view, 'x'));
  const int keys[] = {'x', 0xF0};
  KeyTrace trace = no_trace;
  handle_keys(&editor, &view, keys, 2, &trace);
  EXPECT_EQ(view_top(), (test_screen::ViewTop{1, 0}))
      << "line 2 is on the top row, as typing key by key leaves it";
}

// Keys that act as one batch, as a read of the terminal brings them.
void press_as_one_batch(Editor *editor, View *view,
                        const std::vector<int> &keys) {
  KeyTrace untraced = no_trace;
  handle_keys(editor, view, keys.data(), keys.size(), &untraced);
  refresh_buffer(editor, view);
}

std::vector<int> codes_of_text(const std::string &text) {
  std::vector<int> codes;
  for (char c : text)
    codes.push_back(c == '\n' ? static_cast<int>(key_enter)
                              : static_cast<unsigned char>(c));
  return codes;
}

// Two Enters, each of which gets exactly its room, then a paste of 200
// lines that needs more than is left: every line after the paste is kept,
// in order, and none turns empty.
TEST_F(EditorTest, APasteThatNeedsMoreRoomKeepsTheLinesAfterIt) {
  Lines want;
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    want.push_back("line " + std::to_string(i));
    text += want.back() + "\n";
  }
  open(text);
  press("i");
  put_cursor(10, 0);
  press_as_one_batch(&editor, &view, {key_enter});
  press_as_one_batch(&editor, &view, {key_enter});
  std::string paste;
  Lines pasted;
  for (int i = 0; i < 200; ++i) {
    pasted.push_back("pasted " + std::to_string(i));
    paste += pasted.back() + "\n";
  }
  press_as_one_batch(&editor, &view, codes_of_text(paste));
  want.insert(want.begin() + 10, {"", ""});
  want.insert(want.begin() + 12, pasted.begin(), pasted.end());
  EXPECT_EQ(lines_of(editor), want);
  EXPECT_EQ(text_cursor(), (Pos{212, 0}));
  expect_true_screen();
}

// Long lines whose rows the view has learnt, moved or split by an edit:
// the view lays them out where they now stand, and the cursor stands on
// the row its byte is drawn on.
TEST_F(EditorTest, EditsBesideLearntLongLinesKeepTheCursorOnItsRow) {
  // Laid out otherwise: marks of one would not fit the other.
  const std::string first(40'000, 'a'), second = repeat("b\t", 20'000);
  auto jump = [this](std::uint32_t row, std::uint32_t col) {
    put_cursor(row, col);
    follow_cursor(&editor, &view);
    refresh_buffer(&editor, &view);
  };
  {
    SCOPED_TRACE("an Enter inside a long line, before another");
    open("top\n" + first + "\n" + second + "\n", 60, 250);
    press("i");
    jump(2, 20'000);  // the second line's rows are learnt first
    jump(1, 20'000);
    for (const char *key : {"<Enter>", "<Down>", "<Down>", "<Down>"}) {
      SCOPED_TRACE(std::string("after ") + key);
      press(key);
      expect_true_screen();
    }
    release_editor(&editor);
  }
  {
    SCOPED_TRACE("a run with an Enter above two long lines");
    open("x\n" + first + "\n" + second + "\n", 60, 250);
    press("i");
    jump(2, 10);
    jump(1, 10);
    jump(0, 1);
    press_as_one_batch(&editor, &view, {'y', key_enter});
    EXPECT_EQ(text_cursor(), (Pos{1, 0}));
    expect_true_screen();
    // Into the long lines, each now a line further on.
    for (std::uint32_t line : {2u, 3u}) {
      SCOPED_TRACE("into line " + std::to_string(line));
      jump(line, 20'000);
      expect_true_screen();
    }
  }
}

// A character of two bytes that comes in one read, typed at the right
// edge of the lowest row the cursor may stand on, scrolls the view as it
// does typed a byte at a time: on a row it fills, and on a row with room
// for the character but not for its first byte shown alone (<C2>, four
// cells), where that byte alone wraps and scrolls, and its last (0xBF,
// the last of the continuation bytes) then draws the two as one cell.
TEST_F(EditorTest, ACharacterInOneReadAtTheRightEdgeScrollsAsKeyByKey) {
  for (std::uint32_t length : {15u, 13u}) {
    SCOPED_TRACE(std::to_string(length) + " bytes before it");
    std::string text;
    for (int i = 0; i < 10; ++i)
      text +=
          (i == 3 ? std::string(length, 'x') : "line " + std::to_string(i)) +
          "\n";
    test_screen::TwoWays both = test_screen::two_ways_over(text, 5, 20);
    test_screen::on_both(&both, [length](Editor *e, View *v) {
      test_screen::press(e, v, "i");
      e->row = 3;
      e->col = length;
      move_cursor_on_screen(e, v, e->col, e->row);
    });
    EXPECT_EQ(test_screen::type_batch(&both, {0xC2, 0xBF}), "");
    EXPECT_NE(both.alone.first_line + both.alone.spare, 0u) << "no scroll";
    EXPECT_EQ(
        test_screen::true_screen_difference(both.batched, both.batched_view),
        "");
    test_screen::release_two_ways(&both);
  }
}

// The first lines of a text still loading fill the screen, or not: when
// they do, their frame is the frame of the whole text, so the first
// screen may be shown from them.
TEST(FirstScreenTest, IsFullOnlyWhenItsLinesFillTheScreen) {
  struct Case {
    const char *name;
    std::string first;  // the lines loaded so far
    bool full;
  };
  const Case cases[] = {
      {"a line a row", "a\nb\nc\nd\n", true},
      {"a line wraps onto the last rows", "a\n" + std::string(20, 'w') + "\n",
       true},
      {"one row short", "a\nb\nc\n", false},
      {"a wrapped line ends a row short", "a\n" + std::string(10, 'w') + "\n",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Editor first = editor_over(c.first);
    View view = new_view(&first, {4, 10}, true);
    EXPECT_EQ(view_is_full(&first, &view, false), c.full);
    Editor whole = editor_over(c.first + "later\nlines\n");
    View whole_view = test_screen::view_over(whole, 4, 10);
    refresh_buffer(&first, &view);
    EXPECT_EQ(test_screen::difference(test_screen::snapshot(view),
                                      test_screen::snapshot(whole_view))
                  .empty(),
              c.full);
    release_editor(&first);
    release_editor(&whole);
  }
}

// Random keys on texts taller and wider than the screen, a line taller
// than the screen among them, on screens of several sizes, some keys
// being resizes: after every key the screen must be what a fresh full
// redraw of the same view shows, the cursor where the layout rules put it,
// on rows 0 to h - 2, and the view's top where the least move from the
// previous top puts it. Half the runs keep layout marks every 16 bytes, so
// that the walks resume from them all the time.
TEST_F(EditorTest, RandomKeysKeepTheScreenTrue) {
  std::string text =
      "int main(int argc, char **argv) { return argc > 1 ? run(argv) : 0; }\n"
      "\tindented\twith tabs\n"
      "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 e\xCC\x81 "
      "\xE9 bad\n"
      "short\n" +
      std::string(130, 'w') + "\nend\n";
  for (int i = 0; i < 12; ++i) text += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 30; ++i) text += "tall\xE4\xB8\xAD\t" + std::to_string(i);
  text += "\nlast\n";
  const std::vector<std::string> keys = {
      "<Left>",  "<Right>", "<Up>",         "<Down>", "<Del>",  "<BS>",
      "<Enter>", "<Tab>",   "<C-c>",        "<0xE9>", "<0xC3>", "<0xA9>",
      "<0xE4>",  "<0xB8>",  "<0xAD>",       "<C-@>",  "a",      "Z",
      " ",       "<lt>",    "\xE4\xB8\xAD", "<Down>", "<Down>", "<Up>",
      "<Right>", "<Left>"};
  struct Size {
    int rows, cols;
  };
  const Size sizes[] = {{8, 20}, {5, 13}, {12, 41}, {2, 30}, {1, 9}};
  for (std::size_t first = 0; first < 3; ++first) {
    for (bool utf8 : {true, false}) {
      for (std::uint32_t spacing : {default_mark_spacing, 16u}) {
        std::uint32_t seed = 20261223u +
                             static_cast<std::uint32_t>(first * 4 + utf8 * 2) +
                             spacing;
        SCOPED_TRACE(testing::Message()
                     << "first size " << sizes[first].rows << "x"
                     << sizes[first].cols << (utf8 ? " UTF-8" : " C")
                     << ", marks every " << spacing << " bytes, seed " << seed);
        if (HasFailure()) return;
        open(text, sizes[first].rows, sizes[first].cols, utf8);
        view.cache.spacing = spacing;
        press("i");
        std::mt19937 random(seed);
        std::string typed;
        std::vector<std::string> queue;
        for (int i = 0; i < 700 && !HasFailure(); ++i) {
          test_screen::ModelInput before = model_input();
          // One key at a time: a character of several bytes is several.
          if (queue.empty()) queue = key_names(keys[random() % keys.size()]);
          std::string key = queue.front();
          queue.erase(queue.begin());
          if (random() % 40 == 0) {
            // A resize: curses has the new size when the key arrives.
            const Size &size = sizes[random() % std::size(sizes)];
            key = "(resize to " + std::to_string(size.rows) + "x" +
                  std::to_string(size.cols) + ")";
            resize(size.rows, size.cols);
          } else {
            press(key);
          }
          typed += key;
          SCOPED_TRACE("keys so far: " + typed.substr(typed.size() > 200
                                                          ? typed.size() - 200
                                                          : 0));
          expect_true_screen();
          test_screen::ModelInput moved = model_input();
          moved.first_line = before.first_line;
          moved.spare = before.spare;
          EXPECT_EQ(view_top(), test_screen::model_view_top(moved))
              << "the view's top did not move the least";
          EXPECT_LE(cursor().row, std::max(height() - 2, 0))
              << "the cursor is off rows 0 to h - 2";
        }
        if (spacing == 16u) {
          EXPECT_GT(view.cache.probe.resumed, 0u)
              << "no walk resumed from a mark";
        }
        release_editor(&editor);
      }
    }
  }
}

}  // namespace
