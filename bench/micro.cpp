// Microbenchmarks of the editor's hot paths: a key, the frame the view
// draws after it, and the bytes the screen writer sends for that frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands.h"
#include "dynstr.h"
#include "editor.h"
#include "frame_screen.h"
#include "screen_writer.h"
#include "view.h"

namespace {

// Lines of C-like text, about 32 bytes each on average.
std::string c_like_text(std::size_t bytes) {
  static const char *const shapes[] = {
      "static int function(struct node *n, size_t count) {\n",
      "    for (size_t i = 0; i < count; i++) {\n",
      "        n->value += buffer[i] * 7;\n",
      "    }\n",
      "    return n->value > 0 ? result : -1;\n",
      "}\n",
      "\n"};
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) text += shapes[i % 7];
  text.resize(bytes);
  return text;
}

// A text, a view of it on a 24x80 screen, and what an xterm shows of it.
struct Screen {
  Editor editor;
  View view;
  ShownScreen shown;
};

// The codes of xterm-256color's entry.
ScreenCodes xterm_codes() {
  return {.cup = "\x1b[%i%p1%d;%p2%dH",
          .vpa = "\x1b[%i%p1%dd",
          .hpa = "\x1b[%i%p1%dG",
          .cr = "\r",
          .cuu1 = "\x1b[A",
          .cud1 = "\n",
          .ind = "\n",
          .ri = "\x1bM",
          .csr = "\x1b[%i%p1%d;%p2%dr",
          .el = "\x1b[K",
          .clear = "\x1b[H\x1b[2J"};
}

Screen screen_of(Editor editor) {
  Screen screen{editor, test_screen::view_over(editor, 24, 80),
                cleared_screen(xterm_codes(), {24, 80})};
  return screen;
}

// The frame the key loop draws after a key, and what the writer sends.
void draw(Screen *screen) {
  refresh_buffer(&screen->editor, &screen->view);
  benchmark::DoNotOptimize(frame_bytes(&screen->shown, screen->view.frame));
}

DynStr dynstr_of(const std::string &text) {
  DynStr s = str_with_capacity(static_cast<std::int32_t>(text.size()));
  std::copy(text.begin(), text.end(), s.data);
  s.len = static_cast<std::uint32_t>(text.size());
  return s;
}

// Typing one byte into the middle of a 10,000-byte line, then taking it
// back with Backspace, so every iteration sees the same line.
void BM_TypeIntoLongLine(benchmark::State &state) {
  Screen s =
      screen_of(test_screen::editor_over(std::string(10000, 'a') + "\n"));
  s.editor.col = 5000;
  for (auto _ : state) {
    addchar(&s.editor, &s.view, 'x');
    draw(&s);
    move_cursor(&s.editor, &s.view, -1, 0);
    delchar(&s.editor, &s.view);
    draw(&s);
  }
  release_editor(&s.editor);
}
BENCHMARK(BM_TypeIntoLongLine);

// Enter and the join that takes it back, each timed alone, in the middle
// of a text of 3,000,000 lines: both move half the line array.
constexpr int many_lines = 3000000;

Editor editor_of_many_lines() {
  std::string text;
  for (int i = 0; i < many_lines; ++i)
    text += "line " + std::to_string(i) + "\n";
  Editor editor = test_screen::editor_over(text);
  editor.row = many_lines / 2;
  editor.col = 3;
  return editor;
}

void BM_EnterIn3MillionLines(benchmark::State &state) {
  Screen s = screen_of(editor_of_many_lines());
  for (auto _ : state) {
    pressed_enter(&s.editor, &s.view);
    state.PauseTiming();
    move_cursor(&s.editor, &s.view, -1, 0);
    delchar(&s.editor, &s.view);
    state.ResumeTiming();
  }
  release_editor(&s.editor);
}
BENCHMARK(BM_EnterIn3MillionLines)->Unit(benchmark::kMillisecond);

