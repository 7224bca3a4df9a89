// Keys typed while a file loads: through a stand-in for the file that
// holds back every byte past its first lines until the test releases
// them, keys act at once on the lines there are, a key that needs a line
// not read yet waits for the rest, and the text, the frame and the key
// trace come out as the same keys typed after the load give them.
#include "loading.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_screen.h"
#include "key_notation.h"
#include "loader.h"

namespace {

// The file: its first `free_bytes` come at once, the rest once released.
struct HeldFile {
  std::string bytes;
  std::size_t free_bytes;
  std::mutex lock = {};
  std::condition_variable changed = {};
  bool released = false;
  int reads_held = 0;
};

ssize_t read_held(void *context, char *into, std::size_t size,
                  std::uint64_t offset) {
  auto *file = static_cast<HeldFile *>(context);
  if (offset + size > file->free_bytes) {
    std::unique_lock<std::mutex> hold(file->lock);
    ++file->reads_held;
    file->changed.notify_all();
    file->changed.wait(hold, [file] { return file->released; });
  }
  if (offset >= file->bytes.size()) return 0;
  std::size_t n = std::min<std::size_t>(size, file->bytes.size() - offset);
  std::memcpy(into, file->bytes.data() + offset, n);
  return static_cast<ssize_t>(n);
}

void release(HeldFile *file) {
  std::lock_guard<std::mutex> hold(file->lock);
  file->released = true;
  file->changed.notify_all();
}

// Waits until the loader is held at the line the file holds back.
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

// What the keys left: the lines, the cursor, the frame and the trace.
struct Outcome {
  std::vector<std::string> lines;
  Pos cursor;
  test_screen::Snapshot screen;
  std::string trace;
};

struct Typing {
  Editor editor{};
  View view{};
  RestOfFile rest;
  std::FILE *trace_file = std::tmpfile();
  WriteMark mark;
  KeyTrace trace{trace_file, &mark};

