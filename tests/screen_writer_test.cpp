// The screen writer: what it sends turns a terminal (libvterm's) into each
// frame, scrolls where rows moved, and it drives only terminals whose
// last cell it can write safely.
#include "screen_writer.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <vterm.h>

#include "presenter.h"
// After vterm.h, whose members term.h's capability macros would rename.
#include <term.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

// The codes of a terminal's entry, read as the editor reads them.
ScreenCodes codes_of(const char *term) {
  int error = 0;
  if (setupterm(term, 1, &error) != OK) return {};
  ScreenCodes codes = screen_codes();
  del_curterm(cur_term);
  return codes;
}

// A frame of the given rows, each text from column 0.
Frame frame_of(std::uint32_t cols, const std::vector<std::string> &rows) {
  Frame frame;
  frame_begin(&frame, static_cast<std::uint32_t>(rows.size()), cols);
  for (std::uint32_t y = 0; y < rows.size(); ++y) {
    const std::string &text = rows[y];
    std::uint32_t col = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
      wchar_t wc = 0;
      std::size_t used =
          std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
      // A character and the marks after it are one put, as the view makes.
      std::size_t end = at + used;
      while (end < text.size()) {
        wchar_t mark = 0;
        std::mbstate_t peek{};
        std::size_t n =
            std::mbrtowc(&mark, text.data() + end, text.size() - end, &peek);
        if (wcwidth(mark) != 0) break;
        end += n;
      }
      auto width = static_cast<std::uint32_t>(wcwidth(wc));
      if (end - at == 1)
        frame_put_text(&frame, y, col, text.data() + at, 1);
      else
        frame_put_character(&frame, y, col, text.data() + at,
                            static_cast<std::uint32_t>(end - at), width);
      col += width;
      at = end;
    }
  }
  return frame;
}

struct Terminal {
  VTerm *vt;
  VTermScreen *screen;
  int rows, cols;
};

Terminal terminal(int rows, int cols) {
  VTerm *vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen *screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  return {vt, screen, rows, cols};
}

std::string row_text(const Terminal &t, int r) {
  std::string text(static_cast<std::size_t>(t.cols) * 8, '\0');
  std::size_t n = vterm_screen_get_text(t.screen, text.data(), text.size(),
                                        VTermRect{r, r + 1, 0, t.cols});
  text.resize(n);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Sends the frame with the cursor on (y, x); gives where the terminal
// differs from it, or "".
std::string send(ShownScreen *shown, Terminal &t, Frame frame, std::uint32_t y,
                 std::uint32_t x) {
  frame_put_cursor(&frame, y, x);
  const std::string &out = frame_bytes(shown, frame);
  if (out.find("$<") != std::string::npos)
    return "padding was sent: " + testing::PrintToString(out);
  vterm_input_write(t.vt, out.data(), out.size());
  for (int r = 0; r < t.rows; ++r) {
    std::string want = trimmed(frame.rows[static_cast<std::size_t>(r)].bytes);
    std::string got = row_text(t, r);
    if (got != want)
      return "row " + std::to_string(r) + ": got \"" + got + "\", want \"" +
             want + "\"";
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(t.vt), &pos);
  if (pos.row != static_cast<int>(y) || pos.col != static_cast<int>(x))
    return "the cursor at (" + std::to_string(pos.row) + ", " +
           std::to_string(pos.col) + "), not at (" + std::to_string(y) + ", " +
           std::to_string(x) + ")";
  return "";
}

class ScreenWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    codes = codes_of("xterm-256color");
    ASSERT_TRUE(writer_can_drive(codes));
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
    ShownScreen shown = cleared_screen(codes, 4, 12);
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
    ShownScreen shown = cleared_screen(codes, lowest + 2, cols);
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
  ShownScreen shown = cleared_screen(codes, 4, 80);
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

// The descriptions the writer is held to: a padded one (vt100, which has
// no moves to a row or a column alone either), and xterm's without a
// scrolling region, or without moves to a row or a column alone.
struct Description {
  const char *name;
  ScreenCodes codes;
};

std::vector<Description> descriptions() {
  ScreenCodes no_csr = codes_of("xterm-256color");
  no_csr.csr.clear();
  ScreenCodes no_hpa_vpa = codes_of("xterm-256color");
  no_hpa_vpa.hpa.clear();
  no_hpa_vpa.vpa.clear();
  return {{"xterm-256color", codes_of("xterm-256color")},
          {"vt100", codes_of("vt100")},
          {"xterm-256color without csr", no_csr},
          {"xterm-256color without hpa and vpa", no_hpa_vpa}};
}

// Frames made of rows that come, go, move and change at random, on
// screens that change size now and then, for each description.
TEST_F(ScreenWriterTest, RandomFramesLandOnTheTerminal) {
  for (const Description &d : descriptions()) {
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(writer_can_drive(d.codes));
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
  ShownScreen shown = cleared_screen(codes, 6, 15);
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
  WriteMark mark;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.term);
    ScreenCodes codes = codes_of(c.term);
    EXPECT_EQ(codes.cup.find("$<"), std::string::npos) << codes.cup;
    EXPECT_EQ(presenter_for(codes, 24, 80, -1, &mark).kind, c.kind);
  }
  // Without blanking to a row's end (as terminology-1.0.0, tkterm and
  // pilot lack it) a row that grows shorter could not lose its old end:
  // curses shows those. Without a scrolling region (att510a) the writer
  // scrolls the whole screen, and shows the frames right (above).
  ScreenCodes no_el = codes_of("xterm-256color");
  no_el.el.clear();
  EXPECT_EQ(presenter_for(no_el, 24, 80, -1, &mark).kind,
            PresenterKind::curses);
  for (const Description &d : descriptions())
    EXPECT_EQ(presenter_for(d.codes, 24, 80, -1, &mark).kind,
              PresenterKind::screen_writer)
        << d.name;
}

}  // namespace
