// The editor core against a real curses window: what the screen shows, how
// the cursor moves, and how edits change the lines, their storage and the
// screen.
#include "editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curses_screen.h"

namespace {

using test_screen::cell;
using test_screen::cursor;
using test_screen::editor_over;
using test_screen::lines_of;

using test_screen::row_text;
using Lines = std::vector<std::string>;

// An editor on a fresh screen, released when the test ends.
struct EditorTest : testing::Test {
  Editor editor{};
  void open(const std::string &text, int rows = 24, int cols = 80) {
    test_screen::use_screen(rows, cols);
    editor = editor_over(text);
  }
  void TearDown() override { release_editor(&editor); }
  void put_cursor(std::uint32_t row, std::uint32_t col) {
    editor.row = row;
    editor.col = col;
    move_cursor_on_screen(&editor, col, row);
  }
  Pos screen_pos() const {
    return {static_cast<int>(editor.row), static_cast<int>(editor.col) + 5};
  }
  // Each line as the screen shows it: the gutter, then the text.
  void expect_screen_shows_lines() {
    int height = getmaxy(stdscr);
    for (int r = 0; r < height - 1; ++r) {
      SCOPED_TRACE("screen row " + std::to_string(r));
      if (static_cast<std::uint32_t>(r) < editor.line_count) {
        std::string number = std::to_string(r + 1);
        number.resize(5, ' ');
        std::string text = editor.lines[r].data;
        std::string expected = number + text;
        expected.erase(expected.find_last_not_of(' ') + 1);
        EXPECT_EQ(row_text(r), expected);
      } else {
        EXPECT_EQ(row_text(r), "");
      }
    }
    EXPECT_EQ(row_text(height - 1).substr(0, 8),
              editor.insert_mode ? "[Insert]" : "[Normal]");
  }
};

TEST_F(EditorTest, EmptyTextShowsOnlyTheIndicator) {
  open("");
  EXPECT_EQ(editor.line_count, 0u);
  EXPECT_EQ(editor.row, 0u);
  EXPECT_EQ(editor.col, 0u);
  EXPECT_FALSE(editor.insert_mode);
  EXPECT_EQ(cursor(), (Pos{0, 5}));
  for (int r = 0; r < 23; ++r) EXPECT_EQ(row_text(r), "");
  EXPECT_EQ(row_text(23), "[Normal]");

  Editor fresh = new_editor();
  EXPECT_EQ(fresh.line_count, 0u);
  EXPECT_EQ(cursor(), (Pos{0, 5}));
  release_editor(&fresh);
}

TEST_F(EditorTest, LinesStandBehindTheGutter) {
  open("int main() {\n\n  return 0;\n}\n");
  EXPECT_EQ(lines_of(editor), (Lines{"int main() {", "  return 0;", "}"}));
  EXPECT_EQ(row_text(0), "1    int main() {");
  EXPECT_EQ(row_text(1), "2      return 0;");
  EXPECT_EQ(row_text(2), "3    }");
  for (int r = 3; r < 23; ++r) EXPECT_EQ(row_text(r), "");
  EXPECT_EQ(row_text(23), "[Normal]");
  EXPECT_EQ(cursor(), (Pos{0, 5}));
  EXPECT_EQ(editor.first_line, 0u);
  EXPECT_EQ(editor.spare, 0u);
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
  EXPECT_EQ(row_text(3), "4    line4");
  EXPECT_EQ(row_text(4), "[Normal]e5");
  // A cursor below the screen cannot be placed: it stays after the indicator.
  put_cursor(6, 0);
  refresh_buffer(&editor);
  EXPECT_EQ(cursor(), (Pos{4, 8}));
}

TEST_F(EditorTest, SwitchModeRedrawsWithTheNewIndicator) {
  open("abc\ndef\n");
  put_cursor(1, 2);
  for (bool insert : {true, false}) {
    clearok(stdscr, FALSE);
    switch_mode(&editor);
    EXPECT_EQ(editor.insert_mode, insert);
    EXPECT_TRUE(is_cleared(stdscr));
    EXPECT_EQ(row_text(23), insert ? "[Insert]" : "[Normal]");
    EXPECT_EQ(row_text(1), "2    def");
    EXPECT_EQ(cursor(), (Pos{1, 7}));
  }
}

TEST_F(EditorTest, LinePastTheEndGetsItsGutterFromNewline) {
  open("a\nb\nc\n");
  put_cursor(3, 0);
  refresh_buffer(&editor);
  EXPECT_EQ(cursor(), (Pos{3, 5}));
  EXPECT_EQ(row_text(3), "");
  newline(&editor);
  EXPECT_EQ(row_text(3), "4");
  EXPECT_EQ(cursor(), (Pos{3, 5}));
}

TEST_F(EditorTest, LineIsDrawnUpToAZeroByte) {
  // Loading never yields a zero byte, but typing one does.
  open("abcd\nef\n");
  put_cursor(0, 2);
  addchar(&editor, '\0');
  EXPECT_EQ(lines_of(editor), (Lines{std::string("ab\0cd", 5), "ef"}));
  refresh_buffer(&editor);
  EXPECT_EQ(row_text(0), "1    ab");
  EXPECT_EQ(row_text(1), "2    ef");
}

TEST_F(EditorTest, MotionBytesAreShownInCaretNotation) {
  open("one\r\ntwo\n");
  EXPECT_EQ(lines_of(editor), (Lines{"one\r", "two"}));
  EXPECT_EQ(row_text(0), "1    one^M");
  put_cursor(1, 1);
  addchar(&editor, '\b');
  EXPECT_EQ(row_text(1), "2    t^Hwo");
  EXPECT_EQ(cursor(), (Pos{1, 7}));
  put_cursor(1, 4);
  addchar(&editor, '\n');
  EXPECT_EQ(lines_of(editor), (Lines{"one\r", "t\bwo\n"}));
  refresh_buffer(&editor);
  EXPECT_EQ(row_text(1), "2    t^Hwo^J");
  EXPECT_EQ(row_text(2), "");
}

// Positions are (row, col) in a text of lines of lengths 6, 2 and 6.
TEST_F(EditorTest, MovementFollowsTheWrapRules) {
  struct Step {
    std::int32_t dx, dy;
  };
  struct Case {
    Pos start;
    std::vector<Step> steps;
    Pos end;
  };
  const Step up{0, -1}, down{0, 1}, left{-1, 0}, right{1, 0};
  const Case cases[] = {
      {{0, 4}, {up}, {0, 4}},         {{0, 4}, {down}, {1, 2}},
      {{0, 4}, {down, down}, {2, 2}}, {{0, 6}, {right}, {1, 0}},
      {{1, 0}, {left}, {0, 6}},       {{0, 3}, {left}, {0, 2}},
      {{0, 0}, {left}, {0, 0}},       {{2, 3}, {down}, {3, 0}},
      {{2, 6}, {right}, {3, 0}},      {{3, 0}, {down}, {3, 0}},
      {{3, 0}, {right}, {3, 0}},      {{3, 0}, {left}, {2, 6}},
      {{3, 0}, {up}, {2, 0}},         {{0, 4}, {{5, 0}}, {1, 0}},
      {{1, 1}, {{-5, 0}}, {0, 6}},    {{0, 4}, {{1, 1}}, {1, 2}},
      {{0, 4}, {{1, -1}}, {0, 5}},
  };
  open("abcdef\ngh\nijklmn\n");
  for (const Case &c : cases) {
    SCOPED_TRACE("from (" + std::to_string(c.start.row) + ", " +
                 std::to_string(c.start.col) + ")");
    put_cursor(static_cast<std::uint32_t>(c.start.row),
               static_cast<std::uint32_t>(c.start.col));
    for (const Step &step : c.steps) move_cursor(&editor, step.dx, step.dy);
    EXPECT_EQ((Pos{static_cast<int>(editor.row), static_cast<int>(editor.col)}),
              c.end);
    EXPECT_EQ(cursor(), (Pos{c.end.row, c.end.col + 5}));
  }
}

TEST_F(EditorTest, MovementOnEmptyTextAndOverEmptyLines) {
  open("");
  for (auto [dx, dy] : {std::pair{0, -1}, {0, 1}, {-1, 0}, {1, 0}}) {
    move_cursor(&editor, dx, dy);
    EXPECT_EQ(editor.row, 0u);
    EXPECT_EQ(editor.col, 0u);
    EXPECT_EQ(cursor(), (Pos{0, 5}));
  }
  release_editor(&editor);
  // An empty line only arises from editing: split "ab" at its end.
  editor = editor_over("ab\ncd\n");
  put_cursor(0, 2);
  pressed_enter(&editor);
  put_cursor(2, 0);
  move_cursor(&editor, -1, 0);
  EXPECT_EQ(editor.row, 1u);
  EXPECT_EQ(editor.col, 0u);
}

// Edits named by letters: x (or any other byte) types it, D deletes, E is
// Enter, B is Backspace (one step left, then delete), L and R move.
void press(Editor *editor, const std::string &keys) {
  for (char key : keys) {
    switch (key) {
      case 'D':
        delchar(editor);
        break;
      case 'E':
        pressed_enter(editor);
        break;
      case 'B':
        move_cursor(editor, -1, 0);
        delchar(editor);
        break;
      case 'L':
        move_cursor(editor, -1, 0);
        break;
      case 'R':
        move_cursor(editor, 1, 0);
        break;
      default:
        addchar(editor, key);
    }
  }
}

TEST_F(EditorTest, EditsChangeLinesCursorAndScreen) {
  struct Case {
    const char *what;
    std::string text;
    Pos start;
    std::string keys;
    Lines lines;
    Pos end;
    bool redrawn;
  };
  const Case cases[] = {
      {"type inside a line", "abc\n", {0, 1}, "x", {"axbc"}, {0, 2}, false},
      {"type at the end", "abc\n", {0, 3}, "x", {"abcx"}, {0, 4}, false},
      {"type past the end", "ab\n", {1, 0}, "x", {"ab", "x"}, {1, 1}, false},
      {"type into nothing", "", {0, 0}, "x", {"x"}, {0, 1}, false},
      {"delete inside", "abc\n", {0, 1}, "D", {"ac"}, {0, 1}, false},
      {"delete joins", "ab\ncd\n", {0, 2}, "D", {"abcd"}, {0, 2}, true},
      {"delete empty line",
       "ab\ncd\n",
       {0, 2},
       "ED",
       {"ab", "cd"},
       {1, 0},
       true},
      {"delete at the last end", "ab\n", {0, 2}, "D", {"ab"}, {0, 2}, false},
      {"delete past the end", "ab\n", {1, 0}, "D", {"ab"}, {1, 0}, false},
      {"delete nothing", "", {0, 0}, "D", {}, {0, 0}, false},
      {"enter inside", "abcd\n", {0, 2}, "E", {"ab", "cd"}, {1, 0}, true},
      {"enter at column 0",
       "ab\ncd\n",
       {1, 0},
       "E",
       {"ab", "", "cd"},
       {2, 0},
       true},
      {"enter at the end",
       "ab\ncd\n",
       {0, 2},
       "E",
       {"ab", "", "cd"},
       {1, 0},
       true},
      {"enter past the end", "ab\n", {1, 0}, "E", {"ab", ""}, {2, 0}, true},
      {"enter into nothing", "", {0, 0}, "E", {""}, {1, 0}, true},
      {"backspace inside", "abc\n", {0, 2}, "B", {"ac"}, {0, 1}, false},
      {"backspace joins lines",
       "ab\ncd\nef\n",
       {2, 0},
       "B",
       {"ab", "cdef"},
       {1, 2},
       true},
      {"backspace past the end",
       "ab\ncd\n",
       {2, 0},
       "B",
       {"ab", "cd"},
       {1, 2},
       false},
      {"backspace at the start", "ab\n", {0, 0}, "B", {"b"}, {0, 0}, false},
      {"backspace empty first line",
       "ab\n",
       {0, 0},
       "ELLB",
       {"ab"},
       {0, 0},
       true},
      {"backspace lone empty line", "", {0, 0}, "ELB", {""}, {0, 0}, false},
      {"backspace nothing", "", {0, 0}, "B", {}, {0, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open(c.text);
    put_cursor(static_cast<std::uint32_t>(c.start.row),
               static_cast<std::uint32_t>(c.start.col));
    std::string setup = c.keys.substr(0, c.keys.size() - 1);
    press(&editor, setup);
    clearok(stdscr, FALSE);
    press(&editor, c.keys.substr(setup.size()));
    EXPECT_EQ(lines_of(editor), c.lines);
    EXPECT_EQ((Pos{static_cast<int>(editor.row), static_cast<int>(editor.col)}),
              c.end);
    EXPECT_EQ(cursor(), (Pos{c.end.row, c.end.col + 5}));
    EXPECT_EQ(is_cleared(stdscr), c.redrawn);
    expect_screen_shows_lines();
    release_editor(&editor);
  }
}

TEST_F(EditorTest, HighBytesAreStoredAndDrawnAsThemselves) {
  open("ab\n");
  put_cursor(0, 1);
  addchar(&editor, static_cast<char>(0xE9));
  EXPECT_EQ(lines_of(editor), (Lines{"a\xE9"
                                     "b"}));
  chtype inserted = cell(0, 6);
  EXPECT_EQ(inserted & A_ATTRIBUTES, 0u);
  EXPECT_EQ(inserted & A_CHARTEXT, 0xE9u);
  EXPECT_EQ(cursor(), (Pos{0, 7}));
}

// One step of a worked sequence: the lines, the number of records, the
// cursor, and whether the step redrew the whole screen.
struct SequenceStep {
  std::string keys;
  Lines lines;
  std::uint32_t records;
  Pos end;
  bool redrawn;
};

void run_sequence(EditorTest &t, const std::string &text, Pos start,
                  const std::vector<SequenceStep> &steps) {
  t.open(text);
  t.put_cursor(static_cast<std::uint32_t>(start.row),
               static_cast<std::uint32_t>(start.col));
  for (const SequenceStep &step : steps) {
    SCOPED_TRACE("after " + step.keys);
    clearok(stdscr, FALSE);
    press(&t.editor, step.keys);
    EXPECT_EQ(lines_of(t.editor), step.lines);
    EXPECT_EQ(t.editor.line_count, step.lines.size());
    EXPECT_EQ(t.editor.record_count, step.records);
    for (std::uint32_t i = t.editor.line_count; i < t.editor.record_count;
         ++i) {
      EXPECT_EQ(t.editor.lines[i].len, 0u);
      EXPECT_NE(t.editor.lines[i].data, nullptr);
    }
    EXPECT_EQ(
        (Pos{static_cast<int>(t.editor.row), static_cast<int>(t.editor.col)}),
        step.end);
    EXPECT_EQ(cursor(), t.screen_pos());
    EXPECT_EQ(is_cleared(stdscr), step.redrawn);
    t.expect_screen_shows_lines();
  }
}

TEST_F(EditorTest, SplitAndJoinKeepVacatedRecords) {
  run_sequence(*this, "abcd\nef\n", {0, 2},
               {
                   {"E", {"ab", "cd", "ef"}, 3, {1, 0}, true},
                   {"B", {"abcd", "ef"}, 3, {0, 2}, true},
                   {"D", {"abd", "ef"}, 3, {0, 2}, false},
                   {"E", {"ab", "d", "ef"}, 3, {1, 0}, true},
               });
}

TEST_F(EditorTest, TypingIntoAnEmptyText) {
  run_sequence(*this, "", {0, 0},
               {
                   {"x", {"x"}, 1, {0, 1}, false},
                   {"E", {"x", ""}, 2, {1, 0}, true},
                   {"y", {"x", "y"}, 2, {1, 1}, false},
                   {"R", {"x", "y"}, 2, {2, 0}, false},
                   {"E", {"x", "y", ""}, 3, {3, 0}, true},
               });
}

TEST_F(EditorTest, AddedLineCutsOffVacatedRecords) {
  run_sequence(*this, "a\nb\nc\n", {0, 1},
               {
                   {"D", {"ab", "c"}, 3, {0, 1}, true},
                   {"R", {"ab", "c"}, 3, {0, 2}, false},
                   {"D", {"abc"}, 3, {0, 2}, true},
                   {"R", {"abc"}, 3, {0, 3}, false},
                   {"E", {"abc", ""}, 2, {1, 0}, true},
               });
}

}  // namespace
