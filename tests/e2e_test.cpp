// The built editor in a real terminal: start-up and its failures, both
// modes' keys, the trace on standard error, the exit status, and the file
// left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "terminal_session.h"

namespace {

using session::Options;
using session::Pos;
using session::Session;
using Rows = std::vector<std::string>;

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
  void expect_top_rows(const Rows &expected) {
    for (std::size_t r = 0; r < expected.size(); ++r)
      EXPECT_EQ(session::row(s, static_cast<int>(r)), expected[r])
          << "screen row " << r;
  }
  // The indicator stands at the start of the bottom row.
  void expect_status(const std::string &indicator) {
    EXPECT_EQ(session::row(s, s.rows - 1).substr(0, 8), indicator);
  }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

const std::string three_lines = "abc\ndef\nghi\n";
const Rows untouched = {"1    abc", "2    def", "3    ghi", ""};

// One typed case: the file, the keys, then the top of the screen, the
// cursor and the trace that should follow. The bottom row shows the mode.
struct KeyCase {
  const char *name;
  std::string file;
  std::string keys;
  Rows top;
  Pos cursor;
  std::string trace;
  const char *status = "[Insert]";
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

struct KeyTableTest : E2eTest, testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, Run) {
  const KeyCase &c = GetParam();
  Options options;
  options.file = c.file;
  start(options);
  session::type(s, c.keys);
  expect_top_rows(c.top);
  expect_status(c.status);
  EXPECT_EQ(session::cursor(s), c.cursor);
  quit_and_check(c.file);
  EXPECT_EQ(session::trace(s), c.trace);
}

std::string case_name(const testing::TestParamInfo<KeyCase> &info) {
  return info.param.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(NormalMode, KeyTableTest, testing::Values(
    KeyCase{"other_keys_change_nothing", three_lines,
            "IQ<Esc><Enter><Up><Down><Left><Right><C-c><C-z><Del><BS>x",
            untouched, {0, 5}, "", "[Normal]"},
    KeyCase{"i_enters_insert_mode", three_lines, "i", untouched, {0, 5}, ""},
    KeyCase{"escape_returns_to_normal_mode", three_lines, "i<Right><Esc>",
            untouched, {0, 6}, "", "[Normal]"},
    KeyCase{"back_in_normal_mode_keys_are_not_typed", three_lines,
            "i<Esc>xi", untouched, {0, 5}, ""}
), case_name);

INSTANTIATE_TEST_SUITE_P(InsertMode, KeyTableTest, testing::Values(
    KeyCase{"typed_key_is_traced", three_lines, "ix",
            {"1    xabc"}, {0, 6}, "120\n"},
    KeyCase{"i_and_q_are_typed", three_lines, "iiq",
            {"1    iqabc"}, {0, 7}, "105\n113\n"},
    KeyCase{"home_types_byte_6", three_lines, "i<Home>",
            {"1    ^Fabc"}, {0, 6}, "262\n"},
    KeyCase{"keypad_enter_types_W_and_splits_nothing", three_lines,
            "i<KPEnter>", {"1    Wabc", "2    def"}, {0, 6}, "343\n"},
    KeyCase{"ctrl_h_is_typed_not_backspace", three_lines, "i<Right><C-h>",
            {"1    a^Hbc"}, {0, 7}, "8\n"},
    KeyCase{"function_key_types_its_low_byte", three_lines, "i<F2>",
            {"1    ^Jabc", "2    def"}, {0, 6}, "266\n"},
    KeyCase{"ctrl_c_is_typed", three_lines, "i<C-c>",
            {"1    ^Cabc"}, {0, 6}, "3\n"},
    KeyCase{"tab_is_typed", three_lines, "i<Tab>",
            {"1       abc"}, {0, 6}, "9\n"},
    // A UTF-8 terminal shows a lone high byte as the replacement character.
    KeyCase{"high_byte_is_typed_as_itself", three_lines, "i<0xE9>",
            {"1    \xEF\xBF\xBD" "abc"}, {0, 6}, "233\n"},
    KeyCase{"arrows_move", three_lines, "i<Down><Right><Right><Up><Left>",
            untouched, {0, 6}, ""},
    KeyCase{"right_wraps_to_next_line", three_lines,
            "i<Right><Right><Right><Right>x",
            {"1    abc", "2    xdef"}, {1, 6}, "120\n"},
    KeyCase{"left_wraps_to_previous_line", three_lines, "i<Down><Left>x",
            {"1    abcx", "2    def"}, {0, 9}, "120\n"},
    KeyCase{"delete_under_cursor", three_lines, "i<Del>",
            {"1    bc", "2    def"}, {0, 5}, ""},
    KeyCase{"delete_at_end_joins", three_lines, "i<Right><Right><Right><Del>",
            {"1    abcdef", "2    ghi", ""}, {0, 8}, ""},
    KeyCase{"enter_splits", three_lines, "i<Right><Enter>",
            {"1    a", "2    bc", "3    def", "4    ghi"}, {1, 5}, ""},
    KeyCase{"backspace_deletes_left", three_lines, "i<Right><Right><BS>",
            {"1    ac"}, {0, 6}, ""},
    KeyCase{"backspace_joins_third_onto_second", three_lines,
            "i<Down><Down><BS>", {"1    abc", "2    defghi", ""}, {1, 8}, ""},
    KeyCase{"backspace_at_start_deletes_under_cursor", three_lines, "i<BS>",
            {"1    bc"}, {0, 5}, ""},
    KeyCase{"backspace_past_the_end_only_moves", three_lines,
            "i<Down><Down><Down><BS>", untouched, {2, 8}, ""},
    KeyCase{"typing_past_the_end_adds_a_line", three_lines,
            "i<Down><Down><Down>z",
            {"1    abc", "2    def", "3    ghi", "4    z"}, {3, 6}, "122\n"},
    KeyCase{"nothing_to_delete_in_empty_text", "", "i<BS><Del>",
            {""}, {0, 5}, ""},
    KeyCase{"typing_into_empty_text", "", "iab<Enter>c",
            {"1    ab", "2    c"}, {1, 6}, "97\n98\n99\n"}
), case_name);
// clang-format on

// What loading makes of a file, as the first screen shows it.
struct LoadCase {
  const char *name;
  std::string file;
  Rows top;
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

struct LoadTest : E2eTest, testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, FirstScreen) {
  const LoadCase &c = GetParam();
  Options options;
  options.file = c.file;
  options.cols = 80;
  start(options);
  expect_top_rows(c.top);
  expect_status("[Normal]");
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
             {"1    one^M", "2    two^M", ""}}
), [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(E2eTest, MissingFileFailsAfterRestoringTheTerminal) {
  start(Options{});
  ASSERT_EQ(session::wait_exit(s), 1);
  // The message follows the switch back from the alternate screen.
  std::size_t restored = s.output.rfind("\x1b[?1049l");
  std::size_t message = s.output.rfind("Failed to open file\r\n");
  ASSERT_NE(message, std::string::npos);
  EXPECT_NE(restored, std::string::npos);
  EXPECT_GT(message, restored);
  EXPECT_EQ(s.output.substr(message), "Failed to open file\r\n");
  EXPECT_EQ(session::trace(s), "");
}

TEST_F(E2eTest, DirectoryOpensAsAnEmptyText) {
  Options options;
  options.file_is_directory = true;
  start(options);
  expect_top_rows({"", ""});
  expect_status("[Normal]");
  EXPECT_EQ(session::cursor(s), (Pos{0, 5}));
  session::type(s, "q");
  EXPECT_EQ(session::wait_exit(s), 0);
  EXPECT_EQ(s.output.find("Failed"), std::string::npos);
}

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
                        {std::string("n\0x\nnext\n", 10), "2    nnext"}};
  for (const Tail &tail : tails) {
    SCOPED_TRACE(tail.second_row);
    Options options;
    options.file = line + "\n" + tail.bytes;
    options.cols = 2600;
    options.rows = 6;
    start(options);
    expect_top_rows({"1    " + line, tail.second_row});
    quit_and_check(*options.file);
    session::finish(s);
  }
}

