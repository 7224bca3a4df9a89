// Microbenchmarks of the editor's hot paths, on a real curses window.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "curses_screen.h"
#include "dynstr.h"
#include "editor.h"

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

DynStr dynstr_of(const std::string &text) {
  DynStr s = str_with_capacity(static_cast<std::int32_t>(text.size()));
  std::copy(text.begin(), text.end(), s.data);
  s.len = static_cast<std::uint32_t>(text.size());
  return s;
}

// Typing one byte into the middle of a 10,000-byte line, then taking it
// back with Backspace, so every iteration sees the same line.
void BM_TypeIntoLongLine(benchmark::State &state) {
  test_screen::use_screen(24, 80);
  Editor editor = test_screen::editor_over(std::string(10000, 'a') + "\n");
  editor.col = 5000;
  for (auto _ : state) {
    addchar(&editor, 'x');
    move_cursor(&editor, -1, 0);
    delchar(&editor);
  }
  release_editor(&editor);
}
BENCHMARK(BM_TypeIntoLongLine);

// Enter in the middle of a text of 1,000,000 lines, then Backspace joins
// the two halves again.
void BM_EnterAndJoinInMillionLines(benchmark::State &state) {
  test_screen::use_screen(24, 80);
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += "line " + std::to_string(i) + "\n";
  Editor editor = test_screen::editor_over(text);
  editor.row = 500000;
  editor.col = 3;
  for (auto _ : state) {
    pressed_enter(&editor);
    move_cursor(&editor, -1, 0);
    delchar(&editor);
  }
  release_editor(&editor);
}
BENCHMARK(BM_EnterAndJoinInMillionLines)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw24x80(benchmark::State &state) {
  test_screen::use_screen(24, 80);
  Editor editor = test_screen::editor_over(c_like_text(100000));
  for (auto _ : state) refresh_buffer(&editor);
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

// The whole program on a 10 MB file: start, load, first screen, and out
// again (its input is closed, so it ends by itself).
void BM_Load10MBFile(benchmark::State &state) {
  const char *binary = std::getenv("EDITOR_BINARY");
  if (binary == nullptr) {
    state.SkipWithError("EDITOR_BINARY is not set");
    return;
  }
  namespace fs = std::filesystem;
  fs::path dir =
      fs::temp_directory_path() / ("load-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "somecode.c", std::ios::binary)
      << c_like_text(10 * 1000 * 1000);
  for (auto _ : state) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 2);
      setenv("TERM", "xterm-256color", 1);
      execl(binary, binary, static_cast<char *>(nullptr));
      _exit(127);
    }
    char buffer[65536];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    waitpid(pid, nullptr, 0);
    close(master);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_Load10MBFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
