// Keys typed while a file loads: through a stand-in for the file that
// holds back every byte past its first lines until the test lets the rest
// go, as it is then (unchanged, changed in place, cut, grown, or failing),
// keys act at once on the lines there are, a key or a frame that needs a
// line not read yet waits for the rest, and the text, the frame and the
// key trace come out as the same keys typed after loading the version of
// the file the editor ends up holding.
#include "loading.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame_screen.h"
#include "key_notation.h"

namespace {

// The file: its first `free_bytes` come at once; a read past them waits
// until the rest is let go, and then finds the bytes as they are by then.
struct HeldFile {
  std::string bytes;
  std::size_t free_bytes = first_lines_size;
  std::mutex lock = {};
  std::condition_variable changed = {};
  bool released = false;
  int reads_held = 0;
  std::int64_t version = 0;
  int fails_with = 0;  // once let go, every read past the free bytes fails
  // Rewritten after every read: its first bytes count the reads, so that
  // no two readings find it the same; of its start until it is let go, or
  // always.
  enum class Restless { no, until_let_go, always };
  Restless restless = Restless::no;
  int reads = 0;
};

ssize_t read_held(void *context, char *into, std::size_t size,
                  std::uint64_t offset) {
  auto *file = static_cast<HeldFile *>(context);
  std::unique_lock<std::mutex> hold(file->lock);
  if (offset + size > file->free_bytes) {
    ++file->reads_held;
    file->changed.notify_all();
    file->changed.wait(hold, [file] { return file->released; });
    if (file->fails_with != 0) {
      errno = file->fails_with;
      return -1;
    }
  }
  if (offset >= file->bytes.size()) return 0;
  std::size_t n = std::min<std::size_t>(size, file->bytes.size() - offset);
  std::memcpy(into, file->bytes.data() + offset, n);
  if (file->restless == HeldFile::Restless::always ||
      (file->restless == HeldFile::Restless::until_let_go && !file->released)) {
    const std::string count = std::to_string(1'000'000 + ++file->reads);
    file->bytes.replace(0, count.size(), count);
    file->version += 1;
  }
  return static_cast<ssize_t>(n);
}

FileStamp stamp_held(void *context) {
  auto *file = static_cast<HeldFile *>(context);
  std::lock_guard<std::mutex> hold(file->lock);
  return FileStamp{.size = file->bytes.size(), .modified_ns = file->version};
}

// Lets the rest go; `now`, where given, is what the file holds by then.
void release(HeldFile *file, std::optional<std::string> now = std::nullopt,
             int fails_with = 0) {
  std::lock_guard<std::mutex> hold(file->lock);
  if (now) {
    file->bytes = *now;
    file->version += 1;
  }
  file->fails_with = fails_with;
  file->released = true;
  file->changed.notify_all();
}

// Waits until the reading of the rest is held at the bytes held back.
void wait_until_held(HeldFile *file) {
  std::unique_lock<std::mutex> hold(file->lock);
  file->changed.wait(hold, [file] { return file->reads_held > 0; });
}

std::vector<int> codes_of(const std::string &keys) {
  std::vector<int> codes;
  for (const std::string &name : key_names(keys))
    codes.push_back(key_code(name));
  return codes;
}

ScreenSize screen_size(int rows, int cols) {
  return {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols)};
}

// What the keys left: the lines, the cursor, the frame and the trace.
struct Outcome {
  std::vector<std::string> lines;
  Pos cursor;
  test_screen::Snapshot screen;
  std::string trace;
};

// The screen the tests draw on: a line of 4,000 bytes takes 10 rows.
constexpr int rows = 12, cols = 400;

// A reading stopped part-way leaves what it made for the process's end,
// which the editor's Load reaches until then: kept reachable here too.
void leave_to_the_end(const Loaded &left) {
  static auto *kept = new std::vector<Loaded>;
  kept->push_back(left);
}

