// The built editor in a real terminal: start-up and its failures, both
// modes' keys, the trace on standard error, the exit status, and the file
// left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "terminal_session.h"

namespace {

using session::Options;

using session::Session;
using Rows = std::vector<std::string>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A session that is always cleaned up.
struct E2eTest : testing::Test {
  Session s;
  void start(const Options &options) { s = session::start(options); }
  void TearDown() override { session::finish(s); }
  // Ends the editor as a user would and checks that nothing was written.
  void quit_and_check(const std::string &file) {
    session::type(s, "<Esc>q");
    EXPECT_EQ(session::wait_exit(s), 0);
    EXPECT_EQ(session::file_bytes(s), file);
  }
  // The screen: `top` from row 0 down, `bottom` on the bottom row, and
  // every other row blank.
  void expect_screen(const Rows &top, const std::string &bottom) {
    for (int r = 0; r < s.rows - 1; ++r) {
      std::string expected =
          static_cast<std::size_t>(r) < top.size() ? top[r] : "";
      EXPECT_EQ(session::row(s, r), expected) << "screen row " << r;
    }
    EXPECT_EQ(session::row(s, s.rows - 1), bottom) << "the bottom row";
  }
  // The editor ended with the status, and after the terminal was restored
  // wrote exactly the message, and nothing to standard error.
  void expect_ending(int status, const std::string &message) {
    ASSERT_EQ(session::wait_exit(s), status);
    std::size_t restored = s.output.rfind("\x1b[?1049l");
    ASSERT_NE(restored, std::string::npos)
        << "the screen was not restored; the editor wrote "
        << testing::PrintToString(s.output) << " and on standard error "
        << testing::PrintToString(session::trace(s));
    std::size_t line = s.output.rfind(message + "\r\n");
    ASSERT_NE(line, std::string::npos) << "no message: " << message;
    EXPECT_GT(line, restored);
    EXPECT_EQ(s.output.substr(line), message + "\r\n");
    EXPECT_TRUE(session::settings_restored(s));
    EXPECT_EQ(session::trace(s), "");
  }
  // The terminal hangs up: the editor ends as lost output, status 5, and
  // says so on standard error, after the trace it wrote.
  void expect_lost_output_after_a_hang_up(const std::string &trace) {
    session::hang_up(s);
    EXPECT_EQ(session::wait_exit_unread(s, 10'000 * (sanitized ? 3 : 1)), 5);
    EXPECT_EQ(s.killed_by, 0);
    EXPECT_EQ(session::trace(s), trace + "Terminal output lost\n");
  }
  // The same for an editor that ended before curses started: the message
  // is all it wrote.
  void expect_ending_before_curses(int status, const std::string &message) {
    ASSERT_EQ(session::wait_exit(s), status);
    EXPECT_EQ(s.output, message + "\r\n");
    EXPECT_TRUE(session::settings_restored(s));
    EXPECT_EQ(session::trace(s), "");
  }
};

const std::string three_lines = "abc\ndef\nghi\n";
const Rows untouched = {"1    abc", "2    def", "3    ghi"};

// One typed case: the file, the keys, then the screen rows from the top
// (every row below them blank), the cursor and the trace that should
// follow. The bottom row shows the mode.
struct KeyCase {
  const char *name;
  std::string file = three_lines;
  std::string keys;
  Rows top;
  Pos cursor;
  std::string trace = "";
  std::string status = "[Insert]";  // the whole bottom row
  int rows = 12;
  int cols = 40;
  std::string locale = "C.UTF-8";
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

struct KeyTableTest : E2eTest, testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, Run) {
  const KeyCase &c = GetParam();
  Options options;
  options.file = c.file;
  options.rows = c.rows;
  options.cols = c.cols;
  options.locale = c.locale;
  start(options);
  session::type(s, c.keys);
  expect_screen(c.top, c.status);
  EXPECT_EQ(session::cursor(s), c.cursor);
  quit_and_check(c.file);
  EXPECT_EQ(session::trace(s), c.trace);
}

std::string case_name(const testing::TestParamInfo<KeyCase> &info) {
  return info.param.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(NormalMode, KeyTableTest, testing::Values(
    KeyCase{.name = "other_keys_change_nothing",
            .keys = "IQ<Esc><Enter><Up><Down><Left><Right><C-c><C-z><Del><BS>x",
            .top = untouched, .cursor = {0, 5}, .status = "[Normal]"},
    KeyCase{.name = "i_enters_insert_mode",
            .keys = "i", .top = untouched, .cursor = {0, 5}},
    KeyCase{.name = "escape_returns_to_normal_mode",
            .keys = "i<Right><Esc>", .top = untouched, .cursor = {0, 6},
            .status = "[Normal]"},
    KeyCase{.name = "back_in_normal_mode_keys_are_not_typed",
            .keys = "i<Esc>xi", .top = untouched, .cursor = {0, 5}}
), case_name);

INSTANTIATE_TEST_SUITE_P(InsertMode, KeyTableTest, testing::Values(
    KeyCase{.name = "typed_key_is_traced",
            .keys = "ix", .top = {"1    xabc", "2    def", "3    ghi"},
            .cursor = {0, 6}, .trace = "120\n"},
    KeyCase{.name = "i_and_q_are_typed",
            .keys = "iiq", .top = {"1    iqabc", "2    def", "3    ghi"},
            .cursor = {0, 7}, .trace = "105\n113\n"},
    KeyCase{.name = "home_types_byte_6",
            .keys = "i<Home>", .top = {"1    ^Fabc", "2    def", "3    ghi"},
            .cursor = {0, 7}, .trace = "262\n"},
    KeyCase{.name = "keypad_enter_types_W_and_splits_nothing",
            .keys = "i<KPEnter>", .top = {"1    Wabc", "2    def", "3    ghi"},
            .cursor = {0, 6}, .trace = "343\n"},
    KeyCase{.name = "ctrl_h_is_typed_not_backspace",
            .keys = "i<Right><C-h>",
            .top = {"1    a^Hbc", "2    def", "3    ghi"},
            .cursor = {0, 8}, .trace = "8\n"},
    KeyCase{.name = "function_key_types_its_low_byte",
            .keys = "i<F2>", .top = {"1    ^Jabc", "2    def", "3    ghi"},
            .cursor = {0, 7}, .trace = "266\n"},
    KeyCase{.name = "ctrl_c_is_typed",
            .keys = "i<C-c>", .top = {"1    ^Cabc", "2    def", "3    ghi"},
            .cursor = {0, 7}, .trace = "3\n"},
    KeyCase{.name = "tab_is_typed",
            .keys = "i<Tab>", .top = {"1       abc", "2    def", "3    ghi"},
            .cursor = {0, 8}, .trace = "9\n"},
    // A byte that is no UTF-8 character is shown by its value.
    KeyCase{.name = "high_byte_is_typed_as_itself",
            .keys = "i<0xE9>", .top = {"1    <E9>abc", "2    def", "3    ghi"},
            .cursor = {0, 9}, .trace = "233\n"},
    KeyCase{.name = "arrows_move",
            .keys = "i<Down><Right><Right><Up><Left>", .top = untouched,
            .cursor = {0, 6}},
    KeyCase{.name = "right_wraps_to_next_line",
            .keys = "i<Right><Right><Right><Right>x",
            .top = {"1    abc", "2    xdef", "3    ghi"},
            .cursor = {1, 6}, .trace = "120\n"},
    KeyCase{.name = "left_wraps_to_previous_line",
            .keys = "i<Down><Left>x",
            .top = {"1    abcx", "2    def", "3    ghi"},
            .cursor = {0, 9}, .trace = "120\n"},
    KeyCase{.name = "delete_under_cursor",
            .keys = "i<Del>", .top = {"1    bc", "2    def", "3    ghi"},
            .cursor = {0, 5}},
    KeyCase{.name = "delete_at_end_joins",
            .keys = "i<Right><Right><Right><Del>",
            .top = {"1    abcdef", "2    ghi"}, .cursor = {0, 8}},
    KeyCase{.name = "enter_splits",
            .keys = "i<Right><Enter>",
            .top = {"1    a", "2    bc", "3    def", "4    ghi"},
            .cursor = {1, 5}},
    KeyCase{.name = "backspace_deletes_left",
            .keys = "i<Right><Right><BS>",
            .top = {"1    ac", "2    def", "3    ghi"}, .cursor = {0, 6}},
    KeyCase{.name = "backspace_joins_third_onto_second",
            .keys = "i<Down><Down><BS>", .top = {"1    abc", "2    defghi"},
            .cursor = {1, 8}},
    KeyCase{.name = "backspace_at_start_deletes_under_cursor",
            .keys = "i<BS>", .top = {"1    bc", "2    def", "3    ghi"},
            .cursor = {0, 5}},
    KeyCase{.name = "backspace_past_the_end_only_moves",
            .keys = "i<Down><Down><Down><BS>", .top = untouched,
            .cursor = {2, 8}},
    KeyCase{.name = "typing_past_the_end_adds_a_line",
            .keys = "i<Down><Down><Down>z",
            .top = {"1    abc", "2    def", "3    ghi", "4    z"},
            .cursor = {3, 6}, .trace = "122\n"},
    KeyCase{.name = "nothing_to_delete_in_empty_text",
            .file = "", .keys = "i<BS><Del>", .top = {}, .cursor = {0, 5}},
    KeyCase{.name = "typing_into_empty_text",
            .file = "", .keys = "iab<Enter>c", .top = {"1    ab", "2    c"},
            .cursor = {1, 6}, .trace = "97\n98\n99\n"}
), case_name);
// clang-format on

// What the screen shows of long lines, the bottom row, the rows below it,
// and text that is not ASCII.
INSTANTIATE_TEST_SUITE_P(
    Screen, KeyTableTest,
    testing::Values(
        KeyCase{.name = "cursor_below_a_wrapped_line",
                .file = std::string(50, 'a') + "\nhello\n",
                .keys = "i<Down>X",
                .top = {"1    " + std::string(35, 'a'), std::string(15, 'a'),
                        "2    Xhello"},
                .cursor = {2, 6},
                .trace = "88\n"},
        KeyCase{.name = "typing_past_the_right_edge_wraps",
                .file = "abc\nnext\n",
                .keys = "i<Right><Right><Right>defghij",
                .top = {"1    abcdefg", "hij", "2    next"},
                .cursor = {1, 3},
                .trace = "100\n101\n102\n103\n104\n105\n106\n",
                .cols = 12},
        KeyCase{.name = "edit_on_the_bottom_row_keeps_the_indicator_whole",
                .file = "a\nb\nc\nzyxwvutsrqponmlkjihgfedcba0123\n",
                .keys = "i<Down><Down><Down><Right><Right>Q<Del>",
                .top = {"1    a", "2    b", "3    c", "4    zyQwvutsrqponml"},
                .cursor = {3, 8},
                .trace = "81\n",
                .status = "[Insert]cba0123",
                .rows = 5,
                .cols = 20},
        KeyCase{.name = "typing_far_down_is_drawn_where_it_lands",
                .file = "a\nb\nc\nd\ne\n",
                .keys = "i<Down><Down><Down><Down>xy<Enter>z",
                .top = {"4    d", "5    xy", "6    ze"},
                .cursor = {2, 6},
                .trace = "120\n121\n122\n",
                .rows = 4},
        // On the second byte of é the cursor stands on the character.
        KeyCase{.name = "utf8_text_is_shown_as_characters",
                .file = "caf\xC3\xA9 \xE4\xB8\xAD \xE9!\n",
                .keys = "i<Right><Right><Right><Right>",
                .top = {"1    caf\xC3\xA9 \xE4\xB8\xAD <E9>!"},
                .cursor = {0, 8}},
        KeyCase{.name = "typed_utf8_shows_once_complete",
                .file = "x\n",
                .keys = "i<0xC3><0xA9><0xE4><0xB8><0xAD><0xE9>",
                .top = {"1    \xC3\xA9\xE4\xB8\xAD<E9>x"},
                .cursor = {0, 12},
                .trace = "195\n169\n228\n184\n173\n233\n"},
        // Three columns of text: <FF> does not fit after the gutter, and
        // the first screen's cursor stands where it is drawn.
        KeyCase{.name = "first_cursor_on_the_cell_of_its_byte",
                .file = "\xFF"
                        "abc\n",
                .keys = "",
                .top = {"1", "<FF>abc"},
                .cursor = {1, 0},
                .status = "[Normal]",
                .rows = 5,
                .cols = 8},
        KeyCase{.name = "high_bytes_by_value_in_the_c_locale",
                .file = "caf\xC3\xA9\n",
                .keys = "i<0xE9>",
                .top = {"1    <E9>caf<C3><A9>"},
                .cursor = {0, 9},
                .trace = "233\n",
                .locale = "C"}),
    case_name);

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

TEST_F(E2eTest, CommandLineArgumentsChangeNothing) {
  Options options;
  options.file = three_lines;
  options.args = {"other.c", "--help", "-"};
  start(options);
  expect_screen(untouched, "[Normal]");
  quit_and_check(three_lines);
}

TEST_F(E2eTest, EditsAreNeverWritten) {
  Options options;
  options.file = three_lines;
  start(options);
  session::type(s, "ix<Enter><Del><BS><Down><Down><Down>zz<Esc>");
  expect_screen({"1    xbc", "2    def", "3    ghi", "4    zz"}, "[Normal]");
  session::type(s, "q");
  EXPECT_EQ(session::wait_exit(s), 0);
  EXPECT_EQ(session::file_bytes(s), three_lines);
}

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

// An ESCDELAY that is no whole number of milliseconds counts as unset:
// Escape still leaves Insert mode at once, not after curses' second.
TEST_F(E2eTest, EscapeDelayThatIsNoNumberIsIgnored) {
  for (const char *value : {"", "abc", "-5", "20ms"}) {
    SCOPED_TRACE(std::string("ESCDELAY=") + value);
    Options options;
    options.file = three_lines;
    options.escdelay = value;
    start(options);
    session::type(s, "i");
    session::send_now(s, "\x1b");
    EXPECT_TRUE(session::row_shows_within(s, s.rows - 1, "[Normal]", 400));
    session::type(s, "q");
    EXPECT_EQ(session::wait_exit(s), 0);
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
  if (session::wrapped())
    GTEST_SKIP() << "valgrind takes a stop itself, and its default action "
                    "there does not stop the process";
  Options options;
  options.file = three_lines;
  options.seat = session::Seat::job;
  start(options);
  session::type(s, "i<Down>x");
  kill(s.pid, SIGTSTP);
  ASSERT_TRUE(session::becomes_stopped(s, 10'000)) << "it never stopped";
  session::send_now(s, "yz");
  kill(s.pid, SIGCONT);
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

TEST_F(E2eTest, BinaryFileOpensAndEditsSafely) {
  std::string bytes;
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(random() % 256);
  Options options;
  options.file = bytes;
  start(options);
  EXPECT_EQ(session::row(s, s.rows - 1).substr(0, 8), "[Normal]");
  session::type(s, "i<Del><Enter><BS>x<Down><Right><Del>");
  ASSERT_FALSE(s.exit_status);
  quit_and_check(bytes);
}

TEST_F(E2eTest, MegabyteLineFillsTheScreen) {
  std::string line(1 << 20, 'm');
  Options options;
  options.file = line;
  start(options);
  // The line wraps over every row; the indicator covers the bottom one.
  Rows wrapped(static_cast<std::size_t>(s.rows - 1), std::string(40, 'm'));
  wrapped[0] = "1    " + std::string(35, 'm');
  expect_screen(wrapped, "[Normal]" + std::string(32, 'm'));
  // Edits in the line move its text across the rows it wraps onto.
  session::type(s, "iab<Right><BS>");
  wrapped[0] = "1    ab" + std::string(33, 'm');
  expect_screen(wrapped, "[Insert]" + std::string(32, 'm'));
  quit_and_check(line);
}

TEST_F(E2eTest, TinyTerminalsStillWork) {
  for (auto [rows, cols] : {std::pair{3, 10}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    Options options;
    options.file = three_lines;
    options.rows = rows;
    options.cols = cols;
    start(options);
    session::type(s, "ix<Down><Down><Down><Down>yz<Enter><BS><Left><Del>");
    ASSERT_FALSE(s.exit_status);
    quit_and_check(three_lines);
    EXPECT_EQ(session::trace(s), "120\n121\n122\n");
    session::finish(s);
  }
  Options options;
  options.file = three_lines;
  options.rows = 3;
  options.cols = 10;
  start(options);
  expect_screen({"1    abc", "2    def"}, "[Normal]");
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
  };
  for (const Case &c : {Case{"trace into a pipe nobody reads", true, 2},
                        Case{"a terminal that reads nothing", false, 1}}) {
    SCOPED_TRACE(c.name);
    Options options;
    options.file = text;
    options.rows = 60;
    options.cols = 200;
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
      for (int i = 0; i < 400 && !held_up; ++i) {
        session::resize_now(s, 60 - i % 2, 200 - i % 2);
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
    }
    writer = {};
    session::finish(s);
  }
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

// The bundled example is taller than the screen: a held Down reaches its
// last line and shows it, typing there is drawn where it lands, and a
// resize smaller and larger keeps the cursor in view.
TEST_F(E2eTest, ViewFollowsTheCursorThroughTheExample) {
  // The example lies in the checkout these tests were built from.
  const std::filesystem::path example =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" /
      "somecode.c";
  std::ifstream in(example, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << example;
  const std::string file(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < file.size(); at = end + 1) {
    end = std::min(file.find('\n', at), file.size());
    if (end > at) lines.push_back(file.substr(at, end - at));
  }
  ASSERT_GT(lines.size(), 100u);
  const std::string last = std::to_string(lines.size()) + "  x" + lines.back();
  Options options;
  options.file = file;
  options.rows = 24;
  options.cols = 80;
  start(options);
  session::type(s, "i");
  std::string downs;
  for (std::size_t i = 1; i < lines.size(); ++i)
    downs += session::encode(s, "<Down>")[0];
  session::send_bytes(s, downs);
  session::type(s, "x");
  EXPECT_EQ(session::row(s, 22), last);
  EXPECT_EQ(session::cursor(s), (Pos{22, 6}));
  for (auto [rows, cols] : {std::pair{10, 40}, {24, 80}, {6, 30}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    session::resize(s, rows, cols);
    Pos at = session::cursor(s);
    EXPECT_LE(at.row, rows - 2);
    EXPECT_EQ(session::row(s, at.row).substr(0, 6), last.substr(0, 6));
    EXPECT_EQ(at.col, 6);
  }
  quit_and_check(file);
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
  {
    SCOPED_TRACE("while loading");
    Options options;
    options.kind = session::FileKind::endless_link;
    options.wait_for_start = false;
    start(options);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::optional<double> took = time_to_end(s, SIGTERM);
    ASSERT_TRUE(took);
    std::printf("SIGTERM while loading: ended after %.1f ms\n", *took);
    EXPECT_EQ(s.exit_status, 128 + SIGTERM);
    EXPECT_EQ(s.output.find("[Normal]"), std::string::npos);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::optional<double> took = time_to_end(s, SIGTERM);
    writer = {};
    ASSERT_TRUE(took);
    std::printf("SIGTERM during a 10 MB paste: ended after %.1f ms\n", *took);
    EXPECT_EQ(s.exit_status, 128 + SIGTERM);
    EXPECT_TRUE(session::settings_restored(s));
  }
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
TEST_F(E2eTest, DeadScreenPipeEndsTheEditor) {
  Options options;
  options.file = three_lines;
  options.output = session::Stream::dead_pipe;
  options.error = session::Stream::terminal;
  start(options);
  EXPECT_EQ(session::wait_exit(s), 5);
  EXPECT_TRUE(session::settings_restored(s));
  EXPECT_EQ(s.output, "Terminal output lost\r\n");
}

TEST_F(E2eTest, TraceIsNotWrittenOnTheScreen) {
  Options options;
  options.file = three_lines;
  options.error = session::Stream::terminal;
  start(options);
  session::type(s, "ixy<Enter>");
  expect_screen({"1    xy", "2    abc", "3    def", "4    ghi"}, "[Insert]");
  quit_and_check(three_lines);
}

// Without ESCDELAY, Escape leaves Insert mode at once, yet a key's whole
// sequence, written at once as a terminal does, is still one key.
TEST_F(E2eTest, EscapeIsPromptAndSequencesStayWhole) {
  Options options;
  options.file = three_lines;
  options.escdelay = std::nullopt;
  start(options);
  session::type(s, "i<Down><Right><Del><Up><Left><BS>");
  expect_screen({"1    bc", "2    df", "3    ghi"}, "[Insert]");
  EXPECT_EQ(session::cursor(s), (Pos{0, 5}));
  session::send_now(s, "\x1b");
  EXPECT_TRUE(session::row_shows_within(s, s.rows - 1, "[Normal]", 400));
  session::type(s, "q");
  EXPECT_EQ(session::wait_exit(s), 0);
}

TEST_F(E2eTest, UsersEscapeDelayStands) {
  Options options;
  options.file = three_lines;
  options.escdelay = "1500";
  start(options);
  session::type(s, "i");
  session::send_now(s, "\x1b");
  EXPECT_FALSE(session::row_shows_within(s, s.rows - 1, "[Normal]", 500));
  EXPECT_TRUE(session::row_shows_within(s, s.rows - 1, "[Normal]", 3000));
}

// Some hundreds of lines of C-like text.
std::string c_like_file() {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += "int value_" + std::to_string(i) + " = compute(" +
            std::to_string(i * 7 % 13) + ");\n";
    if (i % 10 == 9) text += "\n";
  }
  return text;
}

// Thousands of random keys, mostly edits, sent in batches. The editor must
// live through them all, trace exactly the keys it typed, and leave the
// file alone.
TEST_F(E2eTest, KeyStorm) {
  // A fixed seed, so that a failure in CI fails again on every run;
  // STORM_SEED picks another.
  std::uint32_t seed = 20261222;
  if (const char *other = std::getenv("STORM_SEED"))
    seed = static_cast<std::uint32_t>(std::stoul(other));
  SCOPED_TRACE("STORM_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string file = c_like_file();
  Options options;
  options.file = file;
  options.rows = 24;
  options.cols = 80;
  start(options);
  session::type(s, "i");

  struct Key {
    std::string notation;
    int traced;
    int weight;
  };
  const Key keys[] = {
      {"<BS>", -1, 12},  {"<Del>", -1, 12},  {"<Enter>", -1, 10},
      {"<Left>", -1, 8}, {"<Right>", -1, 8}, {"<Up>", -1, 8},
      {"<Down>", -1, 8}, {"<Home>", 262, 2}, {"<Tab>", 9, 2},
      {"<C-c>", 3, 1},   {"<C-h>", 8, 1},    {"<0xE9>", 233, 1},
      {"<F2>", 266, 1},  {"", 0, 26},  // a printable character
  };
  std::vector<int> weights;
  for (const Key &k : keys) weights.push_back(k.weight);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> printable(32, 126);

  std::string expected_trace;
  constexpr int total = 20000;
  constexpr int batch = 100;
  for (int sent = 0; sent < total; sent += batch) {
    std::string bytes;
    for (int i = 0; i < batch; ++i) {
      const Key &k = keys[pick(random)];
      std::string notation = k.notation;
      int traced = k.traced;
      if (notation.empty()) {
        traced = printable(random);
        notation =
            traced == '<' ? "<lt>" : std::string(1, static_cast<char>(traced));
      }
      for (const std::string &encoded : session::encode(s, notation))
        bytes += encoded;
      if (traced >= 0) expected_trace += std::to_string(traced) + "\n";
    }
    session::send_bytes(s, bytes);
    ASSERT_FALSE(s.exit_status) << "the editor ended after " << sent << " keys";
  }
  quit_and_check(file);
  EXPECT_EQ(session::trace(s), expected_trace);
}

// A paste comes as one burst of bytes, Enter as a carriage return: every
// byte is taken in order, traced exactly once and drawn.
TEST_F(E2eTest, PasteIsTakenWholeAndInOrder) {
  std::string paste, expected_trace, first_lines;
  for (int i = 0; paste.size() < 100'000; ++i) {
    std::string line = "\tline " + std::to_string(i) + " caf\xC3\xA9 <x>";
    for (unsigned char c : line) expected_trace += std::to_string(c) + "\n";
    paste += line + "\r";
  }
  Options options;
  options.file = "";
  options.rows = 6;
  options.cols = 40;
  start(options);
  session::type(s, "i");
  session::send_bytes(s, paste);
  // The view has followed the cursor down to the new empty last line.
  const int lines =
      static_cast<int>(std::count(paste.begin(), paste.end(), '\r'));
  std::string number = std::to_string(lines);
  number.resize(5, ' ');
  EXPECT_EQ(
      session::row(s, 3),
      number + "   line " + std::to_string(lines - 1) + " caf\xC3\xA9 <x>");
  EXPECT_EQ(session::row(s, 4), std::to_string(lines + 1));
  EXPECT_EQ(session::cursor(s), (Pos{4, 5}));
  EXPECT_EQ(session::trace(s), expected_trace);
  session::type(s, "<Esc>q");
  EXPECT_EQ(session::wait_exit(s), 0);
}

}  // namespace
