// The built editor in a real terminal: both modes' keys, the trace on
// standard error, the view, pastes and storms of keys, and the file left as
// it was.
#include "e2e.h"

namespace e2e {
namespace {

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

// A delay of up to nine digits is taken as given.
TEST_F(E2eTest, UsersEscapeDelayStands) {
  for (const char *value : {"1500", "000001500"}) {
    SCOPED_TRACE(std::string("ESCDELAY=") + value);
    Options options;
    options.file = three_lines;
    options.escdelay = value;
    start(options);
    session::type(s, "i");
    session::send_now(s, "\x1b");
    EXPECT_FALSE(session::row_shows_within(s, s.rows - 1, "[Normal]", 500));
    EXPECT_TRUE(session::row_shows_within(s, s.rows - 1, "[Normal]", 3000));
    session::finish(s);
  }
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
}  // namespace e2e
