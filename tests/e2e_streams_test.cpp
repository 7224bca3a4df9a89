// The built editor in a real terminal: its standard streams and its
// terminal, closed, lost, dead, or of a kind the screen writer cannot
// drive.
#include <sys/resource.h>

#include "e2e.h"

namespace e2e {
namespace {

// Input from /dev/null, and no input descriptor at all, which the editor
// must not mistake for another descriptor it opened itself.
TEST_F(E2eTest, ClosedInputEndsTheEditor) {
  for (bool shut : {false, true}) {
    SCOPED_TRACE(shut ? "descriptor 0 closed" : "input from /dev/null");
    Options options;
    options.file = three_lines;
    options.input = shut ? session::Stream::closed : session::Stream::null;
    start(options);
    EXPECT_EQ(session::wait_exit(s), 2);
    EXPECT_NE(s.output.find("Keyboard input lost"), std::string::npos);
    EXPECT_EQ(session::trace(s), "");
    session::finish(s);
  }
}

// Too few descriptors to read the terminal's description: the message
// gives the system's reason.
TEST_F(E2eTest, DescriptorLimitIsNamed) {
  if (sanitized || std::getenv("EDITOR_WRAPPER") != nullptr)
    GTEST_SKIP()
        << "a sanitized or wrapped editor needs descriptors of its own";
  Options options;
  options.file = three_lines;
  options.fd_limit = 4;
  start(options);
  expect_ending_before_curses(
      4, "Cannot drive this terminal: Too many open files");
}

// The wait for keys that fails for a reason of the system's, not the
// keyboard gone: a descriptor limit lowered below the descriptors it
// watches while the editor runs. It ends with the reason, the terminal
// restored.
TEST_F(E2eTest, WaitThatFailsSaysWhy) {
  if (sanitized || std::getenv("EDITOR_WRAPPER") != nullptr)
    GTEST_SKIP()
        << "a sanitized or wrapped editor needs descriptors of its own";
  Options options;
  options.file = three_lines;
  start(options);
  rlimit few{3, 3};
  ASSERT_EQ(prlimit(s.pid, RLIMIT_NOFILE, &few, nullptr), 0);
  session::send_now(s, "i");
  expect_ending(2, "Keyboard input lost: Invalid argument");
}

// Leaving the editor gives the shell its screen back as it was, on a
// terminal with an alternate screen, the cursor where the shell left it;
// on one without, the last screen stays and the cursor goes to its bottom
// row, which a resize moved. No padding of the terminal's description is
// ever sent.
TEST_F(E2eTest, LeavingGivesTheShellItsScreenBack) {
  struct Case {
    const char *term;
    bool alternate_screen;
  };
  for (const Case &c : {Case{"tmux-256color", true},
                        Case{"xterm-256color", true}, Case{"vt100", false}}) {
    SCOPED_TRACE(c.term);
    Options options;
    options.file = three_lines;
    options.term = c.term;
    options.rows = 6;
    options.shown_before = "$ cd work\r\n$ bimo\r\n";
    start(options);
    session::type(s, "i<Down><Down><Down><Down>x<Esc>");
    session::resize(s, 8, 40);
    session::type(s, "q");
    EXPECT_EQ(session::wait_exit(s), 0);
    EXPECT_EQ(s.output.find("$<"), std::string::npos) << "padding was sent";
    if (c.alternate_screen) {
      EXPECT_EQ(session::row(s, 0), "$ cd work");
      EXPECT_EQ(session::row(s, 1), "$ bimo");
      EXPECT_EQ(session::cursor(s), (Pos{2, 0}));
    } else {
      EXPECT_EQ(session::row(s, 3), "4    x");
      EXPECT_EQ(session::cursor(s).row, 7) << "not the bottom row";
    }
    session::finish(s);
  }
}

// A terminal whose last cell scrolls the screen when written is drawn on by
// curses, not by the editor's own writer: the screen is as true.
TEST_F(E2eTest, TerminalLeftToCursesShowsTheSameScreen) {
  std::vector<std::string> screens[2];
  const char *terms[2] = {"xterm-256color", "ansi"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(terms[k]);
    Options options;
    options.file = three_lines;
    options.rows = 5;
    options.cols = 12;
    options.term = terms[k];
    start(options);
    session::type(
        s, "i<Down>xy<Enter>z<Down><Down><Up><Enter>" + std::string(9, 'w'));
    session::resize(s, 6, 13);
    session::resize(s, 5, 12);
    for (int r = 0; r < s.rows; ++r) screens[k].push_back(session::row(s, r));
    Pos at = session::cursor(s);
    screens[k].push_back("cursor " + std::to_string(at.row) + "," +
                         std::to_string(at.col));
    quit_and_check(three_lines);
    session::finish(s);
  }
  EXPECT_EQ(screens[1], screens[0]);
  EXPECT_EQ(screens[0][2], "5    wwwwwww") << "wrapped rows, scrolled";
  EXPECT_EQ(screens[0][3], "wwghi");
}

// The screen's last cell holds a character with two marks drawn on it:
// curses shows the marks too, as the screen writer does. (The writer's
// bytes are checked, not the emulator's screen: Debian 12's libvterm
// wraps a mark written after the last cell onto a row of its own.)
TEST_F(E2eTest, MarksInTheLastCellAreShown) {
  const std::string acute = "\xCC\x81";
  const std::string line = std::string(24, 'x') + "a" + acute + acute;
  for (const char *term : {"ansi", "xterm-256color"}) {
    SCOPED_TRACE(term);
    Options options;
    options.file = line + "\n";
    options.rows = 1;
    options.cols = 30;
    options.term = term;
    start(options);
    if (std::string(term) == "ansi")
      EXPECT_EQ(session::row(s, 0),
                "[Normal]" + std::string(21, 'x') + "a" + acute + acute);
    else
      EXPECT_NE(s.output.find("xa" + acute + acute), std::string::npos);
    quit_and_check(line + "\n");
    session::finish(s);
  }
}

// On a terminal left to curses: a row of more than 256 cells is drawn from
// its first column to its end; UTF-8 text shows as its characters; and a
// terminal grown larger is drawn at its new size, the indicator on its new
// bottom row.
TEST_F(E2eTest, TerminalLeftToCursesDrawsWhatTheWriterDraws) {
  const std::string long_line(280, 'L');
  const std::string words =
      "caf\xC3\xA9 \xC3\xBC"
      "ber na\xC3\xAF"
      "ve";
  Options options;
  options.file = long_line + "\n" + words + "\n";
  options.term = "ansi";
  options.rows = 10;
  options.cols = 300;
  start(options);
  EXPECT_EQ(session::row(s, 0), "1    " + long_line);
  EXPECT_EQ(session::row(s, 1), "2    " + words);
  session::resize(s, 10, 40);
  session::resize(s, 20, 70);
  EXPECT_EQ(session::row(s, 19), "[Normal]");
  EXPECT_EQ(session::row(s, 0), "1    " + long_line.substr(0, 65));
  quit_and_check(long_line + "\n" + words + "\n");
}

// A resize of the width alone, and back, wraps the lines to the width
// there is again, on either presenter.
TEST_F(E2eTest, WidthResizedAndBackWrapsAgain) {
  const std::string line(70, 'w');
  for (const char *term : {"xterm-256color", "ansi"}) {
    SCOPED_TRACE(term);
    Options options;
    options.file = line + "\nnext\n";
    options.term = term;
    options.rows = 6;
    options.cols = 80;
    start(options);
    session::resize(s, 6, 60);
    EXPECT_EQ(session::row(s, 1), line.substr(55));
    session::resize(s, 6, 80);
    expect_screen({"1    " + line, "2    next"}, "[Normal]");
    quit_and_check(line + "\nnext\n");
    session::finish(s);
  }
}

// A terminal grown wider alone shows a line that wrapped whole on its
// first row again, on either presenter: one of 74 bytes, and one of 75,
// exactly as wide as the room after the gutter, which takes a second,
// empty row. That one is left out on `ansi`: its description says the
// cursor wraps at once after the last column, where the emulator that
// stands for the terminal here, like xterm, holds it there.
TEST_F(E2eTest, WidthGrownAloneShowsAWrappedLineWhole) {
  struct Case {
    const char *term;
    std::size_t length;
  };
  for (const Case &c : {Case{"xterm-256color", 74}, Case{"xterm-256color", 75},
                        Case{"ansi", 74}}) {
    SCOPED_TRACE(std::string(c.term) + ", " + std::to_string(c.length) +
                 " bytes");
    const std::string line(c.length, 'w');
    Options options;
    options.file = line + "\nnext\n";
    options.term = c.term;
    options.rows = 10;
    options.cols = 60;
    start(options);
    EXPECT_EQ(session::row(s, 1), line.substr(55));
    session::resize(s, 10, 80);
    Rows rows = {"1    " + line, "2    next"};
    if (c.length == 75) rows.insert(rows.begin() + 1, "");
    expect_screen(rows, "[Normal]");
    quit_and_check(line + "\nnext\n");
    session::finish(s);
  }
}

// A terminal whose description has no carriage return cannot be driven by
// the screen writer, which ends rows with one: it is left to curses, and
// its rows land where they should, as keys move and type.
TEST_F(E2eTest, TerminalWithoutCarriageReturnIsLeftToCurses) {
  Options options;
  options.file = three_lines;
  options.without_carriage_return = true;
  start(options);
  expect_screen(untouched, "[Normal]");
  session::type(s, "i<Down>xy<Enter>z");
  expect_screen({"1    abc", "2    xy", "3    zdef", "4    ghi"}, "[Insert]");
  EXPECT_EQ(session::cursor(s), (Pos{2, 6}));
  quit_and_check(three_lines);
}

// A terminal that curses cannot drive is left exactly as it was: one line
// says why, and nothing else is written to it.
TEST_F(E2eTest, TerminalThatCannotBeDrivenIsLeftAlone) {
  const std::string advice =
      "; set TERM to your terminal's type, for example TERM=xterm-256color";
  struct Case {
    std::optional<std::string> term;
    std::string why;
  };
  const Case cases[] = {
      {std::nullopt, "TERM is not set"},
      {"no-such-terminal", "no terminfo entry for TERM=no-such-terminal"},
      {"dumb", "TERM=dumb cannot move the cursor"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("TERM=" + c.term.value_or("(unset)"));
    Options options;
    options.file = three_lines;
    options.term = c.term;
    start(options);
    expect_ending_before_curses(
        4, "Cannot drive this terminal: " + c.why + advice);
    EXPECT_EQ(session::file_bytes(s), three_lines);
    session::finish(s);
  }
}

// With standard output closed there is no terminal to draw on: the editor
// says so on standard error, the one way left, and leaves the terminal as
// it was.
TEST_F(E2eTest, ClosedScreenIsNamed) {
  Options options;
  options.file = three_lines;
  options.output = session::Stream::closed;
  start(options);
  EXPECT_EQ(session::wait_exit(s), 4);
  EXPECT_EQ(session::trace(s),
            "Cannot drive this terminal: standard output is closed\n");
  EXPECT_EQ(s.output, "");
  EXPECT_TRUE(session::settings_restored(s));
}

// However many rows a frame changes, it goes out to the terminal in one
// write: a terminal that shows part of a frame before the rest arrives
// would flicker, and each write costs a wake-up on its side.
TEST_F(E2eTest, EachFrameIsOneWrite) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
  Options options;
  options.file = text;
  options.rows = 10;
  options.cols = 40;
  start(options);
  session::type(s, "i<Down><Down><Down><Down><Down><Down><Down><Down>");
  struct Case {
    const char *name;
    std::function<void()> act;
    std::string top_row;  // what shows the frame came
  };
  const Case cases[] = {
      {"a scroll by a row", [&] { session::type(s, "<Down>"); }, "2    line 1"},
      {"a mode switch", [&] { session::type(s, "<Esc>"); }, "2    line 1"},
      {"a repaint after a resize", [&] { session::resize(s, 9, 39); },
       "3    line 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    unsigned long long before = session::writes_made(s);
    c.act();
    EXPECT_EQ(session::row(s, 0), c.top_row);
    EXPECT_EQ(session::writes_made(s) - before, 1u);
  }
  session::type(s, "q");
  EXPECT_EQ(session::wait_exit(s), 0);
}

// A trace whose reader has gone stops being written; editing goes on.
TEST_F(E2eTest, DeadTracePipeIsLeftAlone) {
  Options options;
  options.file = three_lines;
  options.error = session::Stream::pipe;
  start(options);
  session::type(s, "iab");
  ASSERT_NE(session::take_trace(s, 64), "");
  close(s.trace_pipe);
  s.trace_pipe = -1;
  session::type(s, "cdef");
  ASSERT_FALSE(s.exit_status) << "the editor died with its trace";
  expect_screen({"1    abcdefabc", "2    def", "3    ghi"}, "[Insert]");
  quit_and_check(three_lines);
}

// A screen that cannot reach the terminal ends the editor through its one
// way out, with the terminal's modes restored.
// Its message goes where it can be read: standard error, here the
// terminal.
// Standard output that is no terminal (a file, a pipe, a pipe whose reader
// is gone, /dev/null) is no screen: the editor says so on standard error,
// here the terminal, and leaves the terminal's modes as they were.
TEST_F(E2eTest, ScreenThatIsNoTerminalIsRefused) {
  for (session::Stream output :
       {session::Stream::file, session::Stream::pipe,
        session::Stream::dead_pipe, session::Stream::null}) {
    SCOPED_TRACE("standard output " + std::to_string(static_cast<int>(output)));
    Options options;
    options.file = three_lines;
    options.output = output;
    options.error = session::Stream::terminal;
    start(options);
    EXPECT_EQ(session::wait_exit(s), 4);
    EXPECT_TRUE(session::settings_restored(s));
    EXPECT_EQ(s.output,
              "Cannot drive this terminal: standard output is not a "
              "terminal\r\n");
    session::finish(s);
  }
}

// With standard error another terminal (a second window for the trace),
// the trace is written there, each key as it is typed.
TEST_F(E2eTest, TraceGoesToAnotherTerminal) {
  Options options;
  options.file = three_lines;
  options.error = session::Stream::other_terminal;
  start(options);
  session::type(s, "iab");
  EXPECT_EQ(session::take_trace(s, 64), "97\n98\n");
  session::type(s, "<Enter>c");
  EXPECT_EQ(session::take_trace(s, 64), "99\n");
  quit_and_check(three_lines);
}

// Standard error on the terminal the editor draws on, under any name it
// reaches it by (the descriptor it was given, the terminal's own name,
// /dev/tty), is the screen: no trace is written there. So it is where the
// screen itself is reached as /dev/tty.
TEST_F(E2eTest, TraceIsNotWrittenOnTheScreen) {
  using session::Stream;
  struct Case {
    const char *name;
    Stream output, error;
  };
  const Case cases[] = {
      {"standard error the terminal", Stream::terminal, Stream::terminal},
      {"standard error its own name", Stream::terminal,
       Stream::terminal_by_its_name},
      {"standard error /dev/tty", Stream::terminal,
       Stream::terminal_as_dev_tty},
      {"standard output /dev/tty", Stream::terminal_as_dev_tty,
       Stream::terminal},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.file = three_lines;
    options.output = c.output;
    options.error = c.error;
    start(options);
    session::type(s, "ixy<Enter>");
    expect_screen({"1    xy", "2    abc", "3    def", "4    ghi"}, "[Insert]");
    quit_and_check(three_lines);
    session::finish(s);
  }
}

}  // namespace
}  // namespace e2e
