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

// A resize while a large file loads is taken once the editor waits for
// its first key: the first screen has the new size.
TEST_F(E2eTest, ResizeWhileLoadingIsTaken) {
  // valgrind and the sanitizers load far more slowly, so a smaller file is
  // still loading then.
  std::size_t size = 30'000'000;
  if (sanitized) size = 10'000'000;
  if (std::getenv("EDITOR_WRAPPER") != nullptr) size = 1'000'000;
  // Lines of 30 bytes fit on a row 40 columns wide, and wrap on one of 30:
  // a resize of the width alone shows too.
  const std::string a30(30, 'a');
  std::string file;
  while (file.size() < size) file += a30 + "\n";
  for (int rows : {6, 12}) {
    SCOPED_TRACE("resized to " + std::to_string(rows) + "x30");
    Options options;
    options.file = file;
    options.rows = 12;
    options.cols = 40;
    options.resize_while_loading = true;
    options.resized_rows = rows;
    options.resized_cols = 30;
    // A loaded machine may not look at the editor until its load is done:
    // a few tries catch it loading.
    for (int tries = 1;; ++tries) {
      try {
        start(options);
        break;
      } catch (const std::runtime_error &missed) {
        if (tries == 5) throw;
      }
    }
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

// A stop that comes while a large file loads is taken once the editor
// waits for keys: it goes on showing the loaded file, never a blank screen.
TEST_F(E2eTest, StopDuringALoadShowsTheFileOnceContinued) {
  if (session::wrapped())
    GTEST_SKIP() << "valgrind takes a stop itself, and its default action "
                    "there does not stop the process";
  std::string file;
  for (int line = 1; file.size() < 30'000'000; ++line)
    file += "line " + std::to_string(line) + "\n";
  Options options;
  options.file = file;
  options.rows = 5;
  options.seat = session::Seat::job;
  options.wait_for_start = false;
  // A loaded machine may not look at the editor until its load is done:
  // a few tries catch it loading.
  for (int tries = 1;; ++tries) {
    start(options);
    try {
      session::wait_until_loading(s);
      break;
    } catch (const std::runtime_error &missed) {
      if (tries == 5) throw;
      session::finish(s);
    }
  }
  kill(s.pid, SIGTSTP);
  ASSERT_TRUE(session::becomes_stopped(s, 30'000)) << "it never stopped";
  kill(s.pid, SIGCONT);
  session::wait_idle(s);
  expect_screen({"1    line 1", "2    line 2", "3    line 3", "4    line 4"},
                "[Normal]e 5");
  session::type(s, "q");
  EXPECT_EQ(session::wait_exit(s), 0);
}

// Keys that need the rest of a file still loading (Insert mode on the
// last of its first lines) wait for it and take it over; then the editor
// waits for the next key at rest, as it does after a load it saw end.
TEST_F(E2eTest, KeysThatTakeTheRestOverLeaveTheEditorAtRest) {
  std::size_t size = 30'000'000;
  if (sanitized) size = 10'000'000;
  if (session::wrapped()) size = 1'000'000;
  std::string file;
  for (int line = 1; line <= 30; ++line)
    file += "line " + std::to_string(line) + "\n";
  // Longer than the first lines read: the text begins with 30 lines.
  file += std::string(300'000, 'a') + "\n";
  while (file.size() < size) file += "more of the text\n";
  Options options;
  options.file = file;
  options.rows = 5;
  // A loaded machine may not look at the editor until its load is done:
  // a few tries catch it loading.
  for (int tries = 1;; ++tries) {
    start(options);
    if (session::still_loading(s)) break;
    ASSERT_LT(tries, 5) << "the editor was never seen loading the file";
    session::finish(s);
  }
  // Sent at once: the last Down, onto the line read only in part, waits
  // for the rest, and the x after it.
  std::string keys = "i";
  for (int down = 0; down < 30; ++down) keys += "<Down>";
  std::string bytes;
  for (const std::string &key : session::encode(s, keys + "x")) bytes += key;
  session::send_bytes(s, bytes);
  EXPECT_FALSE(session::still_loading(s));
  expect_screen({"28   line 28", "29   line 29", "30   line 30",
                 "31   x" + std::string(34, 'a')},
                "[Insert]aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  quit_and_check(file);
}

TEST_F(E2eTest, FileOverTheSizeLimitIsRefused) {
  Options options;
  options.sparse_size = 2147483648LL;  // one byte past the limit
  start(options);
  expect_ending(1, "File too large to open: the limit is 2147483647 bytes");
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
    long long file_size;
    long long limit;
  };
  const Case cases[] = {{"while loading", 512LL << 20, 256LL << 20},
                        {"at the start, small file", 0, 30LL << 20},
                        {"at the start, large file", 100LL << 20, 30LL << 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    if (c.file_size > 0)
      options.sparse_size = c.file_size;
    else
      options.file = three_lines;
    options.memory_limit = c.limit;
    start(options);
    if (c.file_size == 512LL << 20) {
      expect_ending(3, "Out of memory");
    } else {
      expect_ending_before_curses(3, "Out of memory");
    }
    session::finish(s);
  }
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