void BM_JoinIn3MillionLines(benchmark::State &state) {
  Screen s = screen_of(editor_of_many_lines());
  for (auto _ : state) {
    state.PauseTiming();
    pressed_enter(&s.editor, &s.view);
    move_cursor(&s.editor, &s.view, -1, 0);
    state.ResumeTiming();
    delchar(&s.editor, &s.view);
  }
  release_editor(&s.editor);
}
BENCHMARK(BM_JoinIn3MillionLines)->Unit(benchmark::kMillisecond);

// One key and the frame the key loop draws after it, timed, and the key
// that takes it back, untimed, so that every iteration starts from the
// same text and cursor. In the benchmarks' names the key is its number
// here: 0 a typed byte, 1 Left, 2 Right, 3 Enter, 4 Down.
enum TimedKey : int { typed_byte, left, right, enter, down };

void press_and_take_back(benchmark::State &state, Screen *s, TimedKey key) {
  Editor *editor = &s->editor;
  View *view = &s->view;
  for (auto _ : state) {
    switch (key) {
      case typed_byte:
        addchar(editor, view, 'x');
        draw(s);
        state.PauseTiming();
        backspace(editor, view);
        break;
      case left:
        move_cursor(editor, view, -1, 0);
        draw(s);
        state.PauseTiming();
        move_cursor(editor, view, 1, 0);
        break;
      case right:
        move_cursor(editor, view, 1, 0);
        draw(s);
        state.PauseTiming();
        move_cursor(editor, view, -1, 0);
        break;
      case enter:
        pressed_enter(editor, view);
        draw(s);
        state.PauseTiming();
        backspace(editor, view);
        break;
      case down:
        move_cursor(editor, view, 0, 1);
        draw(s);
        state.PauseTiming();
        move_cursor(editor, view, 0, -1);
        break;
    }
    draw(s);
    state.ResumeTiming();
  }
}

// A Down, a typed byte and an Enter, near the top of 3,000,000 lines and
// at line 3,000,000, with the view following the cursor: each costs the
// same at any depth, but for the lines an Enter moves.
void BM_KeyAtLine(benchmark::State &state) {
  Screen s = screen_of(editor_of_many_lines());
  s.editor.insert_mode = true;
  s.editor.row = static_cast<std::uint32_t>(state.range(1)) - 1;
  s.editor.col = 3;
  move_cursor(&s.editor, &s.view, 0, 0);
  draw(&s);
  press_and_take_back(state, &s, static_cast<TimedKey>(state.range(0)));
  release_editor(&s.editor);
}
BENCHMARK(BM_KeyAtLine)
    ->ArgNames({"key", "line"})
    ->ArgsProduct({{down, typed_byte, enter}, {10, many_lines}})
    ->Unit(benchmark::kMicrosecond);

// Keys at the end of a file of one 100 MB line, whose cursor must be shown
// deep down the line's 1.3 million rows.
void BM_LongLineEnd(benchmark::State &state) {
  std::string line = c_like_text(100 * 1000 * 1000);
  std::replace(line.begin(), line.end(), '\n', ' ');
  Screen s = screen_of(editor_from(dynstr_of(line)));
  s.editor.insert_mode = true;
  s.editor.col = line_length(&s.editor, 0);
  move_cursor(&s.editor, &s.view, 0, 0);
  draw(&s);
  press_and_take_back(state, &s, static_cast<TimedKey>(state.range(0)));
  release_editor(&s.editor);
}
BENCHMARK(BM_LongLineEnd)
    ->ArgName("key")
    ->DenseRange(typed_byte, enter)
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

// What quitting would cost if the editor gave back its 3,000,000 lines one
// by one; the program leaves that to the system instead.
void BM_ReleaseEditorOf3MillionLines(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    Editor editor = editor_of_many_lines();
    state.ResumeTiming();
    release_editor(&editor);
  }
}
BENCHMARK(BM_ReleaseEditorOf3MillionLines)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_FullRedraw24x80(benchmark::State &state) {
  Editor editor = test_screen::editor_over(c_like_text(100000));
  View view = test_screen::view_over(editor, 24, 80);
  for (auto _ : state) refresh_buffer(&editor, &view);
  release_editor(&editor);
}
BENCHMARK(BM_FullRedraw24x80)->Unit(benchmark::kMicrosecond);

