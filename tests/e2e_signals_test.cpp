// The built editor in a real terminal: resizes, stops from outside, and the
// signals that end it, at any moment and whatever holds it up.
#include "e2e.h"

namespace e2e {
namespace {

TEST_F(E2eTest, ResizeRedrawsAndTypesNothing) {
  Options options;
  options.file = three_lines;
  start(options);
  session::type(s, "ix");
  session::resize(s, 8, 30);
  expect_screen({"1    xabc", "2    def", "3    ghi"}, "[Insert]");
  EXPECT_EQ(session::cursor(s), (Pos{0, 6}));
  session::type(s, "<Esc>");
  session::resize(s, 5, 20);
  expect_screen({"1    xabc", "2    def", "3    ghi"}, "[Normal]");
  quit_and_check(three_lines);
  EXPECT_EQ(session::trace(s), "120\n");
}

// Stopped by a signal, curses leaves the screen and repaints it on coming
// back; the screen is the editor's again then. (A stop of a process whose
// group has no shell to continue it comes back at once.)
TEST_F(E2eTest, ScreenIsWholeAfterAStop) {
  Options options;
  options.file = three_lines;
  start(options);
  session::type(s, "i<Down>x");
  kill(s.pid, SIGTSTP);
  session::wait_idle(s);
  expect_screen({"1    abc", "2    xdef", "3    ghi"}, "[Insert]");
  EXPECT_EQ(session::cursor(s), (Pos{1, 6}));
  session::type(s, "y");
  expect_screen({"1    abc", "2    xydef", "3    ghi"}, "[Insert]");
  quit_and_check(three_lines);
}

// Run as a job-control shell runs it, the editor stops when a stop comes
// from outside. Keys typed while it is stopped wait in the terminal and
// are all taken once it goes on, on a screen drawn whole again: the
// screen it left was the terminal's own.
TEST_F(E2eTest, StopFromOutsideStopsTheEditorAndKeepsTheKeys) {
  if (session::wrapped()) GTEST_SKIP() << valgrind_takes_stops;
  Options options;
  options.file = three_lines;
  options.seat = session::Seat::job;
  start(options);
  session::type(s, "i<Down>x");
  kill(s.pid, SIGTSTP);
  ASSERT_TRUE(session::becomes_stopped(s, 10'000)) << "it never stopped";
  session::send_now(s, "yz");
  kill(s.pid, SIGCONT);
  // The terminal echoes the keys in the shell's modes: its output holds
  // more than the editor drew, so the screen is waited for.
  ASSERT_TRUE(session::row_shows_within(s, 1, "2    xyzdef", 10'000));
  session::wait_idle(s);
  expect_screen({"1    abc", "2    xyzdef", "3    ghi"}, "[Insert]");
  EXPECT_EQ(session::cursor(s), (Pos{1, 8}));
  quit_and_check(three_lines);
  EXPECT_EQ(session::trace(s), "120\n121\n122\n");
}

// After a resize or a stop the screen writer draws the screen whole once,
// and knows it again: the keys after that send only what they change.
TEST_F(E2eTest, AfterAResizeOrAStopKeysSendOnlyWhatChanged) {
  const std::string clear = "\x1b[H\x1b[2J";
  struct Case {
    const char *name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a resize", [&] { session::resize(s, 10, 36); }},
      {"a stop",
       [&] {
         kill(s.pid, SIGTSTP);
         ASSERT_TRUE(session::becomes_stopped(s, 10'000));
         kill(s.pid, SIGCONT);
         session::wait_idle(s);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (session::wrapped() && std::string(c.name) == "a stop") continue;
    Options options;
    options.file = three_lines;
    options.seat = session::Seat::job;
    start(options);
    session::type(s, "i");
    std::size_t before = s.output.size();
    c.act();
    EXPECT_NE(s.output.find(clear, before), std::string::npos)
        << "the screen was not drawn whole";
    for (const char *key : {"a", "b", "<Right>", "c"}) {
      SCOPED_TRACE(key);
      before = s.output.size();
      session::type(s, key);
      std::string sent = s.output.substr(before);
      EXPECT_EQ(sent.find(clear), std::string::npos) << "a repaint";
      EXPECT_LT(sent.size(), 40u) << testing::PrintToString(sent);
    }
    expect_screen({"1    abacbc", "2    def", "3    ghi"}, "[Insert]");
    session::finish(s);
  }
}

// Killed from outside, the editor restores the terminal and ends as killed
// by that signal, which a shell reports as 128 plus its number.
TEST_F(E2eTest, EndingSignalsRestoreTheTerminal) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    Options options;
    options.file = three_lines;
    start(options);
    session::type(s, "ix");
    EXPECT_EQ(session::kill_with(s, signal), 128 + signal);
    EXPECT_EQ(s.killed_by, signal) << "it exited, not killed by the signal";
    EXPECT_NE(s.output.rfind("\x1b[?1049l"), std::string::npos);
    EXPECT_TRUE(session::settings_restored(s));
    EXPECT_EQ(session::trace(s), "120\n");
    EXPECT_EQ(session::file_bytes(s), three_lines);
    session::finish(s);
  }
}

// A terminal that hangs up (its window shut) ends the editor as a screen
// that cannot be reached: terminal output lost, status 5, said on
// standard error.
TEST_F(E2eTest, TerminalThatHangsUpEndsTheEditor) {
  Options options;
  options.file = three_lines;
  options.seat = session::Seat::detached;
  start(options);
  session::type(s, "ix");
  expect_lost_output_after_a_hang_up("120\n");
}

// A signal that was ignored when the editor started stays ignored, as
// nohup starts a program with hang-ups ignored: sent from outside, it
// changes nothing, and the terminal's hanging up, which sends one too,
// ends the editor as lost output.
TEST_F(E2eTest, IgnoredHangUpStaysIgnored) {
  Options options;
  options.file = three_lines;
  options.hangup_ignored = true;
  start(options);
  kill(s.pid, SIGHUP);
  session::type(s, "ix");
  ASSERT_FALSE(s.exit_status) << "it ended by a signal it was to ignore";
  EXPECT_EQ(session::row(s, 0), "1    xabc");
  expect_lost_output_after_a_hang_up("120\n");
}

// Started with resizes blocked, as a parent may leave them, the editor
// still takes a resize.
TEST_F(E2eTest, ResizeIsTakenWhenStartedWithResizesBlocked) {
  Options options;
  options.file = three_lines;
  options.resizes_blocked = true;
  start(options);
  session::resize(s, 5, 20);
  expect_screen(untouched, "[Normal]");
  EXPECT_EQ(session::row(s, 4), "[Normal]");
  quit_and_check(three_lines);
}

// An ending signal ends the editor within a second even while it is held
// up in a write that never drains: of the key trace into a pipe that
// nobody reads, or of the screen to a terminal that reads nothing. The
// terminal's modes are put back without waiting for its output, and the
// editor ends killed by the signal.
TEST_F(E2eTest, SignalsEndTheEditorWhenOutputStalls) {
  if (session::wrapped())
    GTEST_SKIP() << "valgrind takes signals itself and holds them for a "
                    "thread that is in a write, which is what is tested";
  const auto within = std::chrono::milliseconds(1000);
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += std::to_string(i) +
            std::string(180, static_cast<char>('a' + i % 26)) + "\n";
  struct Case {
    const char *name;
    bool trace_to_pipe;
    int fd;
    const char *term;
  };
  for (const Case &c :
       {Case{"trace into a pipe nobody reads", true, 2, "xterm-256color"},
        Case{"a terminal that reads nothing", false, 1, "xterm-256color"},
        // Curses' refresh is a write that can block too.
        Case{"a terminal left to curses that reads nothing", false, 1,
             "ansi"}}) {
    SCOPED_TRACE(c.name);
    Options options;
    options.file = text;
    options.rows = 60;
    options.cols = 200;
    options.term = c.term;
    if (c.trace_to_pipe) options.error = session::Stream::pipe;
    options.shown_before = "$ bimo\r\n";
    start(options);
    bool held_up = false;
    std::jthread writer;
    if (c.trace_to_pipe) {
      // Every typed key is traced, four bytes each: 45,000 keys make more
      // than the trace's buffer and the pipe hold (128 KiB), and fit in
      // what the terminal holds of its input.
      session::type(s, "i");
      writer = session::feed(s, std::string(45'000, 'x'));
      held_up = session::becomes_blocked_in_write(s, 2, 10'000);
    } else {
      // Each resize repaints the whole screen, and nothing is read of it.
      // The terminal only grows: a move to a bottom row it no longer has
      // would stop at the one it has.
      for (int i = 0; i < 400 && !held_up; ++i) {
        session::resize_now(s, 61 + i % 2, 200 - i % 2);
        held_up = session::settles_blocked_in_write(s, 1, 2'000);
      }
    }
    ASSERT_TRUE(held_up) << "the editor's write was never held up";
    auto sent = std::chrono::steady_clock::now();
    kill(s.pid, SIGTERM);
    ASSERT_TRUE(session::wait_exit_unread(s, 10'000))
        << "the editor outlived SIGTERM";
    EXPECT_LE(std::chrono::steady_clock::now() - sent,
              within * (sanitized ? 3 : 1));
    EXPECT_EQ(s.killed_by, SIGTERM);
    EXPECT_TRUE(session::settings_restored(s));
    std::size_t read_before = s.output.size();
    session::wait_exit(s);
    if (c.trace_to_pipe) {
      // The terminal reads: the shell has its screen back, the cursor where
      // it left it.
      EXPECT_EQ(session::row(s, 0), "$ bimo");
      EXPECT_EQ(session::cursor(s), (Pos{1, 0}));
    } else {
      // What the terminal had not taken was dropped: reading it now gives
      // at most what its own side of the pseudo terminal already held, one
      // buffer of 4 KiB, and the few bytes that leave the screen, not the
      // frames still queued behind it.
      constexpr std::size_t taken_already = 4096, leaving = 64;
      EXPECT_LE(s.output.size() - read_before, taken_already + leaving);
      // With no screen of the shell's own to go back to, what left the
      // screen took the cursor to the bottom row of the size the terminal
      // had last. Where there is one, the shell has its screen back, and
      // the keypad its own mode.
      if (std::string(c.term) == "ansi") {
        EXPECT_EQ(session::cursor(s).row, s.rows - 1);
      } else {
        const std::size_t keypad_left = s.output.rfind("\x1b[?1l\x1b>");
        ASSERT_NE(keypad_left, std::string::npos)
            << "the keypad never went back to the shell's mode";
        EXPECT_GT(keypad_left, s.output.rfind("\x1b[?1h\x1b="));
        EXPECT_GT(s.output.rfind("\x1b[?1049l"), keypad_left);
      }
    }
    writer = {};
    session::finish(s);
  }
}

// Milliseconds from a signal to the editor's end; nothing if it lived on.
std::optional<double> time_to_end(Session &s, int signal) {
  auto sent = std::chrono::steady_clock::now();
  std::optional<int> status = session::kill_with(s, signal);
  if (!status) return std::nullopt;
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - sent)
      .count();
}

// An ending signal is obeyed whatever the editor is doing: loading a file
// that reads on and on, waiting out a long escape delay, taking a paste.
// Each prints how long the editor took to end.
TEST_F(E2eTest, SignalsAreObeyedAtAnyMoment) {
  // Loading a file that reads on and on at full speed, and one on a slow
  // disk, whose reads each wait. Under valgrind the endless file holds the
  // tool's own mappings, whose bytes make lines, and it refuses reads of a
  // size that is no multiple of 8, as reads after a line may be: the load
  // fails of itself there.
  struct Loading {
    const char *name;
    bool endless;
    bool in_its_start;  // its first lines still being read, at once
  };
  for (Loading loading :
       {Loading{"an endless file", true, false},
        Loading{"a file on a slow disk", false, false},
        Loading{"the start of a file on a slow disk", false, true}}) {
    if (loading.endless && session::wrapped()) continue;
    SCOPED_TRACE(std::string("while loading ") + loading.name);
    Options options;
    if (loading.endless) {
      options.kind = session::FileKind::endless_link;
    } else {
      options.file = std::string(3'000'000, 'a') + "\n";
      options.slow_from = 0;
    }
    options.wait_for_start = false;
    start(options);
    if (loading.in_its_start) {
      // Held open, its start not read: no frame has come.
      session::wait_until_loading(s);
    } else {
      // Its rest is read on a thread of its own: seen as a thread more.
      while (!session::still_loading(s) && !session::wait_exit(s, 1)) {
      }
    }
    std::optional<double> took = time_to_end(s, SIGTERM);
    ASSERT_TRUE(took);
    std::printf("SIGTERM while loading %s: ended after %.1f ms\n", loading.name,
                *took);
    EXPECT_EQ(s.exit_status, 128 + SIGTERM);
    // The endless file's first screen never comes, nor that of a start
    // still being read; the slow disk's has.
    if (loading.endless || loading.in_its_start) {
      EXPECT_EQ(s.output.find("[Normal]"), std::string::npos);
    }
    EXPECT_EQ(s.output.find("File too large"), std::string::npos);
    EXPECT_TRUE(session::settings_restored(s));
    session::finish(s);
  }
  {
    SCOPED_TRACE("in the escape delay");
    Options options;
    options.file = three_lines;
    options.escdelay = "20000";
    start(options);
    session::type(s, "i");
    session::send_now(s, "\x1b");
    // Read, and waited on for the rest of its sequence.
    session::wait_until_read(s, s.written);
    std::optional<double> took = time_to_end(s, SIGTERM);
    ASSERT_TRUE(took) << "the editor outlived the escape delay's wait";
    std::printf("SIGTERM in a 20 s escape delay: ended after %.1f ms\n", *took);
    EXPECT_EQ(s.exit_status, 128 + SIGTERM);
    EXPECT_TRUE(session::settings_restored(s));
    session::finish(s);
  }
  {
    SCOPED_TRACE("during a paste");
    Options options;
    options.file = three_lines;
    start(options);
    session::type(s, "i");
    std::string paste;
    while (paste.size() < 10'000'000) paste += "int x = 1;\r";
    std::jthread writer = session::feed(s, paste);
    session::wait_until_read(s, s.written + 1'000'000);
    std::optional<double> took = time_to_end(s, SIGTERM);
    writer = {};
    ASSERT_TRUE(took);
    std::printf("SIGTERM during a 10 MB paste: ended after %.1f ms\n", *took);
    EXPECT_EQ(s.exit_status, 128 + SIGTERM);
    EXPECT_TRUE(session::settings_restored(s));
  }
}

// A terminal shrunk and grown back while the editor could not run (held
// by a stop it never saw) dropped the cells outside the small size: the
// resize that the editor then takes, to the size it knew, draws the whole
// screen again, on either presenter.
TEST_F(E2eTest, ResizeToTheSameSizeRedrawsWhatTheTerminalLost) {
  for (const char *term : {"xterm-256color", "ansi"}) {
    SCOPED_TRACE(term);
    Options options;
    options.file = three_lines;
    options.term = term;
    start(options);
    session::type(s, "i<Down>x");
    kill(s.pid, SIGSTOP);
    ASSERT_TRUE(session::becomes_stopped(s, 10'000));
    session::resize_now(s, 2, 6);
    session::resize_now(s, 12, 40);
    kill(s.pid, SIGCONT);
    session::wait_idle(s);
    expect_screen({"1    abc", "2    xdef", "3    ghi"}, "[Insert]");
    EXPECT_EQ(session::cursor(s), (Pos{1, 6}));
    quit_and_check(three_lines);
    session::finish(s);
  }
}

// Keys typed while the editor is stopped from outside, its group keeping
// the terminal, meet the shell's modes, which it put back: the terminal
// echoes them and edits them (Backspace takes the last one back, Ctrl-U
// the line), and the editor takes what is left once it goes on. Ctrl-C,
// Ctrl-\ and Ctrl-Z, which the terminal turns into signals in those modes,
// neither end nor stop it: to this editor they are keys, and the terminal
// has dropped them with the keys before them.
TEST_F(E2eTest, KeysTypedWhileStoppedMeetTheShellsModes) {
  if (session::wrapped()) GTEST_SKIP() << valgrind_takes_stops;
  Options options;
  options.file = three_lines;
  options.seat = session::Seat::job;
  start(options);
  session::type(s, "i<Down>");
  struct Typed {
    const char *name;
    std::string keys;
    std::string echo;  // how the terminal echoes the last of them
    std::string row;   // row 1 once the editor takes what is left
  };
  const Typed typed[] = {{"a Backspace", "ab\x7f", "\b \b", "2    adef"},
                         {"Ctrl-U", "xy\x15", "\b \b\b \b", "2    adef"},
                         {"Ctrl-C", "y\x03", "^C", "2    adef"},
                         {"Ctrl-\\", "y\x1c", "^\\", "2    adef"},
                         {"Ctrl-Z", "y\x1a", "^Z", "2    adef"},
                         {"after them", "z", "z", "2    azdef"}};
  for (const Typed &t : typed) {
    SCOPED_TRACE(t.name);
    kill(s.pid, SIGTSTP);
    ASSERT_TRUE(session::becomes_stopped(s, 10'000)) << "it never stopped";
    // Each stop, the first and those after it, gives the shell its modes.
    EXPECT_TRUE(session::settings_restored(s));
    const std::size_t before = s.output.size();
    session::send_now(s, t.keys);
    // Taken by the terminal before the editor goes on and sets its own
    // modes again: they are echoed.
    ASSERT_TRUE(session::output_shows_within(s, before, t.echo, 10'000));
    kill(s.pid, SIGCONT);
    session::wait_idle(s);
    ASSERT_FALSE(s.exit_status) << "it ended";
    EXPECT_EQ(session::row(s, 1), t.row);
  }
  quit_and_check(three_lines);
}

// A stop that whoever started the editor left ignored, as a shell without
// job control leaves it, stays ignored: the editor goes on taking keys.
TEST_F(E2eTest, IgnoredStopStaysIgnored) {
  Options options;
  options.file = three_lines;
  options.seat = session::Seat::job;
  options.stop_ignored = true;
  start(options);
  session::type(s, "i<Down>x");
  kill(s.pid, SIGTSTP);
  session::type(s, "y");
  expect_screen({"1    abc", "2    xydef", "3    ghi"}, "[Insert]");
  quit_and_check(three_lines);
}

}  // namespace
}  // namespace e2e
