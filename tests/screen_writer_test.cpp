// The screen writer: what it sends turns a terminal (libvterm's) into each
// frame, scrolls where rows moved, and it drives only terminals whose
// last cell it can write safely.
#include "screen_writer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "presenter.h"
#include "writer_check.h"

namespace {

class ScreenWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    codes = codes_of("xterm-256color");
    ASSERT_EQ(presenter_kind(codes), PresenterKind::screen_writer);
  }
  void random_frames_land();
  ScreenCodes codes;
};

TEST_F(ScreenWriterTest, FramesLandOnTheTerminal) {
  struct Case {
    const char *name;
    std::vector<std::vector<std::string>> frames;  // each 4 rows of 12
  };
  const std::vector<std::string> start = {"1    one", "2    two", "3    three",
                                          "[Normal] x"};
  const Case cases[] = {
      {"a scroll up, the bottom row new",
       {start, {"2    two", "3    three", "4    four", "[Normal]"}}},
      {"a scroll down, the top row new",
       {start, {"0    zero", "1    one", "2    two", "[Normal]"}}},
      {"rows above the kept bottom row scroll",
       {start, {"2    two", "3    three", "4    four", "[Normal] x"}}},
      {"rows grow shorter and longer",
       {start, {"1    o", "2    two and", "", "[Insert]"}}},
      {"wide and marked characters, rewritten narrow",
       {start,
        {"1    \xE4\xB8\xAD\xE6\x96\x87!", "2    e\xCC\x81t\xC3\xA9",
         "3    three", "[Normal] x"},
        {"1    abcde", "2    et", "3    \xF0\x9F\x98\x80", "[Normal] x"}}},
      {"rows to the last column, the last row's too",
       {start,
        {"123456789012", "abcdefghijkl", "3    three", "[Normal]abcd"},
        {"12345678901", "abcdefghijk", "", "[Normal]abc"}}},
      {"the same frame again", {start, start}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t = terminal(4, 12);
    ShownScreen shown = cleared_screen(codes, {4, 12});
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      Frame frame = frame_of(12, c.frames[k]);
      EXPECT_EQ(send(&shown, t, frame, 1, 5), "");
      if (k > 0 && c.frames[k] == c.frames[k - 1]) {
        EXPECT_EQ(shown.out, "") << "nothing changed, nothing is sent";
      }
    }
    vterm_free(t.vt);
  }
}

