// Side-by-side benchmark of this editor, vim and nano, each in an 80x24
// pseudo terminal: how long the first screen of a large file takes, how
// long quitting takes and how much memory each peaks at, and how long a
// paste into Insert mode takes. `cat file > /dev/null` is the floor. Runs
// are interleaved program by program and each figure is a median.
//
// Usage: open_time EDITOR_BINARY [RUNS] [paste|view]   (default 5 runs;
// `paste` times the paste alone, `view` the scrolling and the long line)
#include <poll.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pty_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int rows = 24;
constexpr std::size_t paste_size = 256 * 1024;

struct Sample {
  double first_screen_ms = 0;
  double quit_ms = 0;
  double peak_mb = 0;
};

// The floor: the file read once, nothing drawn.
Sample run_floor(const Program &p, const fs::path &dir) {
  Sample s;
  auto start = Clock::now();
  rusage usage = run_to_end(p, dir);
  s.first_screen_ms = ms_between(start, Clock::now());
  s.peak_mb = peak_mb(usage);
  return s;
}

Sample run_editor(const Program &p, const fs::path &dir,
                  const std::string &first_line) {
  Sample s;
  auto start = Clock::now();
  Terminal t = spawn(p, dir);
  wait_for_screen(t, first_line, p.name);
  s.first_screen_ms = ms_between(start, *t.last_output);
  auto quit_start = Clock::now();
  send(t, p.quit_keys);
  rusage usage = wait_exit(t);
  s.quit_ms = ms_between(quit_start, Clock::now());
  s.peak_mb = peak_mb(usage);
  return s;
}

// The bytes and the time one key costs, each key sent alone once the
// screen has settled after the one before: a held Down at the bottom row
// of the view, which scrolls one line per key.
struct Step {
  double bytes;
  double ms;
};

Step held_down(const Program &p, const fs::path &dir, int steps) {
  Terminal t = spawn(p, dir);
  wait_for_screen(t, "static int", p.name);
  std::string to_the_bottom = p.insert_keys;
  for (int i = 0; i < rows - 2; ++i) to_the_bottom += key_down;
  send(t, to_the_bottom);
  wait_still(t, std::chrono::milliseconds(300));
  std::vector<double> bytes, ms;
  for (int i = 0; i < steps; ++i) {
    std::size_t before = t.bytes_seen;
    auto start = Clock::now();
    send(t, key_down);
    wait_still(t, std::chrono::milliseconds(40));
    bytes.push_back(static_cast<double>(t.bytes_seen - before));
    ms.push_back(t.last_output ? ms_between(start, *t.last_output) : 0);
  }
  send(t, p.insert_quit);
  wait_exit(t);
  return {median(bytes), median(ms)};
}

// 1,000 typed keys, sent at once, at the end of a file's one 100 MB line,
// and the keys that quit: the time from the first key to the program's
// exit, or nothing when the program has not settled after loading within
// two minutes.
std::optional<double> keys_at_the_end(const Program &p, const fs::path &dir,
                                      const std::string &to_the_end) {
  Terminal t = spawn(p, dir);
  if (!wait_still(t, std::chrono::milliseconds(1000))) return std::nullopt;
  send(t, to_the_end);
  if (!wait_still(t, std::chrono::milliseconds(1000))) return std::nullopt;
  auto start = Clock::now();
  send(t, std::string(1000, 'x') + p.insert_quit);
  wait_exit(t);
  return ms_between(start, Clock::now());
}