void BM_Split10MBIntoLines(benchmark::State &state) {
  DynStr text = dynstr_of(c_like_text(10 * 1000 * 1000));
  for (auto _ : state) {
    std::int32_t count = 0;
    DynStr *lines = str_lines(&text, &count);
    state.PauseTiming();
    for (std::int32_t i = 0; i < count; ++i) str_dealloc(&lines[i]);
    std::free(lines);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * text.len);
  str_dealloc(&text);
}
BENCHMARK(BM_Split10MBIntoLines)->Unit(benchmark::kMillisecond);

// The program in a pseudo terminal of its own, in a directory holding
// "somecode.c".
struct Program {
  pid_t pid;
  int master;
};

Program start_program(const char *binary, const std::filesystem::path &dir,
                      bool input_closed) {
  Program p{-1, -1};
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  p.pid = forkpty(&p.master, nullptr, nullptr, &size);
  if (p.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    if (input_closed) dup2(null_fd, 0);
    dup2(null_fd, 2);
    setenv("TERM", "xterm-256color", 1);
    execl(binary, binary, static_cast<char *>(nullptr));
    _exit(127);
  }
  return p;
}

// Reads the program's output until `text` has come, or the output ends.
void read_until(const Program &p, const std::string &text) {
  std::string seen;
  char buffer[65536];
  for (ssize_t n; (n = read(p.master, buffer, sizeof buffer)) > 0;) {
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(text) != std::string::npos) return;
    if (seen.size() > text.size()) seen.erase(0, seen.size() - text.size());
  }
}

void end_program(const Program &p) {
  char buffer[65536];
  while (read(p.master, buffer, sizeof buffer) > 0) {
  }
  waitpid(p.pid, nullptr, 0);
  close(p.master);
}

struct FileDir {
  std::filesystem::path dir;
};

FileDir write_file(std::size_t bytes) {
  namespace fs = std::filesystem;
  fs::path dir =
      fs::temp_directory_path() / ("micro-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "somecode.c", std::ios::binary) << c_like_text(bytes);
  return {dir};
}

// The built editor, which the benchmarks of the whole program run; null,
// and the benchmark skipped, when EDITOR_BINARY does not name it.
const char *editor_binary(benchmark::State &state) {
  const char *binary = std::getenv("EDITOR_BINARY");
  if (binary == nullptr) state.SkipWithError("EDITOR_BINARY is not set");
  return binary;
}

// The whole program on a 10 MB file: start, load, first screen, and out
// again (its input is closed, so it ends by itself).
void BM_Load10MBFile(benchmark::State &state) {
  const char *binary = editor_binary(state);
  if (binary == nullptr) return;
  FileDir file = write_file(10 * 1000 * 1000);
  for (auto _ : state) end_program(start_program(binary, file.dir, true));
  std::filesystem::remove_all(file.dir);
}
BENCHMARK(BM_Load10MBFile)->Unit(benchmark::kMillisecond);

// Quitting with 100 MB loaded: from the q to the program's end.
void BM_Quit100MBFile(benchmark::State &state) {
  const char *binary = editor_binary(state);
  if (binary == nullptr) return;
  FileDir file = write_file(100 * 1000 * 1000);
  for (auto _ : state) {
    Program p = start_program(binary, file.dir, false);
    read_until(p, "[Normal]");
    auto start = std::chrono::steady_clock::now();
    if (write(p.master, "q", 1) != 1) state.SkipWithError("cannot type q");
    end_program(p);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::filesystem::remove_all(file.dir);
}
BENCHMARK(BM_Quit100MBFile)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