// A held Down, on a tall wide screen and on one of four rows: the rows
// move up as a scroll, and only the row that comes into view and the
// bottom row are sent; Up takes them back the same way.
TEST_F(ScreenWriterTest, RowsThatMoveGoAsAScroll) {
  struct Size {
    int rows, cols;
  };
  for (Size size : {Size{60, 200}, Size{4, 40}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
    const auto cols = static_cast<std::uint32_t>(size.cols);
    auto rows_from = [&](int first) {
      std::vector<std::string> rows;
      for (int n = first; n < first + size.rows - 1; ++n)
        rows.push_back((std::to_string(n) + "    line number " +
                        std::to_string(n) + std::string(120, '.'))
                           .substr(0, cols));
      rows.push_back("[Insert]");
      return rows;
    };
    const auto lowest = static_cast<std::uint32_t>(size.rows - 2);
    Terminal t = terminal(size.rows, size.cols);
    ShownScreen shown = cleared_screen(codes, {lowest + 2, cols});
    ASSERT_EQ(send(&shown, t, frame_of(cols, rows_from(1)), lowest, 5), "");
    for (int step = 2; step < 5; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      ASSERT_EQ(send(&shown, t, frame_of(cols, rows_from(step)), lowest, 5),
                "");
      EXPECT_NE(shown.out.find(codes.ind), std::string::npos) << shown.out;
      EXPECT_LT(shown.out.size(), 2 * cols) << "more than the new row was sent";
    }
    for (int step = 3; step > 0; --step) {
      SCOPED_TRACE("back up to " + std::to_string(step));
      ASSERT_EQ(send(&shown, t, frame_of(cols, rows_from(step)), 0, 5), "");
      EXPECT_NE(shown.out.find(codes.ri), std::string::npos) << shown.out;
      EXPECT_LT(shown.out.size(), 2 * cols) << "more than the new row was sent";
    }
    vterm_free(t.vt);
  }
}

// Where the terminal's row is blank, as after a clear, the spaces that end
// a frame's row (a tab at a line's end) are not sent, and a long run of
// spaces inside it is stepped over.
TEST_F(ScreenWriterTest, BlanksOnABlankRowAreNotSent) {
  Terminal t = terminal(4, 80);
  ShownScreen shown = cleared_screen(codes, {4, 80});
  const std::string row =
      "1    a" + std::string(40, ' ') + "b" + std::string(3, ' ');
  ASSERT_EQ(send(&shown, t, frame_of(80, {row, "", "", "[Insert]"}), 0, 5), "");
  EXPECT_EQ(shown.out.find("    b"), std::string::npos)
      << "the run of spaces was sent: " << testing::PrintToString(shown.out);
  EXPECT_EQ(shown.out.find("b "), std::string::npos)
      << "the spaces that end the row were sent: "
      << testing::PrintToString(shown.out);
  vterm_free(t.vt);
}

// Frames made of rows that come, go, move and change at random, on
// screens that change size now and then, for each description.
TEST_F(ScreenWriterTest, RandomFramesLandOnTheTerminal) {
  for (const Description &d : writer_descriptions()) {
    SCOPED_TRACE(d.name);
    ASSERT_EQ(presenter_kind(d.codes), PresenterKind::screen_writer);
    codes = d.codes;
    random_frames_land();
  }
}

void ScreenWriterTest::random_frames_land() {
  const std::vector<std::string> pieces = {
      "ab",      "    ", "x",     "\xE4\xB8\xAD",     "e\xCC\x81",
      "^A",      "<FF>", "12345", "\xF0\x9F\x98\x80", "zz z",
      "\xC3\xA9"};
  std::mt19937 random(20261224);
  int rows = 6, cols = 15;
  Terminal t = terminal(rows, cols);
  ShownScreen shown = cleared_screen(codes, {6, 15});
  auto random_row = [&](int width) {
    std::string row;
    int used = 0;
    while (random() % 5 != 0) {
      const std::string &piece = pieces[random() % pieces.size()];
      int cells = static_cast<int>(frame_of(99, {piece}).rows[0].cells);
      if (used + cells > width) break;
      row += piece;
      used += cells;
    }
    return row;
  };
  std::vector<std::string> now(static_cast<std::size_t>(rows));
  for (int step = 0; step < 600 && !HasFailure(); ++step) {
    switch (random() % 6) {
      case 0:  // up by some rows
      case 1: {
        int n = 1 + static_cast<int>(random() % 3);
        now.erase(now.begin(), now.begin() + std::min<int>(n, rows));
        while (static_cast<int>(now.size()) < rows)
          now.insert(now.end() - (now.empty() || random() % 2 == 0 ? 0 : 1),
                     random_row(cols));
        break;
      }
      case 2:  // down by a row
        now.insert(now.begin(), random_row(cols));
        now.pop_back();
        break;
      case 3:  // a new size, now and then
        if (random() % 8 == 0) {
          rows = 1 + static_cast<int>(random() % 7);
          cols = 1 + static_cast<int>(random() % 20);
          vterm_set_size(t.vt, rows, cols);
          t.rows = rows;
          t.cols = cols;
          now.assign(static_cast<std::size_t>(rows), "");
        }
        [[fallthrough]];
      default:  // some rows change
        for (std::string &row : now)
          if (random() % 3 == 0) row = random_row(cols);
    }
    auto y = static_cast<std::uint32_t>(random() % static_cast<unsigned>(rows));
    auto x = static_cast<std::uint32_t>(random() % static_cast<unsigned>(cols));
    SCOPED_TRACE("step " + std::to_string(step) + " at " +
                 std::to_string(rows) + "x" + std::to_string(cols));
    EXPECT_EQ(
        send(&shown, t, frame_of(static_cast<std::uint32_t>(cols), now), y, x),
        "");
  }
  vterm_free(t.vt);
}

// Terminals whose last cell scrolls the screen when written are left to
// curses; padding is not sent.
TEST(ScreenCodesTest, TerminalsTheWriterDrives) {
  struct Case {
    const char *term;
    PresenterKind kind;
  };
  const Case cases[] = {{"xterm-256color", PresenterKind::screen_writer},
                        {"linux", PresenterKind::screen_writer},
                        {"screen", PresenterKind::screen_writer},
                        {"vt100", PresenterKind::screen_writer},
                        {"ansi", PresenterKind::curses},
                        {"dumb", PresenterKind::curses}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.term);
    ScreenCodes codes = codes_of(c.term);
    EXPECT_EQ(codes.cup.find("$<"), std::string::npos) << codes.cup;
    EXPECT_EQ(presenter_kind(codes), c.kind);
  }
  // Without blanking to a row's end (as terminology-1.0.0, tkterm and
  // pilot lack it) a row that grows shorter could not lose its old end:
  // curses shows those. Without a scrolling region (att510a) the writer
  // scrolls the whole screen, and shows the frames right (above).
  ScreenCodes no_el = codes_of("xterm-256color");
  no_el.el.clear();
  EXPECT_EQ(presenter_kind(no_el), PresenterKind::curses);
  for (const Description &d : writer_descriptions())
    EXPECT_EQ(presenter_kind(d.codes), PresenterKind::screen_writer) << d.name;
}

}  // namespace