// From the first byte of a paste into Insert mode, with the cursor on the
// bottom row of the view, so that the view scrolls as the paste goes in,
// to the program's exit.
double run_paste(const Program &p, const fs::path &dir,
                 const std::string &paste, const std::string &first_line) {
  Terminal t = spawn(p, dir);
  wait_for_screen(t, first_line, p.name);
  std::string to_the_bottom = p.insert_keys;
  for (int i = 0; i < rows - 2; ++i) to_the_bottom += key_down;
  send(t, to_the_bottom);
  wait_still(t, std::chrono::milliseconds(300));
  auto start = Clock::now();
  std::size_t sent = 0;
  while (sent < paste.size()) {
    pollfd pfd{t.master, POLLIN | POLLOUT, 0};
    poll(&pfd, 1, 100);
    if ((pfd.revents & POLLIN) != 0) pump(t, 0);
    if ((pfd.revents & POLLOUT) != 0) {
      ssize_t n = write(t.master, paste.data() + sent,
                        std::min<std::size_t>(paste.size() - sent, 4096));
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
  }
  send(t, p.insert_quit);
  wait_exit(t);
  return ms_between(start, Clock::now());
}

Sample median_of(const std::vector<Sample> &samples) {
  std::vector<double> first, quit, peak;
  for (const Sample &s : samples) {
    first.push_back(s.first_screen_ms);
    quit.push_back(s.quit_ms);
    peak.push_back(s.peak_mb);
  }
  return {median(first), median(quit), median(peak)};
}

std::string run_command(const char *command) {
  std::string out;
  if (std::FILE *pipe = popen(command, "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out.empty() ? "unknown" : out;
}

void print_header() {
  std::time_t now = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  utsname machine{};
  uname(&machine);
  std::printf("commit %s, %s, %ld cores, %s %s\n\n",
              run_command("git rev-parse --short HEAD 2>/dev/null").c_str(),
              date, sysconf(_SC_NPROCESSORS_ONLN), machine.sysname,
              machine.release);
}

struct Scenario {
  std::string name;
  std::string (*make)(std::size_t);
  std::size_t size;
  bool with_nano;
};

// Writes the scenario's file, and gives its first line. The text is not
// kept: a forked child would count the bench's own memory as its own.
std::string write_file(const fs::path &file, const Scenario &scenario) {
  std::string text = scenario.make(scenario.size);
  std::ofstream(file, std::ios::binary) << text;
  return text.substr(0, std::min<std::size_t>(text.find('\n'), 40));
}

// The paste: C-like text into Insert mode on a file of 40 short lines, at
// the view's bottom row. Gives the medians for this editor and for vim.
std::pair<double, double> time_paste(const Program &ours, const Program &vim,
                                     const fs::path &file, int runs) {
  {
    std::ofstream out(file, std::ios::binary);
    out << "first line\n";
    for (int i = 2; i <= 40; ++i) out << "line " << i << "\n";
  }
  std::string paste = c_like_text(paste_size);
  std::vector<double> ours_paste, vim_paste;
  for (int run = 0; run < runs; ++run) {
    ours_paste.push_back(
        run_paste(ours, file.parent_path(), paste, "first line"));
    vim_paste.push_back(
        run_paste(vim, file.parent_path(), paste, "first line"));
  }
  double paste_ours = median(ours_paste), paste_vim = median(vim_paste);
  std::printf(
      "\npaste of %zu KiB (%zu lines) into Insert mode at the bottom row, to "
      "exit: "
      "this editor %.0f ms, vim %.0f ms\n\n",
      paste_size / 1024,
      static_cast<std::size_t>(std::count(paste.begin(), paste.end(), '\n')),
      paste_ours, paste_vim);
  return {paste_ours, paste_vim};
}

// The paste of 300 KB into a 100 MB file of 3 million lines, near its
// top, where every line the paste adds moves the lines after it. Gives
// ours/vim.
double time_large_paste(const Program &ours, const Program &vim,
                        const fs::path &file, int runs) {
  std::ofstream(file, std::ios::binary) << c_like_text(100'000'000);
  std::string paste = c_like_text(300'000);
  std::vector<double> took[2];
  const Program *programs[2] = {&ours, &vim};
  for (int run = 0; run < std::min(runs, 3); ++run)
    for (int p = 0; p < 2; ++p)
      took[p].push_back(
          run_paste(*programs[p], file.parent_path(), paste, "static int"));
  std::printf(
      "\npaste of 300 KB (%zu lines) into a 100 MB file at the bottom row, to "
      "exit: this editor %.0f ms, vim %.0f ms\n",
      static_cast<std::size_t>(std::count(paste.begin(), paste.end(), '\n')),
      median(took[0]), median(took[1]));
  std::fflush(stdout);
  return median(took[0]) / median(took[1]);
}

// The view: bytes and time per step of a held Down at the bottom row, and
// 1,000 keys at the end of a 100 MB line. Gives ours/vim for the bytes.
double time_the_view(const Program &ours, const Program &vim,
                     const fs::path &file, int runs) {
  std::ofstream(file, std::ios::binary) << c_like_text(1'000'000);
  std::vector<double> bytes[2], ms[2];
  const Program *programs[2] = {&ours, &vim};
  for (int run = 0; run < runs; ++run) {
    for (int p = 0; p < 2; ++p) {
      Step step = held_down(*programs[p], file.parent_path(), 50);
      bytes[p].push_back(step.bytes);
      ms[p].push_back(step.ms);
    }
  }
  std::printf(
      "\nheld Down at the bottom row, per step: this editor %.0f bytes in "
      "%.2f ms, vim %.0f bytes in %.2f ms\n",
      median(bytes[0]), median(ms[0]), median(bytes[1]), median(ms[1]));
  std::fflush(stdout);

  std::string line = c_like_text(100'000'000);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::ofstream(file, std::ios::binary) << line << "\nlast\n";
  line.clear();
  line.shrink_to_fit();
  // Ours: Insert mode, down to the last line and left to the long line's
  // end. vim: the first line's end, appending there.
  const std::string to_the_end[2] = {"i" + key_down + "\x1bOD", "gg$a"};
  for (int p = 0; p < 2; ++p) {
    std::vector<double> took;
    for (int run = 0; run < std::min(runs, 3); ++run)
      if (std::optional<double> ms_taken =
              keys_at_the_end(*programs[p], file.parent_path(), to_the_end[p]))
        took.push_back(*ms_taken);
    if (took.empty())
      std::printf("1,000 keys at the end of a 100 MB line: %s never settled\n",
                  programs[p]->name.c_str());
    else
      std::printf(
          "1,000 keys at the end of a 100 MB line, to exit: %s %.0f ms\n",
          programs[p]->name.c_str(), median(took));
    std::fflush(stdout);
  }
  return median(bytes[0]) / median(bytes[1]);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s EDITOR_BINARY [RUNS] [paste|view]\n",
                 argv[0]);
    return 2;
  }
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string alone = argc > 3 ? argv[3] : "";
  const Program floor{
      "cat (floor)", {"sh", "-c", "cat somecode.c > /dev/null"}, "", "", ""};
  const Program ours{
      "this editor", {fs::absolute(argv[1]).string()}, "q", "i", "\x1bq"};
  // The same editor on one processor: loading must then take one thread.
  const Program ours_one{"this editor, one processor",
                         {"taskset", "-c", "0", fs::absolute(argv[1]).string()},
                         "q",
                         "i",
                         "\x1bq"};
  const Program vim{
      "vim",
      {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "somecode.c"},
      ":q!\r",
      "i",
      "\x1b:q!\r"};
  const Program nano{
      "nano", {"nano", "--ignorercfiles", "somecode.c"}, "\x18", "", ""};
  fs::path dir =
      fs::temp_directory_path() / ("open-time-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "somecode.c";

  print_header();
  if (alone == "paste" || alone == "view") {
    if (alone == "paste") {
      time_paste(ours, vim, file, runs);
      time_large_paste(ours, vim, file, runs);
    } else {
      time_the_view(ours, vim, file, runs);
    }
    fs::remove_all(dir);
    return 0;
  }
  std::printf(
      "| file | program | first screen ms | quit ms | peak RSS MiB |\n"
      "|---|---|---:|---:|---:|\n");
  const std::vector<Scenario> scenarios = {
      {"10 MB C-like", c_like_text, 10'000'000, true},
      {"100 MB C-like", c_like_text, 100'000'000, true},
      {"100 MB one-byte lines", one_byte_lines, 100'000'000, false},
  };
  std::map<std::string, std::map<std::string, Sample>> results;
  for (const Scenario &scenario : scenarios) {
    const std::string first_line = write_file(file, scenario);
    std::vector<const Program *> programs = {&floor, &ours, &vim};
    if (scenario.with_nano) programs.push_back(&nano);
    if (scenario.size >= 100'000'000) programs.push_back(&ours_one);
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int run = 0; run < runs; ++run)
      for (std::size_t p = 0; p < programs.size(); ++p)
        samples[p].push_back(programs[p]->quit_keys.empty()
                                 ? run_floor(*programs[p], dir)
                                 : run_editor(*programs[p], dir, first_line));
    for (std::size_t p = 0; p < programs.size(); ++p) {
      Sample m = median_of(samples[p]);
      results[scenario.name][programs[p]->name] = m;
      char quit[32] = "-";
      if (!programs[p]->quit_keys.empty())
        std::snprintf(quit, sizeof quit, "%.1f", m.quit_ms);
      std::printf("| %s | %s | %.1f | %s | %.1f |\n", scenario.name.c_str(),
                  programs[p]->name.c_str(), m.first_screen_ms, quit,
                  m.peak_mb);
      std::fflush(stdout);
    }
  }

  auto [paste_ours, paste_vim] = time_paste(ours, vim, file, runs);
  const double large_paste = time_large_paste(ours, vim, file, runs);
  const double scroll_bytes = time_the_view(ours, vim, file, runs);

  auto ratio = [&](const std::string &s, const std::string &a,
                   const std::string &b, double Sample::*field) {
    return results[s][a].*field / results[s][b].*field;
  };
  // Peak RSS is in MiB; the files are 10^8 bytes.
  auto per_file = [](const Sample &s) { return s.peak_mb * 1048576.0 / 1e8; };
  const std::string c10 = "10 MB C-like", c100 = "100 MB C-like",
                    one = "100 MB one-byte lines", me = "this editor";
  struct Figure {
    std::string what;
    double value;
    double target;
  };
  const Figure figures[] = {
      {"first screen, 10 MB, ours/vim",
       ratio(c10, me, "vim", &Sample::first_screen_ms), 0.5},
      {"first screen, 100 MB, ours/vim",
       ratio(c100, me, "vim", &Sample::first_screen_ms), 0.35},
      {"first screen, 100 MB, ours/nano",
       ratio(c100, me, "nano", &Sample::first_screen_ms), 0.2},
      {"first screen, 100 MB, ours/cat",
       ratio(c100, me, "cat (floor)", &Sample::first_screen_ms), 8},
      {"peak RSS, 100 MB, / file size", per_file(results[c100][me]), 2.0},
      {"quit, 100 MB, ours/vim", ratio(c100, me, "vim", &Sample::quit_ms), 1.0},
      {"one-byte lines, first screen, ours/vim",
       ratio(one, me, "vim", &Sample::first_screen_ms), 0.6},
      {"one-byte lines, peak RSS / file size", per_file(results[one][me]), 14},
      {"one-byte lines, quit, ours/vim",
       ratio(one, me, "vim", &Sample::quit_ms), 1.0},
      {"paste 256 KiB, ours/vim", paste_ours / paste_vim, 0.5},
      {"paste 300 KB into 100 MB, ours/vim", large_paste, 1.0},
      {"bytes per step of a held Down at the bottom row, ours/vim",
       scroll_bytes, 1.5},
  };
  std::printf("| figure | measured | target |\n|---|---:|---:|\n");
  for (const Figure &f : figures)
    std::printf("| %s | %.2f | <= %.2f |\n", f.what.c_str(), f.value, f.target);
  fs::remove_all(dir);
  return 0;
}
