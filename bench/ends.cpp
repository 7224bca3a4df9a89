// How fast the editor ends while a large file loads; see ends.h.
#include "ends.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// From q, sent as soon as the first screen shows, to the program's exit.
double quit_at_first_screen_ms(const Program &p, const fs::path &dir,
                               const std::string &shown, RunOn on) {
  Terminal t = spawn(p, dir, on);
  while (screen_text(t).find(shown) == std::string::npos) pump(t, 20);
  auto sent = Clock::now();
  send(t, p.quit_keys);
  wait_exit(t);
  return ms_between(sent, Clock::now());
}

// A process that spins on the first processor until it is killed.
pid_t busy_loop() {
  // The child never leaves the loop below, so only the parent returns, and the caller must kill
  // and reap the pid it gets.
  pid_t pid = fork();
  if (pid == 0) {
    hold_to_processors(1);
    // Being volatile, each step counts as a side effect, so the compiler may not drop the endless
    // loop.
    volatile unsigned long spin = 0;
    while (true) spin = static_cast<unsigned long>(spin) + 1;
  }
  return pid;
}

// From SIGTERM, sent `after` the start, to the program's end.
double signal_ms(const Program &p, const fs::path &dir,
                 std::chrono::milliseconds after) {
  // Held to one processor, as the busy loop is, so the two compete for it while the file loads.
  Terminal t = spawn(p, dir, {.processors = 1});
  auto start = Clock::now();
  while (Clock::now() - start < after) pump(t, 5);
  auto sent = Clock::now();
  kill(t.pid, SIGTERM);
  wait_exit(t);
  return ms_between(sent, Clock::now());
}

void quits(const Program &ours, const Program &peer, const fs::path &dir,
           int rounds) {
  std::string text = c_like_text(1'000'000'000);
  const std::string shown = text.substr(0, text.find('\n'));
  // The unnamed stream closes at the end of this statement, so the whole file is written out
  // before the first program starts.
  std::ofstream(dir / "somecode.c", std::ios::binary) << text;
  // Swapping with an empty string gives the 1 GB back before the timed runs; clear() could keep
  // the capacity.
  std::string().swap(text);
  for (unsigned processors : {1u, 0u})
    for (const Program *p : {&ours, &peer}) {
      std::vector<double> ms;
      for (int round = 0; round < rounds; ++round)
        ms.push_back(quit_at_first_screen_ms(*p, dir, shown,
                                             {.processors = processors}));
      print_ms_row("q at the first screen of 1 GB, " +
                       (processors == 1 ? std::string("1 processor")
                                        : std::string("all processors")) +
                       ", " + p->name,
                   ms, p == &ours ? "<= 200" : "");
    }
}

void signals(const Program &ours, const Program &peer, const fs::path &dir,
             int rounds) {
  {
    std::ofstream out(dir / "somecode.c", std::ios::binary);
    const std::string block(1 << 20, 'L');
    for (int mb = 0; mb < 1907; ++mb) out << block;
    // 1907 blocks of 1,048,576 bytes make 1,999,634,432; 365,567 more and the newline bring the
    // file to exactly 2,000,000,000 bytes.
    out << std::string(2'000'000'000 - 1907ULL * (1 << 20) - 1, 'L') << "\n";
  }
  // A fixed seed repeats the same delays on every run of the benchmark. Both programs draw from
  // the one sequence, so the second gets later values.
  std::mt19937 random(7);
  for (const Program *p : {&ours, &peer}) {
    // A peer takes part only as another build of the editor; any other is skipped.
    if (p->name != ours.name && p->name != "other build") continue;
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
      pid_t busy = busy_loop();
      // The remainder is 0 to 600, so the delay is 600 to 1200 ms.
      auto after = std::chrono::milliseconds(600 + random() % 601);
      ms.push_back(signal_ms(*p, dir, after));
      kill(busy, SIGKILL);
      waitpid(busy, nullptr, 0);
    }
    print_ms_row(
        "SIGTERM 0.6 to 1.2 s into one 2,000,000,000-byte line, one "
        "busy processor, " +
            p->name,
        ms, p == &ours ? "<= 1000" : "");
  }
}

}  // namespace

void ends(const Program &ours, const Program &peer, const fs::path &dir,
          int rounds) {
  std::printf(
      "\n| until the editor ends | ms p50 / p90 / max | goal |\n"
      "|---|---:|---|\n");
  quits(ours, peer, dir, rounds);
  // Half the rounds but at least three: 11 give 5, and 4 give 3.
  signals(ours, peer, dir, std::max(3, rounds / 2));
}