// Keys typed as the key loop takes them: while the file loads, up to one
// that waits for the rest, which is then taken over; a frame that the
// lines there are cannot fill waits for it too.
struct Typing {
  Editor editor{};
  View view{};
  Load load;
  std::FILE *trace_file = std::tmpfile();
  WriteMark mark;
  KeyTrace trace{trace_file, &mark};
  bool quit = false;
  bool waited = false;  // for the rest, a key or a frame
  LoadFailure failure = LoadFailure::none;
  int error = 0;

  void take_rest() {
    waited = true;
    TakenOver taken = take_the_rest(&load, &editor, &view, &trace);
    failure = taken.failure;
    error = taken.error;
    quit = quit || taken.outcome == KeyOutcome::quit;
  }
  void type(const std::string &keys) {
    std::vector<int> codes = codes_of(keys);
    if (load_pending(&load)) {
      quit = keys_while_loading(&load, &editor, &view, codes.data(),
                                codes.size(), &trace) == KeyOutcome::quit;
      if (quit) return;
      // Keys held act once the rest is in.
      if (keys_held(&load)) take_rest();
    } else {
      quit = handle_keys(&editor, &view, codes.data(), codes.size(), &trace) ==
             KeyOutcome::quit;
    }
    if (frame_waits(&load, &editor, &view)) take_rest();
    refresh_buffer(&editor, &view);
  }
  // The rest is taken over once it is read, as the key loop takes it.
  void finish() {
    if (load_pending(&load)) {
      take_rest();
      waited = false;
      refresh_buffer(&editor, &view);
    }
  }
  void resize(int new_rows, int new_cols) {
    const ScreenSize size = screen_size(new_rows, new_cols);
    if (resize_waits(&load, size)) return;
    view_resize(&view, size);
    follow_cursor(&editor, &view);
  }
  Outcome outcome() {
    std::fflush(trace_file);
    std::rewind(trace_file);
    std::string traced;
    for (int c; (c = std::fgetc(trace_file)) != EOF;)
      traced += static_cast<char>(c);
    return {test_screen::lines_of(editor),
            {static_cast<int>(editor.row), static_cast<int>(editor.col)},
            test_screen::snapshot(view),
            traced};
  }
  // The file held back, let go at the end whatever happened.
  HeldFile *held = nullptr;
  ~Typing() {
    if (held != nullptr) release(held);
    end_load(&load);
    if (load.reading.loaded.failure == LoadFailure::none)
      release_loaded(&load.reading.loaded);
    if (load.reading.loaded.failure == LoadFailure::abandoned)
      leave_to_the_end(load.reading.loaded);
    release_editor(&editor);
    std::fclose(trace_file);
  }
};

// Starts the typing on the file's first lines, the rest held back.
void start_held(Typing *t, HeldFile *file, int rows, int cols,
                bool utf8 = true) {
  ByteSource source{.read_at = read_held, .stamp = stamp_held, .context = file};
  int error = 0;
  ASSERT_EQ(
      begin_load(&t->load, &t->editor, source, screen_size(rows, cols), &error),
      LoadFailure::none);
  ASSERT_TRUE(load_pending(&t->load));
  t->held = file;
  t->view = test_screen::view_over(t->editor, rows, cols, utf8);
  read_the_rest(&t->load);
  ASSERT_GE(rest_done_fd(&t->load), 0) << "the rest is not read beside";
  wait_until_held(file);
}

// The same keys after the whole load of `text`, with a resize after the
// keys of `resize_after`, if any.
Outcome typed_after_the_load(const std::string &text,
                             const std::vector<std::string> &keys, int rows,
                             int cols) {
  Typing t;
  t.editor = test_screen::editor_over(text);
  t.view = test_screen::view_over(t.editor, rows, cols);
  for (const std::string &k : keys) t.type(k);
  return t.outcome();
}

