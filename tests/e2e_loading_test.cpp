// The built editor in a real terminal: loading the file, its failures, and
// keys, frames, stops, resizes and signals while a large file loads.
#include "e2e.h"

namespace e2e {
namespace {

// What loading makes of a file, as the first screen shows it.
struct LoadCase {
  const char *name;
  std::string file;
  Rows top;
  session::FileKind kind = session::FileKind::regular;
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

struct LoadTest : E2eTest, testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, FirstScreen) {
  const LoadCase &c = GetParam();
  Options options;
  options.file = c.file;
  options.kind = c.kind;
  options.cols = 80;
  start(options);
  expect_screen(c.top, "[Normal]");
  EXPECT_EQ(session::cursor(s), (Pos{0, 5}));
  quit_and_check(c.file);
  EXPECT_EQ(session::trace(s), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, LoadTest, testing::Values(
    LoadCase{"empty_file", "", {"", ""}},
    LoadCase{"blank_lines_are_dropped", "\n\nint x;\n\n\nint y;\n\n",
             {"1    int x;", "2    int y;", ""}},
    LoadCase{"no_final_newline", "first\nlast", {"1    first", "2    last", ""}},
    // A zero byte ends its chunk: the rest of that line, and its newline,
    // are not loaded, so the line runs on into the next.
    LoadCase{"zero_byte_drops_rest_of_chunk",
             std::string("ab\0cd\nef\ngh\n", 12), {"1    abef", "2    gh", ""}},
    LoadCase{"crlf_lines_keep_their_carriage_return", "one\r\ntwo\r\n",
             {"1    one^M", "2    two^M", ""}},
    LoadCase{"symbolic_link_to_a_file_is_followed", "int x;\n",
             {"1    int x;"}, session::FileKind::regular_link}
), [](const auto &info) { return std::string(info.param.name); });

// clang-format on

TEST_F(E2eTest, MissingFileFailsAfterRestoringTheTerminal) {
  start(Options{});
  expect_ending(1, "Failed to open file");
}

// Anything but a regular file is refused as a missing one is, at once:
// opening a named pipe must not wait for a writer, nor a device be read
// forever.
struct NotAFileTest : E2eTest,
                      testing::WithParamInterface<session::FileKind> {};

TEST_P(NotAFileTest, IsRefused) {
  Options options;
  options.kind = GetParam();
  start(options);
  expect_ending(1, "Failed to open file");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotAFileTest,
    testing::Values(session::FileKind::directory, session::FileKind::named_pipe,
                    session::FileKind::socket, session::FileKind::device_link),
    [](const testing::TestParamInfo<session::FileKind> &info) {
      return std::string(session::kind_name(info.param));
    });

TEST_F(E2eTest, LongLineIsLoadedWhole) {
  std::string line;
  for (int i = 0; line.size() < 2500; ++i) line += std::to_string(i) + ",";
  // A zero byte anywhere makes the loader read in 1023-byte chunks, so the
  // second file takes the long line in three pieces.
  struct Tail {
    std::string bytes;
    std::string second_row;
  };
  const Tail tails[] = {{"next\n", "2    next"},
                        {std::string("n\0x\nnext\n", 9), "2    nnext"}};
  for (const Tail &tail : tails) {
    SCOPED_TRACE(tail.second_row);
    Options options;
    options.file = line + "\n" + tail.bytes;
    options.cols = 2600;
    options.rows = 6;
    start(options);
    expect_screen({"1    " + line, tail.second_row}, "[Normal]");
    quit_and_check(*options.file);
    session::finish(s);
  }
}

// A large file is opened by the editor as it was started: it never starts
// itself again, and keeps the name it was run by and its environment.
TEST_F(E2eTest, LargeFilesLoadInTheEditorAsStarted) {
  const bool wrapped = std::getenv("EDITOR_WRAPPER") != nullptr;
  struct Case {
    std::size_t lines;
    std::string link_name;  // started through a link of this name
  };
  for (const Case &c :
       {Case{10, ""}, Case{1'100'000, ""}, Case{1'100'000, "my-editor"}}) {
    const std::size_t lines = c.lines;
    // Under valgrind, which replaces the allocator, the editor never starts
    // again, and a file this large would take minutes.
    if (wrapped && lines > 10) continue;
    SCOPED_TRACE(std::to_string(lines) + " lines" +
                 (c.link_name.empty() ? "" : ", through " + c.link_name));
    std::string file;
    for (std::size_t i = 0; i < lines; ++i)
      file += "line number " + std::to_string(i) + " of the file\n";
    Options options;
    options.file = file;
    options.args = {"--an-argument"};
    options.link_name = c.link_name;
    start(options);
    Rows top;
    for (std::size_t i = 0; i < std::min<std::size_t>(lines, 11); ++i) {
      std::string number = std::to_string(i + 1);
      number.resize(5, ' ');
      top.push_back(number + "line number " + std::to_string(i) +
                    " of the file");
    }
    expect_screen(top,
                  lines > 11 ? "[Normal]e number 11 of the file" : "[Normal]");
    // The process keeps the name it was run by (under a wrapper, the
    // process is the wrapper's).
    if (!wrapped) {
      std::string name =
          c.link_name.empty()
              ? std::filesystem::path(std::getenv("EDITOR_BINARY"))
                    .filename()
                    .string()
              : c.link_name;
      EXPECT_EQ(session::proc_file(s, "comm"), name.substr(0, 15) + "\n");
    }
    EXPECT_EQ(session::proc_file(s, "environ").find("MIMALLOC"),
              std::string::npos)
        << "it started itself again with an allocator option";
    session::type(s, "ix");
    quit_and_check(file);
    EXPECT_EQ(session::trace(s), "120\n");
    session::finish(s);
  }
}

// A large file's first screen is shown before the rest of it is read, and
// it is the screen of the whole file: once the file is loaded, the editor
// sends nothing more than it would for the lines on that screen alone.
TEST_F(E2eTest, LargeFileIsDrawnOnce) {
  std::string head;
  for (int line = 1; line <= 30; ++line)
    head += "line " + std::to_string(line) + "\n";
  std::string large = head;
  while (large.size() < 600'000) large += "more of the text\n";
  std::string drawn[2];
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "the first lines alone" : "a large file");
    Options options;
    options.file = k == 0 ? head : large;
    start(options);
    drawn[k] = s.output;
    session::type(s, "q");
    EXPECT_EQ(session::wait_exit(s), 0);
    session::finish(s);
  }
  EXPECT_EQ(drawn[1], drawn[0]);
}

// A file on a slow disk: its first lines come at once, the rest a few
// kilobytes at a time until the test opens the disk. Thirty short lines,
// then a line longer than the first lines read, so that the text begins
// with the thirty and the start of that line.
std::string slow_file() {
  std::string file;
  for (int line = 1; line <= 30; ++line)
    file += "line " + std::to_string(line) + "\n";
  file += std::string(300'000, 'a') + "\n";
  while (file.size() < 3'000'000) file += "more of the text\n";
  return file;
}

Options on_a_slow_disk(const std::string &file, int rows = 5) {
  Options options;
  options.file = file;
  options.rows = rows;
  options.slow_from = 1'000'000;
  return options;
}

// i, and Downs to line 30: all act at once, while the rest is read.
std::string to_line_30() {
  std::string keys = "i";
  for (int down = 0; down < 29; ++down) keys += "<Down>";
  return keys;
}

// Sends keys of the notation at once, as one write, without waiting for
// the editor: what waits for the rest holds them.
void send_at_once(Session &s, const std::string &keys) {
  std::string bytes;
  for (const std::string &key : session::encode(s, keys)) bytes += key;
  session::send_now(s, bytes);
}

const Rows at_line_30 = {"27   line 27", "28   line 28", "29   line 29",
                         "30   line 30"};

// A resize while a large file loads is taken once the editor waits for
// its first key: the first screen has the new size.
TEST_F(E2eTest, ResizeWhileLoadingIsTaken) {
  // Lines of 30 bytes fit on a row 40 columns wide, and wrap on one of 30:
  // a resize of the width alone shows too.
  const std::string a30(30, 'a');
  std::string file;
  while (file.size() < 3'000'000) file += a30 + "\n";
  for (int rows : {6, 12}) {
    SCOPED_TRACE("resized to " + std::to_string(rows) + "x30");
    Options options = on_a_slow_disk(file, 12);
    options.resize_while_loading = true;
    options.resized_rows = rows;
    options.resized_cols = 30;
    start(options);
    EXPECT_TRUE(session::still_loading(s));
    Rows top;
    for (int line = 1; static_cast<int>(top.size()) < rows - 1; ++line) {
      top.push_back(std::to_string(line) + "    " + a30.substr(0, 25));
      top.push_back(a30.substr(25));
    }
    top.resize(static_cast<std::size_t>(rows - 1));
    expect_screen(top, "[Normal]");
    session::type(s, "q");
    EXPECT_EQ(session::wait_exit(s), 0);
    session::finish(s);
  }
}

// Stopped from outside while the rest of a large file is read, it stops
// at once, and once continued shows the screen again, then the text.
TEST_F(E2eTest, StopDuringALoadShowsTheFileOnceContinued) {
  if (session::wrapped()) GTEST_SKIP() << valgrind_takes_stops;
  Options options = on_a_slow_disk(slow_file());
  options.seat = session::Seat::job;
  start(options);
  ASSERT_TRUE(session::still_loading(s));
  kill(s.pid, SIGTSTP);
  ASSERT_TRUE(session::becomes_stopped(s, 10'000)) << "it never stopped";
  kill(s.pid, SIGCONT);
  session::wait_idle(s);
  EXPECT_TRUE(session::still_loading(s));
  expect_screen({"1    line 1", "2    line 2", "3    line 3", "4    line 4"},
                "[Normal]e 5");
  session::open_disk(s);
  session::type(s, to_line_30() + "x");
  expect_screen(
      {"27   line 27", "28   line 28", "29   line 29", "30   xline 30"},
      "[Insert]aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  quit_and_check(slow_file());
}

// Keys act at once while the rest of the file is read, on the line read
// only in part too, well inside what is held of it; a key whose step
// depends on bytes not read yet waits for them, and the keys after it
// wait behind it, taken but not acting, until the rest is in; then they
// act, in order.
TEST_F(E2eTest, KeysThatTakeTheRestOverLeaveTheEditorAtRest) {
  const std::string file = slow_file();
  start(on_a_slow_disk(file));
  session::type(s, to_line_30() + "x");
  EXPECT_TRUE(session::still_loading(s)) << "the keys waited for the rest";
  expect_screen(
      {"27   line 27", "28   line 28", "29   line 29", "30   xline 30"},
      "[Insert]aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  // Down onto the line read only in part acts; Down off it waits, and y
  // behind it.
  send_at_once(s, "<Down><Down>y");
  session::wait_idle(s);
  EXPECT_TRUE(session::still_loading(s));
  expect_screen({"28   line 28", "29   line 29", "30   xline 30",
                 "31   " + std::string(35, 'a')},
                "[Insert]aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(session::cursor(s), (Pos{3, 6}));
  session::open_disk(s);
  session::wait_loaded(s);
  EXPECT_FALSE(session::still_loading(s));
  expect_screen({std::string(40, 'a'), std::string(40, 'a'), "aaaaa",
                 "32   myore of the text"},
                "[Insert]e of the text");
  quit_and_check(file);
}

// q ends the editor at once while the rest is read, whatever is left of
// it to read: nothing is saved, so nothing waits for the load. So it does
// behind keys that wait for the rest, once Escape before it has left
// Insert mode, and while the first frame waits.
TEST_F(E2eTest, QuitWhileTheRestIsReadEndsAtOnce) {
  start(on_a_slow_disk(slow_file()));
  ASSERT_TRUE(session::still_loading(s));
  session::type(s, "ix<Esc>q");
  EXPECT_EQ(session::wait_exit(s), 0);
  session::finish(s);
  start(on_a_slow_disk(slow_file()));
  send_at_once(s, to_line_30() + "<Down><Down>yq<Esc>q");
  EXPECT_EQ(session::wait_exit(s), 0);
}

// While keys wait for the rest, a stop and a resize are taken at once:
// stopped, it gives the terminal back; continued, it shows the screen as
// it stands; the keys act once the rest is in, then the resize.
TEST_F(E2eTest, StopAndResizeWhileAKeyWaitsForTheRest) {
  if (session::wrapped()) GTEST_SKIP() << valgrind_takes_stops;
  Options options = on_a_slow_disk(slow_file());
  options.seat = session::Seat::job;
  start(options);
  send_at_once(s, to_line_30() + "<Down><Down>y");
  session::wait_idle(s);
  kill(s.pid, SIGTSTP);
  ASSERT_TRUE(session::becomes_stopped(s, 10'000)) << "it never stopped";
  kill(s.pid, SIGCONT);
  session::wait_idle(s);
  expect_screen({"28   line 28", "29   line 29", "30   line 30",
                 "31   " + std::string(35, 'a')},
                "[Insert]aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  session::resize_now(s, 6, 40);
  session::wait_idle(s);
  session::open_disk(s);
  session::wait_loaded(s);
  // The keys took the view down to line 32 on the screen of 5 rows; the
  // resize after them leaves it there.
  expect_screen({std::string(40, 'a'), std::string(40, 'a'), "aaaaa",
                 "32   ymore of the text", "33   more of the text"},
                "[Insert]e of the text");
  quit_and_check(slow_file());
}

// Behind keys that wait for the rest, a stop, and a resize while stopped,
// which only the shell that holds the terminal then hears of: once
// continued, the editor finds the terminal's new size, and once the rest
// is in and the keys have acted, its frame fits that size.
TEST_F(E2eTest, AResizeWhileStoppedBehindWaitingKeysIsTakenAfterThem) {
  if (session::wrapped()) GTEST_SKIP() << valgrind_takes_stops;
  Options options = on_a_slow_disk(slow_file());
  options.seat = session::Seat::job_of_a_shell;
  start(options);
  send_at_once(s, to_line_30() + "<Down><Down>y");
  session::wait_idle(s);
  kill(s.pid, SIGTSTP);
  ASSERT_TRUE(session::becomes_stopped(s, 10'000)) << "it never stopped";
  session::wait_until_the_shell_holds_the_terminal(s);
  session::resize_now(s, 8, 50);
  session::fg(s);
  session::wait_idle(s);
  session::open_disk(s);
  session::wait_loaded(s);
  // The view stands where the keys left it, at its new width the last row
  // of line 31, and fills the taller screen.
  expect_screen({"aaaaa", "32   ymore of the text", "33   more of the text",
                 "34   more of the text", "35   more of the text",
                 "36   more of the text", "37   more of the text"},
                "[Insert]e of the text");
  quit_and_check(slow_file());
}

// An ending signal while a key waits for the rest ends the editor by it,
// the terminal restored, without waiting for the rest.
TEST_F(E2eTest, EndingSignalWhileAKeyWaitsForTheRest) {
  start(on_a_slow_disk(slow_file()));
  send_at_once(s, to_line_30() + "<Down><Down>");
  session::wait_idle(s);
  EXPECT_EQ(session::kill_with(s, SIGTERM), 128 + SIGTERM);
  EXPECT_TRUE(session::settings_restored(s));
}

// A read that fails while a key waits for the rest ends the editor with
// the system's reason, the terminal restored.
TEST_F(E2eTest, ReadErrorWhileAKeyWaitsForTheRest) {
  start(on_a_slow_disk(slow_file()));
  send_at_once(s, to_line_30() + "<Down><Down>");
  session::wait_idle(s);
  session::fail_disk(s);
  expect_ending(1, "Failed to read file: Input/output error");
}

// The first lines end 12 bytes into a long line that would begin on the
// bottom row: those 12 bytes cannot fill it, so the first frame waits for
// the rest, never showing the line cut short, and once the rest is read
// it is drawn without a key; meanwhile keys are taken.
TEST_F(E2eTest, FirstFrameWaitsForTheLinesItNeeds) {
  std::string file;
  for (int line = 1; line <= 4; ++line)
    file += "line " + std::to_string(line) + "\n";
  file += std::string(256 * 1024 - 12 - file.size(), '\n');
  file += std::string(1'000'000, '7') + "\nafter\n";
  Options options = on_a_slow_disk(file);
  options.slow_from = 256 * 1024;
  options.wait_for_start = false;
  start(options);
  session::wait_idle(s);
  for (int r = 0; r < s.rows; ++r)
    EXPECT_EQ(session::row(s, r), "") << "screen row " << r << " was drawn";
  session::open_disk(s);
  session::wait_loaded(s);
  expect_screen({"1    line 1", "2    line 2", "3    line 3", "4    line 4"},
                "[Normal]" + std::string(32, '7'));
  quit_and_check(file);
  session::finish(s);
  // A frame that waits holds back no key: q ends the editor at once.
  start(options);
  session::wait_idle(s);
  session::type(s, "q");
  EXPECT_EQ(session::wait_exit(s), 0);
}

TEST_F(E2eTest, FileOverTheSizeLimitIsRefused) {
  Options options;
  options.sparse_size = 2147483648LL;  // one byte past the limit
  start(options);
  expect_ending(1, "File too large to open: the limit is 2147483647 bytes");
}

// A file another program appends to all the while, from before the
// editor starts: its first screen comes, keys act, q ends it, and so does
// an ending signal, the terminal restored.
TEST_F(E2eTest, FileBeingAppendedToOpensAndEnds) {
  Options options;
  options.file = "the first line of a busy log\n";
  options.appended_to = true;
  start(options);
  session::type(s, "ix");
  EXPECT_EQ(session::row(s, 0), "1    xthe first line of a busy log");
  // The screen is 40 columns wide: the line wraps.
  EXPECT_EQ(session::row(s, 1), "2    a line a busy log appends, again an");
  session::type(s, "<Esc>q");
  EXPECT_EQ(session::wait_exit(s), 0);
  session::finish(s);
  start(options);
  EXPECT_EQ(session::kill_with(s, SIGTERM), 128 + SIGTERM);
  EXPECT_TRUE(session::settings_restored(s));
}

// Memory runs out while a file loads; or so early that the allocator
// itself cannot start, on a small file and on a large one (which would
// start the editor again for large pages: it must do so at most once).
TEST_F(E2eTest, OutOfMemoryRestoresTheTerminal) {
  if (sanitized || std::getenv("EDITOR_WRAPPER") != nullptr)
    GTEST_SKIP()
        << "a sanitized or wrapped editor cannot run under a memory cap";
  struct Case {
    const char *name;
    long long sparse_size;  // or the text below
    std::string text;
    long long limit;
    bool once_drawn;  // memory runs out once the first screen is drawn
  };
  std::string one_byte_lines;
  for (int line = 0; line < 20'000'000; ++line) one_byte_lines += "a\n";
  const Case cases[] = {
      {"while the rest of a file of one line is read", 512LL << 20, "",
       256LL << 20, true},
      {"while the rest of a file of one-byte lines is read", -1, one_byte_lines,
       256LL << 20, true},
      {"at the start, small file", -1, three_lines, 30LL << 20, false},
      {"at the start, large file", 100LL << 20, "", 30LL << 20, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    if (c.sparse_size > 0)
      options.sparse_size = c.sparse_size;
    else
      options.file = c.text;
    options.memory_limit = c.limit;
    start(options);
    if (c.once_drawn) {
      expect_ending(3, "Out of memory");
    } else {
      expect_ending_before_curses(3, "Out of memory");
    }
    session::finish(s);
  }
}

// Wherever memory runs out as the editor starts (the allocator, the
// signal watch and its thread, the terminal's description, curses, the
// file), the editor says so: every limit that does not let it run ends it
// with status 3 and the one message, and never blames the terminal.
TEST_F(E2eTest, MemoryThatRunsOutAsTheEditorStartsSaysSo) {
  if (sanitized || std::getenv("EDITOR_WRAPPER") != nullptr)
    GTEST_SKIP()
        << "a sanitized or wrapped editor cannot run under a memory cap";
  bool ran = false;
  for (long long mb = 20; mb <= 96 && !ran; mb += 2) {
    SCOPED_TRACE(std::to_string(mb) + " MiB of address space");
    Options options;
    options.file = three_lines;
    options.memory_limit = mb << 20;
    options.wait_for_start = false;
    start(options);
    session::wait_idle(s);
    ran = !s.exit_status;
    if (ran) {
      quit_and_check(three_lines);
    } else {
      EXPECT_EQ(s.exit_status, 3);
      const std::string said = "Out of memory\r\n";
      EXPECT_TRUE(s.output.size() >= said.size() &&
                  s.output.compare(s.output.size() - said.size(), said.size(),
                                   said) == 0)
          << "it wrote " << testing::PrintToString(s.output);
    }
    session::finish(s);
  }
  EXPECT_TRUE(ran) << "the editor never ran";
}

TEST_F(E2eTest, UnreadableFileFailsToOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Options options;
  options.file = three_lines;
  options.file_unreadable = true;
  options.unprivileged = true;
  start(options);
  std::optional<int> status = session::wait_exit(s);
  if (status == 125) GTEST_SKIP() << "cannot switch to the user nobody here";
  expect_ending(1, "Failed to open file");
}

// A read that fails part-way says why, end to end.
TEST_F(E2eTest, ReadErrorNamesItsReason) {
  Options options;
  options.kind = session::FileKind::failing_link;
  start(options);
  expect_ending(1, "Failed to read file: Input/output error");
}

// Reading stops at the size limit whatever size the file says it has.
TEST_F(E2eTest, EndlessFileIsCutAtTheLimit) {
  if (std::getenv("EDITOR_WRAPPER") != nullptr)
    GTEST_SKIP() << "counting 2 GiB under valgrind takes minutes";
  Options options;
  options.kind = session::FileKind::endless_link;
  start(options);
  ASSERT_TRUE(session::wait_exit(s, 60000));
  expect_ending(1, "File too large to open: the limit is 2147483647 bytes");
}

}  // namespace
}  // namespace e2e