TEST_F(E2eTest, CommandLineArgumentsChangeNothing) {
  Options options;
  options.file = three_lines;
  options.args = {"other.c", "--help", "-"};
  start(options);
  expect_top_rows(untouched);
  quit_and_check(three_lines);
}

TEST_F(E2eTest, EditsAreNeverWritten) {
  Options options;
  options.file = three_lines;
  start(options);
  session::type(s, "ix<Enter><Del><BS><Down><Down><Down>zz<Esc>");
  expect_top_rows({"1    xbc", "2    def", "3    ghi", "4    zz"});
  session::type(s, "q");
  EXPECT_EQ(session::wait_exit(s), 0);
  EXPECT_EQ(session::file_bytes(s), three_lines);
}

TEST_F(E2eTest, ClosedInputEndsTheEditor) {
  Options options;
  options.file = three_lines;
  options.stdin_closed = true;
  start(options);
  EXPECT_EQ(session::wait_exit(s), 2);
  EXPECT_NE(s.output.find("Keyboard input lost"), std::string::npos);
  EXPECT_EQ(session::trace(s), "");
}

TEST_F(E2eTest, ResizeRedrawsAndTypesNothing) {
  Options options;
  options.file = three_lines;
  start(options);
  session::type(s, "ix");
  session::resize(s, 8, 30);
  expect_top_rows({"1    xabc", "2    def", "3    ghi", ""});
  expect_status("[Insert]");
  EXPECT_EQ(session::cursor(s), (Pos{0, 6}));
  session::type(s, "<Esc>");
  session::resize(s, 5, 20);
  expect_status("[Normal]");
  quit_and_check(three_lines);
  EXPECT_EQ(session::trace(s), "120\n");
}

