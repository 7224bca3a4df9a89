// Open-time benchmark: how long this editor, vim and nano take to show the
// first screen of a large file and to quit, and how much memory they peak
// at, side by side in an 80x24 pseudo terminal. `cat file > /dev/null` is
// the floor. Runs are interleaved and each figure is the median of five.
//
// Usage: open_time EDITOR_BINARY [SIZE_MB ...]   (default sizes: 1 10 100)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rows = 24;
constexpr int cols = 80;
constexpr int runs = 5;
// The first screen is complete when the output has been still this long.
constexpr auto settle = std::chrono::milliseconds(400);

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::string quit_keys;  // empty: not interactive (the floor)
};

struct Sample {
  double first_screen_ms = 0;
  double quit_ms = 0;
  double peak_mb = 0;
};

// Deterministic C-like text, cut to exactly the given size.
void generate(const fs::path &path, std::size_t size) {
  std::string text;
  text.reserve(size + 128);
  char line[128];
  for (std::size_t i = 0; text.size() < size; ++i) {
    switch (i % 7) {
      case 0:
        std::snprintf(
            line, sizeof line,
            "static int function_%zu(struct node *n, size_t count) {\n", i);
        break;
      case 1:
        std::snprintf(line, sizeof line,
                      "    for (size_t i = 0; i < count; i++) {\n");
        break;
      case 2:
        std::snprintf(line, sizeof line,
                      "        n->value += buffer[i] * %zu;\n", i % 97);
        break;
      case 3:
        std::snprintf(line, sizeof line, "    }\n");
        break;
      case 4:
        std::snprintf(line, sizeof line,
                      "    return n->value > %zu ? result : -1;\n", i);
        break;
      case 5:
        std::snprintf(line, sizeof line, "}\n");
        break;
      default:
        std::snprintf(line, sizeof line, "\n");
    }
    text += line;
  }
  text.resize(size);
  std::ofstream(path, std::ios::binary) << text;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

std::string screen_text(VTermScreen *screen) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      text += cell.chars[0] > 0 && cell.chars[0] < 128
                  ? static_cast<char>(cell.chars[0])
                  : ' ';
    }
    text += '\n';
  }
  return text;
}

[[noreturn]] void exec_child(const Program &p, const fs::path &dir,
                             bool to_null) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 2);  // the editor's key trace, and any noise
  if (to_null) dup2(null_fd, 1);
  setenv("TERM", "xterm-256color", 1);
  std::vector<char *> argv;
  for (const std::string &a : p.argv)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

double peak_mb(const rusage &usage) {
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The floor: the file read once, nothing drawn.
Sample run_floor(const Program &p, const fs::path &dir) {
  Sample s;
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) exec_child(p, dir, true);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  s.first_screen_ms = ms_since(start);
  s.peak_mb = peak_mb(usage);
  return s;
}

Sample run_editor(const Program &p, const fs::path &dir,
                  const std::string &first_line) {
  Sample s;
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  int master = -1;
  auto start = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) exec_child(p, dir, false);
  VTerm *vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen *screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  // Read until the file's first line is on screen and the output is still.
  std::optional<Clock::time_point> last_output;
  bool shown = false;
  auto deadline = start + std::chrono::seconds(120);
  while (Clock::now() < deadline) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 20) > 0) {
      char buffer[65536];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      vterm_input_write(vt, buffer, static_cast<std::size_t>(n));
      last_output = Clock::now();
      if (!shown)
        shown = screen_text(screen).find(first_line) != std::string::npos;
      // Terminal queries (vim asks for some) are answered as a terminal would.
      char answer[256];
      std::size_t len;
      while ((len = vterm_output_read(vt, answer, sizeof answer)) > 0)
        if (write(master, answer, len) < 0) break;
    } else if (shown && last_output && Clock::now() - *last_output > settle) {
      break;
    }
  }
  if (!shown) throw std::runtime_error(p.name + " never showed the file");
  s.first_screen_ms =
      std::chrono::duration<double, std::milli>(*last_output - start).count();
  auto quit_start = Clock::now();
  if (write(master, p.quit_keys.data(), p.quit_keys.size()) < 0)
    throw std::runtime_error("cannot send the quit keys");
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    char buffer[65536];
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 5) > 0 && read(master, buffer, sizeof buffer) <= 0) {
      wait4(pid, &status, 0, &usage);
      break;
    }
  }
  s.quit_ms = ms_since(quit_start);
  s.peak_mb = peak_mb(usage);
  vterm_free(vt);
  close(master);
  return s;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s EDITOR_BINARY [SIZE_MB ...]\n", argv[0]);
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1, 10, 100};

  const std::vector<Program> programs = {
      {"cat (floor)", {"sh", "-c", "cat somecode.c > /dev/null"}, ""},
      {"this editor", {fs::absolute(argv[1]).string()}, "q"},
      {"vim",
       {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "somecode.c"},
       "\x1b:q!\r"},
      {"nano", {"nano", "--ignorercfiles", "somecode.c"}, "\x18"},
  };
  fs::path dir =
      fs::temp_directory_path() / ("open-time-" + std::to_string(getpid()));
  fs::create_directories(dir);

  std::printf(
      "| size | program | first screen ms | quit ms | peak RSS MB | "
      "ours / this, first screen |\n");
  std::printf("|---:|---|---:|---:|---:|---:|\n");
  for (int mb : sizes) {
    fs::path file = dir / "somecode.c";
    generate(file, static_cast<std::size_t>(mb) * 1000 * 1000);
    const std::string first_line = "function_0(struct node";
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int run = 0; run < runs; ++run)
      for (std::size_t p = 0; p < programs.size(); ++p)
        samples[p].push_back(programs[p].quit_keys.empty()
                                 ? run_floor(programs[p], dir)
                                 : run_editor(programs[p], dir, first_line));
    std::vector<Sample> med(programs.size());
    for (std::size_t p = 0; p < programs.size(); ++p) {
      std::vector<double> first, quit, peak;
      for (const Sample &s : samples[p]) {
        first.push_back(s.first_screen_ms);
        quit.push_back(s.quit_ms);
        peak.push_back(s.peak_mb);
      }
      med[p] = {median(first), median(quit), median(peak)};
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
      char quit[32] = "-";
      if (!programs[p].quit_keys.empty())
        std::snprintf(quit, sizeof quit, "%.1f", med[p].quit_ms);
      std::printf("| %d MB | %s | %.1f | %s | %.1f | %.2f |\n", mb,
                  programs[p].name.c_str(), med[p].first_screen_ms, quit,
                  med[p].peak_mb,
                  med[1].first_screen_ms / med[p].first_screen_ms);
    }
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
