// Files that change while they load, keys that wait, pastes into a long
// line; see changing.h.
#include "changing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A child that appends `bytes` to the file every `gap` (zero: without a
// pause) until it is killed, as a log being written is.
pid_t appender(const fs::path &file, const std::string &bytes,
               std::chrono::microseconds gap) {
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE *out = std::fopen(file.c_str(), "ab");
    for (unsigned long n = 0;; ++n) {
      std::fprintf(out, "%08lu %s", n, bytes.c_str());
      std::fflush(out);
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
    }
  }
  return pid;
}

// A child that sets the file's times every `gap`, its bytes untouched.
pid_t toucher(const fs::path &file, std::chrono::milliseconds gap) {
  pid_t pid = fork();
  if (pid == 0) {
    while (true) {
      utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
      std::this_thread::sleep_for(gap);
    }
  }
  return pid;
}

void stop_child(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// Whether `text` shows within `limit`.
bool shows_within(Terminal &t, const std::string &text,
                  std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (screen_text(t).find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    pump(t, 20);
  }
  return true;
}

void wait_for_text(Terminal &t, const std::string &text) {
  if (!shows_within(t, text, std::chrono::seconds(60)))
    throw std::runtime_error("never showed " + text);
}

// From `keys`, sent once `shown` is on screen, to the program's exit.
double until_exit_ms(Terminal &t, const std::string &shown,
                     const std::string &keys) {
  wait_for_text(t, shown);
  auto sent = Clock::now();
  send_all(t, keys);
  wait_exit(t);
  return ms_between(sent, Clock::now());
}

// The first screen and q, with a writer appending a line of 40 bytes every
// `gap` from before the start. A first screen that never comes within 10 s
// counts as 10 s, and the program is killed.
void appended(const Program &p, const fs::path &dir,
              std::chrono::microseconds gap, int rounds) {
  std::vector<double> first, quit;
  for (int round = 0; round < rounds; ++round) {
    std::ofstream(dir / "somecode.c") << "the first line of a busy log\n";
    pid_t writer =
        appender(dir / "somecode.c", "a line of a busy log file .....\n", gap);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = Clock::now();
    Terminal t = spawn(p, dir);
    bool shown = shows_within(t, "the first line", std::chrono::seconds(10));
    first.push_back(ms_between(start, Clock::now()));
    auto sent = Clock::now();
    if (shown) {
      quit_program(t, p.quit_keys);
      quit.push_back(ms_between(sent, Clock::now()));
    } else {
      kill(t.pid, SIGKILL);
      wait_exit(t);
    }
    stop_child(writer);
  }
  const std::string every = gap.count() > 0
                                ? "every " + std::to_string(gap.count()) + " us"
                                : "without a pause";
  print_ms_row("first screen, a line appended " + every + ", " + p.name, first,
               p.name == "this editor" ? "<= 50" : "");
  if (!quit.empty()) print_ms_row("q after it, " + p.name, quit, "");
}

// How many of the runs stayed open for three seconds, typed keys acting,
// on a 204 MB file that `changer` changes.
void stays_open(const Program &ours, const fs::path &dir, const char *what,
                pid_t (*changer)(const fs::path &), int rounds) {
  int open = 0;
  for (int round = 0; round < rounds; ++round) {
    std::ofstream(dir / "somecode.c", std::ios::binary)
        << c_like_text(204'000'000);
    pid_t child = changer(dir / "somecode.c");
    Terminal t = spawn(ours, dir);
    wait_for_text(t, "[Normal]");
    send(t, "iXYZ");
    wait_still(t, std::chrono::milliseconds(3000), std::chrono::seconds(10));
    int status = 0;
    bool alive = waitpid(t.pid, &status, WNOHANG) == 0;
    if (alive && screen_text(t).find("XYZ") != std::string::npos) ++open;
    if (alive) quit_program(t, ours.insert_quit);
    stop_child(child);
  }
  std::printf("| a 204 MB file %s: open after 3 s | %d of %d runs | all |\n",
              what, open, rounds);
  std::fflush(stdout);
}

pid_t growing(const fs::path &file) {
  // 1 MB a second: 10 KB every 10 ms.
  return appender(file, std::string(10'000 - 10, 'g') + "\n",
                  std::chrono::microseconds(10'000));
}

pid_t touched(const fs::path &file) {
  return toucher(file, std::chrono::milliseconds(20));
}

}  // namespace

void changing_files(const Program &ours, const Program &peer,
                    const fs::path &dir, int rounds) {
  std::printf(
      "\n| a file another program writes | ms p50 / p90 / max | goal |\n"
      "|---|---:|---|\n");
  for (auto gap :
       {std::chrono::microseconds(100), std::chrono::microseconds(0)})
    for (const Program *p : {&ours, &peer}) appended(*p, dir, gap, rounds);
  const int runs = std::max(3, rounds / 3);
  stays_open(ours, dir, "growing by 1 MB/s", growing, runs);
  stays_open(ours, dir, "whose times are set every 20 ms", touched, runs);
}

namespace {

// Each round, from `keys` sent once `shown` is on screen, on one
// processor, to the editor's end.
std::vector<double> keys_to_the_end(const Program &ours, const fs::path &dir,
                                    const std::string &shown,
                                    const std::string &keys, int rounds) {
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    Terminal t = spawn(ours, dir, {.processors = 1});
    ms.push_back(until_exit_ms(t, shown, keys));
  }
  return ms;
}

// The same for q sent `after` the start, whatever is on screen.
std::vector<double> q_after(const Program &ours, const fs::path &dir,
                            std::chrono::milliseconds after, int rounds) {
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    Terminal t = spawn(ours, dir, {.processors = 1});
    auto start = Clock::now();
    while (Clock::now() - start < after) pump(t, 5);
    auto sent = Clock::now();
    send(t, "q");
    wait_exit(t);
    ms.push_back(ms_between(sent, Clock::now()));
  }
  return ms;
}

}  // namespace

void waiting_keys(const Program &ours, const fs::path &dir, int rounds) {
  std::printf(
      "\n| until the editor ends, one processor | ms p50 / p90 / max | goal "
      "|\n|---|---:|---|\n");
  std::string text = c_like_text(2'000'000'000);
  const std::string shown = text.substr(0, text.find('\n'));
  std::ofstream(dir / "somecode.c", std::ios::binary) << text;
  std::string downs = "i";
  for (int i = 0; i < 12000; ++i) downs += key_down;
  print_ms_row(
      "i, 12,000 Downs (past the first lines), Escape, q at the first screen "
      "of 2 GB",
      keys_to_the_end(ours, dir, shown, downs + "\x1bq", rounds), "<= 200");
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::ofstream(dir / "somecode.c", std::ios::binary) << text << "\n";
  print_ms_row("i, Right, Escape, q on one 2 GB line read in part",
               keys_to_the_end(ours, dir, shown, "i\x1bOC\x1bq", rounds),
               "<= 200");
  std::fill(text.begin(), text.end(), '\n');
  std::ofstream(dir / "somecode.c", std::ios::binary) << text;
  std::string().swap(text);
  print_ms_row("q at 0.5 s into 2 GB of newlines, the first frame waiting",
               q_after(ours, dir, std::chrono::milliseconds(500), rounds),
               "<= 200");
}

namespace {

const std::string key_up = "\x1bOA";
const std::string key_left = "\x1bOD";

// Insert mode at the start of the first line once the whole file is in:
// Down waits for the rest of the line, a byte typed past it shows it has
// come, and Up and Left go back to the start.
void at_the_start_once_loaded(const Program &ours, Terminal &t,
                              const std::string &shown) {
  wait_for_text(t, shown);
  send(t, ours.insert_keys + key_down + "Q");
  wait_for_text(t, "2    Q");
  send(t, key_up + key_left);
  wait_still(t, std::chrono::milliseconds(300));
}

// From the first byte of the paste, at the start of the first line, to its
// last line on screen.
double paste_ms(const Program &ours, const fs::path &dir,
                const std::string &shown, const std::string &paste, RunOn on) {
  Terminal t = spawn(ours, dir, on);
  at_the_start_once_loaded(ours, t, shown);
  auto start = Clock::now();
  send_all(t, paste + "ENDMARK");
  wait_for_text(t, "ENDMARK");
  double ms = ms_between(start, Clock::now());
  quit_program(t, ours.insert_quit);
  return ms;
}

// From Enter at the start of the first line to the last output it makes.
double enter_ms(const Program &ours, const fs::path &dir,
                const std::string &shown) {
  Terminal t = spawn(ours, dir);
  at_the_start_once_loaded(ours, t, shown);
  auto start = Clock::now();
  send(t, "\n");
  wait_still(t, std::chrono::milliseconds(300));
  double ms = ms_between(start, *t.last_output);
  quit_program(t, ours.insert_quit);
  return ms;
}

// From SIGTERM, `after` into a paste at the start of the first line, to
// the program's end.
double signal_in_paste_ms(const Program &ours, const fs::path &dir,
                          const std::string &shown, const std::string &paste,
                          std::chrono::milliseconds after) {
  Terminal t = spawn(ours, dir);
  at_the_start_once_loaded(ours, t, shown);
  // The typist looks before each write whether the terminal takes more,
  // and stops once the program has ended; its writes never block.
  const int master = t.master;
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  std::atomic<bool> ended = false;
  std::thread typist([master, &paste, &ended] {
    for (std::size_t sent = 0; sent < paste.size() && !ended;) {
      pollfd out{master, POLLOUT, 0};
      if (poll(&out, 1, 50) <= 0) continue;
      ssize_t n = write(master, paste.data() + sent,
                        std::min<std::size_t>(paste.size() - sent, 4096));
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  });
  auto start = Clock::now();
  while (Clock::now() - start < after) pump(t, 5);
  auto sent = Clock::now();
  kill(t.pid, SIGTERM);
  wait_exit(t);
  double ms = ms_between(sent, Clock::now());
  ended = true;
  typist.join();
  fcntl(master, F_SETFL, flags);
  return ms;
}

std::string short_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "pasted line " + std::to_string(100000 + i) + "\n";
  return text;
}

}  // namespace

namespace {

// The same paste into a small file and into one long line, on all
// processors and on one, and Enter at the long line's start.
void pastes_and_enter(const Program &ours, const fs::path &dir, int runs) {
  const std::string paste = short_lines(20'000);
  std::string small;
  for (int i = 0; i < 40; ++i)
    small += "short line " + std::to_string(i) + "\n";
  const std::string long_line = std::string(300'000'000, 'L') + "\n";
  const std::string *texts[] = {&small, &long_line};
  for (unsigned processors : {0u, 1u}) {
    const RunOn on{.processors = processors};
    for (const std::string *text : texts) {
      std::ofstream(dir / "somecode.c", std::ios::binary) << *text;
      const std::string shown = text == &small ? "short line 0" : "LLLLL";
      std::vector<double> ms;
      for (int round = 0; round < runs; ++round)
        ms.push_back(paste_ms(ours, dir, shown, paste, on));
      print_ms_row("20,000 short lines (" +
                       std::to_string(paste.size() / 1000) + " KB) into " +
                       (text == &small ? "a 40-line file" : "a 300 MB line") +
                       (processors == 0 ? ", all processors" : ", 1 processor"),
                   ms, text == &small ? "" : "<= 2 x small + 200");
    }
  }
  std::vector<double> ms;
  for (int round = 0; round < runs; ++round)
    ms.push_back(enter_ms(ours, dir, "LLLLL"));
  print_ms_row("Enter at the start of a 300 MB line", ms,
               "one move of the tail");
}

void signal_in_pastes(const Program &ours, const fs::path &dir, int runs) {
  {
    std::ofstream out(dir / "somecode.c", std::ios::binary);
    const std::string block(1 << 20, 'L');
    for (int mb = 0; mb < 1907; ++mb) out << block;
    out << "\n";
  }
  const std::string big_paste = short_lines(140'000);
  std::mt19937 random(5);
  std::vector<double> ms;
  for (int round = 0; round < runs; ++round)
    ms.push_back(
        signal_in_paste_ms(ours, dir, "LLLLL", big_paste,
                           std::chrono::milliseconds(20 + random() % 200)));
  print_ms_row("SIGTERM in a 2 MB paste into a 2 GB line", ms, "<= 1000");
}

}  // namespace

void long_line_pastes(const Program &ours, const fs::path &dir, int rounds) {
  std::printf(
      "\n| pastes at the start of a line | ms p50 / p90 / max | goal |\n"
      "|---|---:|---|\n");
  const int runs = std::max(3, rounds / 2);
  pastes_and_enter(ours, dir, runs);
  signal_in_pastes(ours, dir, runs);
}