TEST_F(E2eTest, FileOverTheSizeLimitIsRefused) {
  Options options;
  options.sparse_size = 2147483648LL;  // one byte past the limit
  start(options);
  EXPECT_EQ(session::wait_exit(s), 1);
  EXPECT_NE(s.output.find("File too large to open"), std::string::npos);
}

TEST_F(E2eTest, OutOfMemoryRestoresTheTerminal) {
  if (sanitized || std::getenv("EDITOR_WRAPPER") != nullptr)
    GTEST_SKIP()
        << "a sanitized or wrapped editor cannot run under a memory cap";
  Options options;
  options.sparse_size = 512LL << 20;
  options.memory_limit = 256LL << 20;
  start(options);
  EXPECT_EQ(session::wait_exit(s), 3);
  std::size_t restored = s.output.rfind("\x1b[?1049l");
  std::size_t message = s.output.rfind("Out of memory");
  ASSERT_NE(message, std::string::npos);
  EXPECT_GT(message, restored);
}

TEST_F(E2eTest, UnreadableFileFailsToOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Options options;
  options.file = three_lines;
  options.file_unreadable = true;
  options.unprivileged = true;
  start(options);
  std::optional<int> status = session::wait_exit(s);
  if (status == 127 || status == 125)
    GTEST_SKIP() << "the editor cannot be run as the user nobody here";
  EXPECT_EQ(status, 1);
  EXPECT_NE(s.output.find("Failed to open file"), std::string::npos);
  EXPECT_EQ(session::trace(s), "");
}

TEST_F(E2eTest, BinaryFileOpensAndEditsSafely) {
  std::string bytes;
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(random() % 256);
  Options options;
  options.file = bytes;
  start(options);
  expect_status("[Normal]");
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
  expect_top_rows({"1    " + std::string(35, 'm'), std::string(40, 'm')});
  EXPECT_EQ(session::row(s, s.rows - 1), "[Normal]" + std::string(32, 'm'));
  // In-place edits shift only their screen row: the delete leaves the
  // row's last column blank rather than pulling from the next row.
  session::type(s, "iab<Right><BS>");
  EXPECT_EQ(session::row(s, 0), "1    ab" + std::string(32, 'm'));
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
  expect_top_rows({"1    abc", "2    def", "[Normal]"});
}

TEST_F(E2eTest, UnknownTerminalTypeIsRefusedByCurses) {
  Options options;
  options.file = three_lines;
  options.term = "no-such-terminal";
  start(options);
  EXPECT_EQ(session::wait_exit(s), 1);
  EXPECT_NE(session::trace(s).find("Error opening terminal"),
            std::string::npos);
  EXPECT_EQ(session::file_bytes(s), three_lines);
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
  std::uint32_t seed = std::random_device{}();
  if (const char *fixed = std::getenv("STORM_SEED"))
    seed = static_cast<std::uint32_t>(std::stoul(fixed));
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

}  // namespace