void expect_same(const Outcome &got, const Outcome &want) {
  EXPECT_EQ(got.lines.size(), want.lines.size());
  EXPECT_TRUE(got.lines == want.lines) << "the lines differ";
  EXPECT_EQ(got.cursor, want.cursor) << "the cursor, as (line, column)";
  EXPECT_EQ(test_screen::difference(got.screen, want.screen), "");
  EXPECT_EQ(got.trace, want.trace);
}

// Numbered lines of about `width` bytes, `size` bytes in all: about 65 of
// 4,000 bytes lie within the first lines of a file.
std::string numbered_lines(std::size_t size, std::size_t width,
                           const std::string &shape = "line ") {
  std::string text;
  for (int n = 1; text.size() < size; ++n) {
    std::string line = shape + std::to_string(n) + " ";
    line.resize(std::max(width, line.size()), '-');
    text += line + "\n";
  }
  return text;
}

std::string repeat(const std::string &keys, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += keys;
  return out;
}

// Keys on the first lines act while the rest is held back; a key that may
// reach past the lines there are waits for the rest, let go then. The
// first lines may end with the start of a long line, partial: the frame
// shows it as after the load, and keys on it or next to it wait too.
TEST(LoadingTest, KeysActWhileTheFileLoads) {
  const std::string lines = numbered_lines(600'000, 4000);
  const std::string long_line = std::string(600'000, 'L') + "\n";
  const std::string short_then_long =
      numbered_lines(100, 30) + long_line + "after\n";
  // The long line is the last: the rest completes it and adds none.
  const std::string long_at_the_end = numbered_lines(100, 30) + long_line;
  struct Case {
    const char *name;
    const std::string &text;
    std::vector<std::string> at_once;  // act while the rest is held
    std::vector<std::string> then;     // once it is let go
    bool waits;                        // a key of those waits for it
  };
  const Case cases[] = {
      {"edits, then Down past the lines there are",
       lines,
       {"i<Down>x<Down><Down>yz<Enter>", "<BS><Esc>i"},
       {repeat("<Down>", 100) + "w"},
       true},
      {"typing on the last line there is",
       lines,
       {"i" + repeat("<Down>", 64) + "ab<Enter>c<Left><Up>"},
       {"<Down><Down><Down>w"},
       true},
      {"a paste, then more",
       lines,
       {"i"},
       {numbered_lines(20'000, 30) + "<Esc>"},
       false},
      {"one long line: typing and moving well inside what is held",
       long_line,
       {"i<Left><Up><Esc>i"},
       {"x<Right><Esc>"},
       false},
      // Four short lines, then the start of the long one.
      {"next to a partial line",
       short_then_long,
       {"i<Down>x<Down>y"},
       {"<Down>z<Down>w<Down>u<Esc>"},
       true},
      {"a join with a partial line",
       short_then_long,
       {"i<Down><Down>"},
       {"<Down>" + repeat("<Right>", 30) + "<Del>v"},
       false},
      {"two Enters before a partial line, then the rest",
       short_then_long,
       {"i<Down><Down><Enter><Enter>"},
       {"<Down><Down><Down>x"},
       true},
      {"a partial last line completed: the line past the end after it",
       long_at_the_end,
       {"i<Down><Down>"},
       {"<Down><Down><Down>y"},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> all = c.at_once;
    all.insert(all.end(), c.then.begin(), c.then.end());
    const Outcome want = typed_after_the_load(c.text, all, rows, cols);
    const Outcome first_screen = typed_after_the_load(c.text, {""}, rows, cols);
    HeldFile file{c.text};
    Typing t;
    start_held(&t, &file, rows, cols);
    t.type("");
    EXPECT_EQ(test_screen::difference(t.outcome().screen, first_screen.screen),
              "")
        << "the first screen is not the one after the load";
    for (const std::string &keys : c.at_once) t.type(keys);
    EXPECT_FALSE(t.waited) << "a key waited for the rest";
    EXPECT_TRUE(load_pending(&t.load));
    release(&file);
    for (const std::string &keys : c.then) t.type(keys);
    EXPECT_EQ(t.waited, c.waits) << "whether a key waited for the rest";
    t.finish();
    EXPECT_EQ(t.failure, LoadFailure::none);
    expect_same(t.outcome(), want);
  }
}

// However the file changes while its rest is read, the text is one
// version of it, whole, with the keys typed meanwhile acting on it as
// typing them after the load would: rewritten in place with every line as
// long, cut short, grown, one long line emptied. The first lines cannot
// stand where the whole file holds other bytes.
TEST(LoadingTest, TheTextIsOneVersionOfTheFile) {
  const std::string old_text = numbered_lines(600'000, 11, "OLD ");
  std::string rewritten = old_text;
  for (std::size_t at = 0;
       (at = rewritten.find("OLD", at)) != std::string::npos;)
    rewritten.replace(at, 3, "NEW");
  const std::string one_line = std::string(600'000, 'L') + "\n";
  struct Case {
    const char *name;
    const std::string &was;
    std::string now;
    std::vector<std::string> at_once, then;
  };
  const Case cases[] = {
      {"unchanged", old_text, old_text, {"i<Down>ab<Enter>"}, {"<Down>x"}},
      {"rewritten in place",
       old_text,
       rewritten,
       {"i<Down>ab<Enter>" + repeat("<Down>", 5) + "c"},
       {"<Down>x"}},
      {"cut short",
       old_text,
       old_text.substr(0, 100'000),
       {"i" + repeat("<Down>", 9) + "<Del>d"},
       {repeat("<Down>", 20'000) + "e"}},
      {"grown",
       old_text,
       old_text + numbered_lines(300'000, 30, "MORE "),
       {"i<Enter><Enter>"},
       {repeat("<Down>", 60'000) + "f"}},
      {"a long line emptied", one_line, "", {"i"}, {"g<Esc>"}},
      {"a long line grown",
       one_line,
       "head\n" + one_line + "tail\n",
       {"i<Esc>i"},
       {"h<Down><Down>k"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> all = c.at_once;
    all.insert(all.end(), c.then.begin(), c.then.end());
    const Outcome want = typed_after_the_load(c.now, all, rows, cols);
    HeldFile file{c.was};
    Typing t;
    start_held(&t, &file, rows, cols);
    for (const std::string &keys : c.at_once) t.type(keys);
    EXPECT_FALSE(t.waited) << "a key waited for the rest";
    release(&file, c.now);
    for (const std::string &keys : c.then) t.type(keys);
    t.finish();
    EXPECT_EQ(t.failure, LoadFailure::none);
    expect_same(t.outcome(), want);
  }
}

// A read that fails while the rest is read fails the load, whatever keys
// acted on the first lines; the reason is the system's.
TEST(LoadingTest, AReadThatFailsFailsTheLoad) {
  const std::string text = numbered_lines(600'000, 4000);
  HeldFile file{text};
  Typing t;
  start_held(&t, &file, rows, cols);
  t.type("i<Down>x");
  release(&file, std::nullopt, EIO);
  t.type(repeat("<Down>", 100));
  EXPECT_TRUE(t.waited);
  EXPECT_EQ(t.failure, LoadFailure::read_error);
  EXPECT_EQ(t.error, EIO);
  ::Outcome end = ending_of_load(t.failure, t.error, std::nullopt);
  EXPECT_EQ(end.ending, Ending::read_error);
  EXPECT_EQ(end.detail, std::strerror(EIO));
}

// A quit in Normal mode waits for nothing: the rest need not be read for
// the editor to end.
TEST(LoadingTest, QuitActsAtOnce) {
  const std::string text = numbered_lines(600'000, 4000);
  HeldFile file{text};
  Typing t;
  start_held(&t, &file, rows, cols);
  t.type("i<Down>x<Esc>q");
  EXPECT_TRUE(t.quit);
  EXPECT_FALSE(t.waited);
  EXPECT_TRUE(load_pending(&t.load));
  release(&file);
}

// The first lines end 12 bytes into a long line that begins on the bottom
// row of the first screen: those 12 bytes cannot fill it, so the frame
// waits for the rest, and then shows the line as after the load.
TEST(LoadingTest, APartialLineOnTheBottomRowWaitsForTheRest) {
  constexpr int screen_rows = 24, screen_cols = 80;
  std::string text;
  for (int i = 1; i <= 23; ++i)
    text += "short line " + std::to_string(i) + "\n";
  text += std::string(first_lines_size - 12 - text.size(), '\n');
  text += std::string(1'000'000, '7') + "\nafter\n";
  const Outcome want =
      typed_after_the_load(text, {"", "i"}, screen_rows, screen_cols);
  HeldFile file{text};
  Typing t;
  start_held(&t, &file, screen_rows, screen_cols);
  ASSERT_TRUE(t.load.last_is_partial);
  EXPECT_TRUE(frame_waits(&t.load, &t.editor, &t.view));
  release(&file);
  t.type("");
  EXPECT_TRUE(t.waited);
  t.type("i");
  expect_same(t.outcome(), want);
}

// Taking the rest over keeps one line array, never two: the whole load's
// block becomes the text's.
TEST(LoadingTest, TheWholeLoadsBlockBecomesTheLineArray) {
  const std::string text = numbered_lines(600'000, 4000);
  HeldFile file{text};
  Typing t;
  start_held(&t, &file, rows, cols);
  t.type("i<Down>ab");
  release(&file);
  pollfd done{rest_done_fd(&t.load), POLLIN, 0};
  ASSERT_EQ(poll(&done, 1, 10'000), 1) << "the load never ended";
  const DynStr *block = t.load.reading.loaded.block.lines;
  t.take_rest();
  ASSERT_EQ(t.failure, LoadFailure::none);
  t.type("<Down><Down>");
  EXPECT_EQ(t.editor.lines.block.lines, block)
      << "the text's lines are in another block";
  expect_same(
      t.outcome(),
      typed_after_the_load(text, {"i<Down>ab", "<Down><Down>"}, rows, cols));
}

// A resize while the rest is held: a taller screen that the lines there
// are cannot fill waits for the rest before it is drawn, and the view
// ends where the same keys and resize after the load leave it.
TEST(LoadingTest, AResizeTheFirstLinesCannotFillWaitsForTheRest) {
  const std::string text = numbered_lines(600'000, 4000);
  HeldFile file{text};
  Typing t;
  start_held(&t, &file, rows, cols);
  t.type("i<Down><Down>x");
  t.resize(1000, cols);
  EXPECT_TRUE(frame_waits(&t.load, &t.editor, &t.view));
  release(&file);
  t.type("<Down>y");
  EXPECT_TRUE(t.waited);
  Typing after;
  after.editor = test_screen::editor_over(text);
  after.view = test_screen::view_over(after.editor, rows, cols);
  after.type("i<Down><Down>x");
  after.resize(1000, cols);
  after.type("<Down>y");
  expect_same(t.outcome(), after.outcome());
}

// An ending signal while the rest is held: the reading stops, and the
// load ends by the signal.
TEST(LoadingTest, AnEndingSignalStopsTheLoad) {
  const std::string text = numbered_lines(600'000, 4000);
  HeldFile file{text};
  int stop = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(stop, 0);
  Typing t;
  ByteSource source{.read_at = read_held,
                    .stamp = stamp_held,
                    .context = &file,
                    .stop_fd = stop};
  int error = 0;
  ASSERT_EQ(
      begin_load(&t.load, &t.editor, source, screen_size(rows, cols), &error),
      LoadFailure::none);
  t.view = test_screen::view_over(t.editor, rows, cols);
  read_the_rest(&t.load);
  wait_until_held(&file);
  std::uint64_t one = 1;
  ASSERT_EQ(write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  release(&file);
  t.take_rest();
  EXPECT_EQ(t.failure, LoadFailure::abandoned);
  EXPECT_EQ(ending_of_load(t.failure, t.error, SIGTERM).ending,
            Ending::signalled);
  close(stop);
}

// The first lines of a file whose start ends `held` bytes into a long line
// (none: exactly where a line ends), after a last whole line of 19 bytes.
std::string edge_file(std::size_t held) {
  const std::size_t before = first_lines_size - held - 20;
  std::string text;
  while (before - text.size() > 200) text += std::string(99, 'f') + "\n";
  text += std::string(before - text.size() - 1, 'g') + "\n";
  text += "the last whole line\n";
  return text + std::string(held > 0 ? 1000 : 0, 'P') + (held > 0 ? "\n" : "") +
         "after\n";
}

// Where what is read ends, keys act or wait exactly as the rule says: a
// key waits where what it does, or where it leaves the cursor, depends on
// bytes not read yet. Here the first lines end 20 bytes into a long line,
// after a last whole line of 19 bytes; in a UTF-8 locale the last three
// bytes held may still be part of a character, so a place on the line
// read in part is sure before its byte 17; bytes shown one by one are sure
// before byte 20. Where the first lines end with a whole line, nothing
// past it is sure.
TEST(LoadingTest, KeysAtTheEdgeOfWhatIsReadWaitOrActByTheRule) {
  struct Case {
    const char *name;
    std::size_t held;  // of the line read in part; 0: none
    std::uint32_t up;  // lines above the last there is
    std::uint32_t col;
    const char *key;
    bool utf8;
    bool waits;
  };
  const Case cases[] = {
      {"typed at the last whole line's end", 20, 1, 19, "x", true, false},
      {"typed well inside the line read in part", 20, 0, 5, "x", true, false},
      {"typed before its last three bytes", 20, 0, 16, "x", true, false},
      {"typed among its last three bytes", 20, 0, 17, "x", true, true},
      {"typed at the end of what is held", 20, 0, 20, "x", true, true},
      {"typed before the end, bytes shown alone", 20, 0, 19, "x", false, false},
      {"typed at the end, bytes shown alone", 20, 0, 20, "x", false, true},
      {"Enter well inside", 20, 0, 5, "<Enter>", true, false},
      {"Enter among the last bytes", 20, 0, 17, "<Enter>", true, true},
      {"Right well inside", 20, 0, 5, "<Right>", true, false},
      {"Right onto the last bytes", 20, 0, 16, "<Right>", true, true},
      {"Right off the last whole line onto the line read in part", 20, 1, 19,
       "<Right>", true, false},
      {"Delete well inside", 20, 0, 5, "<Del>", true, false},
      {"Delete that pulls the last bytes to the cursor", 20, 0, 16, "<Del>",
       true, true},
      {"Delete joining the line read in part", 20, 1, 19, "<Del>", true, false},
      {"Backspace well inside", 20, 0, 5, "<BS>", true, false},
      {"Backspace among the last bytes", 20, 0, 17, "<BS>", true, true},
      {"Backspace at the start of the line read in part", 20, 0, 0, "<BS>",
       true, false},
      {"Down onto the line read in part, well inside", 20, 1, 5, "<Down>", true,
       false},
      {"Down onto its last bytes", 20, 1, 17, "<Down>", true, true},
      {"Down off the line read in part", 20, 0, 5, "<Down>", true, true},
      {"Up at the end of what is held", 20, 0, 20, "<Up>", true, false},
      {"Left at the end of what is held", 20, 0, 20, "<Left>", true, false},
      {"typed at the last line's end", 0, 0, 19, "x", true, false},
      {"Enter at the last line's end", 0, 0, 19, "<Enter>", true, false},
      {"Backspace at the last line's end", 0, 0, 19, "<BS>", true, false},
      {"Right inside the last line", 0, 0, 5, "<Right>", true, false},
      {"Right at the last line's end", 0, 0, 19, "<Right>", true, true},
      {"Delete at the last line's end", 0, 0, 19, "<Del>", true, true},
      {"Down from the last line", 0, 0, 5, "<Down>", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HeldFile file{edge_file(c.held)};
    Typing t;
    start_held(&t, &file, rows, cols, c.utf8);
    ASSERT_EQ(t.load.last_is_partial, c.held > 0);
    ASSERT_EQ(line_length(&t.editor, t.editor.line_count - 1),
              c.held > 0 ? c.held : 19u);
    t.editor.insert_mode = true;
    t.editor.row = t.editor.line_count - 1 - c.up;
    t.editor.col = c.col;
    follow_cursor(&t.editor, &t.view);
    std::vector<int> key = codes_of(c.key);
    EXPECT_EQ(keys_while_loading(&t.load, &t.editor, &t.view, key.data(),
                                 key.size(), &t.trace),
              KeyOutcome::stay);
    EXPECT_EQ(keys_held(&t.load), c.waits)
        << "at (" << t.editor.line_count - 1 - c.up << ", " << c.col << ")";
    release(&file);
  }
}

// A quit in Normal mode waits for nothing, on a line read in part too; a
// typed key that waits for the rest is traced once, when it acts.
TEST(LoadingTest, QuitOnALineReadInPartAndTheTraceOfAKeyThatWaited) {
  const std::string text = edge_file(20);
  {
    HeldFile file{text};
    Typing t;
    start_held(&t, &file, rows, cols);
    t.editor.row = t.editor.line_count - 1;
    t.editor.col = 20;
    t.type("q");
    EXPECT_TRUE(t.quit);
    EXPECT_FALSE(t.waited);
    release(&file);
  }
  HeldFile file{text};
  Typing t;
  start_held(&t, &file, rows, cols);
  // Down to the line read in part, a byte typed there, then a Down off it,
  // which waits, and a byte behind it.
  const int down_to_it = static_cast<int>(t.editor.line_count - 1);
  std::vector<int> keys =
      codes_of("i" + repeat("<Down>", down_to_it) + "a<Down>x");
  keys_while_loading(&t.load, &t.editor, &t.view, keys.data(), keys.size(),
                     &t.trace);
  EXPECT_TRUE(keys_held(&t.load));
  EXPECT_EQ(t.outcome().trace, "97\n") << "a key that waits was traced";
  release(&file);
  t.finish();
  EXPECT_EQ(t.outcome().trace, "97\n120\n");
}

// The keys that acted on the first lines act again on the whole text as
// the terminal lays it out: UTF-8 as its characters, with no key at all;
// a resize with no key after it leaves the view following the cursor; a
// resize just after an Up comes after the Up (before it, the view would
// follow the cursor from a row lower down, and stop a line further on).
TEST(LoadingTest, TheReplayIsTheSameKeysAndResizesAfterTheLoad) {
  std::string utf8_lines;
  for (int n = 0; utf8_lines.size() < 600'000; ++n)
    utf8_lines +=
        "ligne \xC3\xA9t\xC3\xA9 " + std::to_string(n) + " \xE2\x82\xAC\n";
  const std::string lines = numbered_lines(600'000, 30);
  struct Step {
    std::string keys;
    int resize_rows;  // 0: no resize after the keys
  };
  struct Case {
    const char *name;
    const std::string &text;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"UTF-8, no key", utf8_lines, {}},
      {"a resize after the keys", lines, {{"i" + repeat("<Down>", 11), 4}}},
      {"a resize just after an Up",
       lines,
       {{"i" + repeat("<Down>", 4) + "<Up>", 4}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto play = [&](Typing *t) {
      for (const Step &step : c.steps) {
        t->type(step.keys);
        if (step.resize_rows > 0) t->resize(step.resize_rows, cols);
      }
    };
    Typing after;
    after.editor = test_screen::editor_over(c.text);
    after.view = test_screen::view_over(after.editor, rows, cols);
    play(&after);
    refresh_buffer(&after.editor, &after.view);
    HeldFile file{c.text};
    Typing t;
    start_held(&t, &file, rows, cols);
    play(&t);
    EXPECT_FALSE(t.waited);
    release(&file);
    t.finish();
    expect_same(t.outcome(), after.outcome());
  }
}

// Each way a load fails has its own message.
TEST(LoadingTest, EachFailureHasItsOwnMessage) {
  struct Case {
    LoadFailure failure;
    Ending ending;
    std::string detail;
  };
  const Case cases[] = {
      {LoadFailure::cannot_open, Ending::cannot_open, ""},
      {LoadFailure::too_large, Ending::too_large,
       "the limit is 2147483647 bytes"},
      {LoadFailure::read_error, Ending::read_error, std::strerror(EIO)},
      {LoadFailure::kept_changing, Ending::read_error,
       "it kept changing while it was read"},
      {LoadFailure::abandoned, Ending::quit, ""},
  };
  for (const Case &c : cases) {
    ::Outcome end = ending_of_load(c.failure, EIO, std::nullopt);
    EXPECT_EQ(end.ending, c.ending) << static_cast<int>(c.failure);
    EXPECT_EQ(end.detail, c.detail) << static_cast<int>(c.failure);
  }
  EXPECT_EQ(ending_of_load(LoadFailure::abandoned, 0, SIGTERM).ending,
            Ending::signalled);
}

// A start that changes on every reading shows nothing until the rest is
// read; once the file holds still, the whole of it shows. A file whose
// bytes change on every reading fails as it kept changing, with its own
// message.
TEST(LoadingTest, AStartThatNeverHoldsStillWaitsForTheWhole) {
  const std::string text = numbered_lines(600'000, 30);
  {
    HeldFile file{text};
    file.restless = HeldFile::Restless::until_let_go;
    Typing t;
    start_held(&t, &file, rows, cols);
    EXPECT_EQ(t.editor.line_count, 0u) << "a start of no version was shown";
    EXPECT_TRUE(frame_waits(&t.load, &t.editor, &t.view));
    release(&file);
    t.finish();
    EXPECT_EQ(t.failure, LoadFailure::none);
    expect_same(t.outcome(),
                typed_after_the_load(file.bytes, {""}, rows, cols));
  }
  HeldFile file{text};
  file.restless = HeldFile::Restless::always;
  Typing t;
  start_held(&t, &file, rows, cols);
  release(&file);
  t.finish();
  EXPECT_EQ(t.failure, LoadFailure::kept_changing);
  EXPECT_EQ(ending_of_load(t.failure, t.error, std::nullopt).detail,
            "it kept changing while it was read");
}

// Where no thread can be had, the rest is read at once on the caller's,
// and an ending signal that came first stops that reading too: the load
// ends by the signal.
TEST(LoadingTest, AnEndingSignalStopsTheRestReadWithoutAThread) {
  HeldFile file{numbered_lines(600'000, 4000)};
  release(&file);
  int stop = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(stop, 0);
  Typing t;
  ByteSource source{.read_at = read_held,
                    .stamp = stamp_held,
                    .context = &file,
                    .stop_fd = stop,
                    .startable_threads = 0};
  int error = 0;
  ASSERT_EQ(
      begin_load(&t.load, &t.editor, source, screen_size(rows, cols), &error),
      LoadFailure::none);
  t.view = test_screen::view_over(t.editor, rows, cols);
  std::uint64_t one = 1;
  ASSERT_EQ(write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  read_the_rest(&t.load);
  EXPECT_TRUE(rest_ready(&t.load)) << "the rest was not read at once";
  EXPECT_EQ(rest_done_fd(&t.load), -1);
  t.take_rest();
  EXPECT_EQ(t.failure, LoadFailure::abandoned);
  EXPECT_EQ(ending_of_load(t.failure, t.error, SIGTERM).ending,
            Ending::signalled);
  close(stop);
}

}  // namespace