  Dispatched type(const std::string &keys) {
    std::vector<int> codes = codes_of(keys);
    Dispatched done = dispatch_keys(&editor, &view, &rest, codes.data(),
                                    codes.size(), &trace);
    if (frame_needs_the_rest(&editor, &view, &rest)) {
      int error = 0;
      take_the_rest(&rest, &editor, &error);
    }
    refresh_buffer(&editor, &view);
    return done;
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
  ~Typing() {
    if (rest.loader.joinable()) rest.loader.join();
    release_editor(&editor);
    std::fclose(trace_file);
  }
};

// Numbered lines of about `width` bytes, `size` bytes in all: about 65 of
// 4,000 bytes lie within the first lines of a file.
std::string numbered_lines(std::size_t size, std::size_t width) {
  std::string text;
  for (int n = 1; text.size() < size; ++n) {
    std::string line = "line " + std::to_string(n) + " ";
    line.resize(std::max(width, line.size()), '-');
    text += line + "\n";
  }
  return text;
}

// The screen the tests draw on: a line of 4,000 bytes takes 10 rows.
constexpr int rows = 12, cols = 400;

// Starts the typing on the file's first lines, the rest held back.
void start_held(Typing *t, HeldFile *file, int rows, int cols) {
  ByteSource source{read_held, file, -1};
  Loaded first = first_lines_of(source, first_lines_size);
  ASSERT_GT(first.count, 0u);
  t->editor = editor_from_lines(first.lines, first.count);
  t->view = test_screen::view_over(t->editor, rows, cols);
  ASSERT_TRUE(
      start_loading_the_rest(&t->rest, source, file->bytes.size(), first));
  wait_until_held(file);
}

// The same keys after the whole load.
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

// Keys on the first lines act while the rest is held back; a key on the
// last line there is, or the quit, waits for the rest, released then. The
// first lines may end with the start of a long line, partial: the frame
// shows it as after the load, and keys next to it wait too.
TEST(LoadingTest, KeysActWhileTheFileLoads) {
  const std::string lines = numbered_lines(600'000, 4000);
  const std::string long_line = std::string(600'000, 'L') + "\n";
  const std::string short_then_long =
      numbered_lines(100, 30) + long_line + "after\n";
  struct Case {
    const char *name;
    const std::string &text;
    std::vector<std::string> at_once;  // act while the rest is held
    std::vector<std::string> then;     // once it is released; one waits
  };
  auto repeat = [](const std::string &keys, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += keys;
    return out;
  };
  const Case cases[] = {
      {"edits, then a quit",
       lines,
       {"i<Down>x<Down><Down>yz<Enter>", "<BS><Esc>"},
       {"q"}},
      {"Down past the lines there are",
       lines,
       {"i" + repeat("<Down>", 50) + "ab"},
       {repeat("<Down>", 100) + "w"}},
      {"a paste, then a quit",
       lines,
       {"i"},
       {numbered_lines(20'000, 30) + "<Esc>q"}},
      {"one long line: Insert mode at once, typing waits",
       long_line,
       {"i"},
       {"x<Right><Esc>q"}},
      // Four short lines, then the start of the long one.
      {"next to a partial line",
       short_then_long,
       {"i<Down>x<Down>y"},
       {"<Down>z<Down>w<Esc>q"}},
      {"a join with a partial line",
       short_then_long,
       {"i<Down><Down>"},
       {"<Down>" + repeat("<Right>", 30) + "<Del>v"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> all = c.at_once;
    all.insert(all.end(), c.then.begin(), c.then.end());
    const Outcome want = typed_after_the_load(c.text, all, rows, cols);
    const Outcome first_screen = typed_after_the_load(c.text, {""}, rows, cols);
    HeldFile file{c.text, first_lines_size};
    Typing t;
    start_held(&t, &file, rows, cols);
    t.type("");
    EXPECT_EQ(test_screen::difference(t.outcome().screen, first_screen.screen),
              "")
        << "the first screen is not the one after the load";
    for (const std::string &keys : c.at_once) t.type(keys);
    EXPECT_TRUE(t.rest.pending) << "a key waited for the rest";
    std::jthread releaser([&file] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release(&file);
    });
    for (const std::string &keys : c.then) {
      Dispatched done = t.type(keys);
      EXPECT_EQ(done.failure, LoadFailure::none);
    }
    EXPECT_FALSE(t.rest.pending) << "the rest was never taken";
    expect_same(t.outcome(), want);
  }
}

// Taking the rest over keeps one line array, never two: the whole load's
// block becomes the text's, its first lines replaced by the text's own,
// here edited but as many.
TEST(LoadingTest, TheWholeLoadsBlockBecomesTheLineArray) {
  const std::string text = numbered_lines(600'000, 4000);
  HeldFile file{text, first_lines_size};
  Typing t;
  start_held(&t, &file, rows, cols);
  t.type("i<Down>ab");
  release(&file);
  pollfd done{t.rest.done_fd, POLLIN, 0};
  ASSERT_EQ(poll(&done, 1, 10'000), 1) << "the load never ended";
  const DynStr *block = t.rest.loaded.lines;
  int error = 0;
  ASSERT_EQ(take_the_rest(&t.rest, &t.editor, &error), LoadFailure::none);
  t.type("<Down><Down>");
  EXPECT_EQ(t.editor.lines, block) << "the text's lines are in another block";
  expect_same(
      t.outcome(),
      typed_after_the_load(text, {"i<Down>ab", "<Down><Down>"}, rows, cols));
}

// A resize while the rest is held: a taller screen that the lines there
// are cannot fill waits for the rest before it is drawn.
TEST(LoadingTest, AResizeTheFirstLinesCannotFillWaitsForTheRest) {
  const std::string text = numbered_lines(600'000, 4000);
  HeldFile file{text, first_lines_size};
  Typing t;
  start_held(&t, &file, rows, cols);
  t.type("i<Down><Down>x");
  std::jthread releaser([&file] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release(&file);
  });
  view_resize(&t.view, 1000, cols);
  follow_cursor(&t.editor, &t.view);
  EXPECT_TRUE(frame_needs_the_rest(&t.editor, &t.view, &t.rest));
  t.type("");
  EXPECT_FALSE(t.rest.pending);
  Typing after;
  after.editor = test_screen::editor_over(text);
  after.view = test_screen::view_over(after.editor, rows, cols);
  after.type("i<Down><Down>x");
  view_resize(&after.view, 1000, cols);
  follow_cursor(&after.editor, &after.view);
  after.type("");
  expect_same(t.outcome(), after.outcome());
}

// An ending signal while the rest is held: the load stops, and a key that
// needs the rest gives the load's end, a read cut short.
TEST(LoadingTest, AnEndingSignalStopsTheLoad) {
  const std::string text = numbered_lines(600'000, 4000);
  HeldFile file{text, first_lines_size};
  int stop = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(stop, 0);
  Typing t;
  ByteSource source{read_held, &file, stop};
  Loaded first = first_lines_of(source, first_lines_size);
  t.editor = editor_from_lines(first.lines, first.count);
  t.view = test_screen::view_over(t.editor, rows, cols);
  ASSERT_TRUE(start_loading_the_rest(&t.rest, source, text.size(), first));
  wait_until_held(&file);
  std::uint64_t one = 1;
  ASSERT_EQ(write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  release(&file);
  std::vector<int> quit = codes_of("q");
  Dispatched done =
      dispatch_keys(&t.editor, &t.view, &t.rest, quit.data(), 1, &t.trace);
  EXPECT_EQ(done.failure, LoadFailure::read_error);
  EXPECT_EQ(done.error, ECANCELED);
  close(stop);
}

}  // namespace
