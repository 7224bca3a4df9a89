// Running programs in pseudo terminals for the benchmarks; see
// pty_program.h.
#include "pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

// Starts programs as child processes, either in a pseudo terminal or with their output thrown
// away, and gives the figures and input texts the benchmarks use. A spawned Terminal is the state
// the interactive functions share: keys go in through its master side, and pump brings output back
// from there into the libvterm screen that screen_text reads. The waiting functions are loops
// around pump, so the program's output keeps being taken while they wait. wait_exit reaps the
// child and releases the emulator and the descriptor, so it, or quit_program which ends in it,
// must be the last call on a Terminal.
double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes processors in ascending order from those already allowed: with 2, 3 and 6 allowed and a
// count of 2, it keeps 2 and 3. A count above what is allowed keeps them all.
void hold_to_processors(unsigned count) {
  if (count == 0) return;
  cpu_set_t all, kept;
  CPU_ZERO(&kept);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return;
  for (int cpu = 0, taken = 0;
       cpu < CPU_SETSIZE && taken < static_cast<int>(count); ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &kept);
      ++taken;
    }
  sched_setaffinity(0, sizeof kept, &kept);
}

namespace {

// Runs in the forked child and never returns. It leaves with _exit, since exit would flush the
// stdio buffers copied from the parent and print their contents twice.
[[noreturn]] void exec_child(const Program &p, const fs::path &dir, RunOn on,
                             bool to_null) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  int null_fd = open("/dev/null", O_RDWR);
  if (!p.draws_on_stderr) dup2(null_fd, 2);  // the key trace, and any noise
  if (to_null) dup2(null_fd, 1);
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  // The affinity mask survives exec, so setting it here binds the program and leaves the benchmark
  // itself free.
  hold_to_processors(on.processors);
  std::vector<char *> argv;
  for (const std::string &a : p.argv)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

Terminal spawn(const Program &p, const fs::path &dir, RunOn on) {
  Terminal t;
  t.rows = on.rows;
  t.cols = on.cols;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(on.rows);
  size.ws_col = static_cast<unsigned short>(on.cols);
  // The size is given at creation, so the program finds it right from its first query.
  t.pid = forkpty(&t.master, nullptr, nullptr, &size);
  if (t.pid == 0) exec_child(p, dir, on, false);
  t.vt = vterm_new(on.rows, on.cols);
  vterm_set_utf8(t.vt, 1);
  t.screen = vterm_obtain_screen(t.vt);
  vterm_screen_reset(t.screen, 1);
  return t;
}

rusage run_to_end(const Program &p, const fs::path &dir, RunOn on) {
  pid_t pid = fork();
  if (pid == 0) exec_child(p, dir, on, true);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage;
}

// Does one read at most, so callers loop to drain more. False means no output was taken: the time
// ran out, or the other side has closed.
bool pump(Terminal &t, int timeout_ms) {
  pollfd pfd{t.master, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return false;
  char buffer[65536];
  ssize_t n = read(t.master, buffer, sizeof buffer);
  if (n <= 0) return false;
  vterm_input_write(t.vt, buffer, static_cast<std::size_t>(n));
  t.last_output = Clock::now();
  t.bytes_seen += static_cast<std::size_t>(n);
  char answer[256];
  std::size_t len;
  // The emulator queues its replies to queries, such as one for the cursor's position; they go
  // back as if typed, or a program waiting for one would stall.
  while ((len = vterm_output_read(t.vt, answer, sizeof answer)) > 0)
    if (write(t.master, answer, len) < 0) break;
  return true;
}

// Each cell gives exactly one byte, so row r, column c is at r * (cols + 1) + c, and 24 by 80
// makes 1944 bytes. A text that wraps onto the next row is not found, as a newline splits it.
std::string screen_text(const Terminal &t) {
  std::string text;
  for (int r = 0; r < t.rows; ++r) {
    for (int c = 0; c < t.cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(t.screen, VTermPos{r, c}, &cell);
      text += cell.chars[0] > 0 && cell.chars[0] < 128
                  ? static_cast<char>(cell.chars[0])
                  : ' ';
    }
    text += '\n';
  }
  return text;
}

void wait_for_screen(Terminal &t, const std::string &text,
                     const std::string &who, std::chrono::milliseconds settle) {
  // It may be on the screen already, with nothing more to come.
  bool shown = screen_text(t).find(text) != std::string::npos;
  auto deadline = Clock::now() + std::chrono::seconds(300);
  while (Clock::now() < deadline) {
    if (pump(t, 20)) {
      // Once seen, the text counts as shown even if later output covers it, and the screen is not
      // searched again.
      if (!shown) shown = screen_text(t).find(text) != std::string::npos;
    } else if (shown && t.last_output &&
               Clock::now() - *t.last_output > settle) {
      return;
    }
  }
  throw std::runtime_error(who + " never showed " + text);
}

bool wait_still(Terminal &t, std::chrono::milliseconds quiet,
                std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  // Counted from the call, not from the last output, so a program already silent is still watched
  // for the whole of `quiet`.
  auto still_since = Clock::now();
  while (Clock::now() < deadline) {
    if (pump(t, 5))
      still_since = Clock::now();
    else if (Clock::now() - still_since >= quiet)
      return true;
  }
  return false;
}

void send(Terminal &t, const std::string &keys) {
  if (write(t.master, keys.data(), keys.size()) !=
      static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("cannot write to the terminal");
}

void resize(Terminal &t, int rows, int cols) {
  t.rows = rows;
  t.cols = cols;
  // The emulator changes size before the program is told, so what it redraws lands on a screen of
  // the new size.
  vterm_set_size(t.vt, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(t.master, TIOCSWINSZ, &size);
}

rusage wait_exit(Terminal &t) {
  int status = 0;
  rusage usage{};
  while (wait4(t.pid, &status, WNOHANG, &usage) != t.pid) {
    if (!pump(t, 2)) {
      pollfd pfd{t.master, POLLIN, 0};
      // A hang-up with nothing left to read means no process holds the terminal's other side; the
      // blocking wait then has no output to drain.
      if (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP) != 0) {
        wait4(t.pid, &status, 0, &usage);
        break;
      }
    }
  }
  vterm_free(t.vt);
  close(t.master);
  return usage;
}

namespace {

// Whether the program has ended, leaving it to be reaped.
bool has_ended(const Terminal &t) {
  // With WNOHANG, waitid also succeeds while the child runs, leaving si_pid at zero, hence the
  // comparison. WNOWAIT keeps the child for wait_exit, which needs its usage.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(t.pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == t.pid;
}

}  // namespace

rusage quit_program(Terminal &t, const std::string &keys) {
  constexpr int tries = 5;
  for (int k = 0; k < tries; ++k) {
    // An Escape right before more keys reads as a key with Meta to some
    // programs (vis): it goes alone, and the rest once it has been taken.
    if (keys.size() > 1 && keys[0] == '\x1b') {
      send(t, keys.substr(0, 1));
      // A silence of 100 ms is the sign that the Escape has been handled.
      while (pump(t, 100)) {
      }
      send(t, keys.substr(1));
    } else {
      send(t, keys);
    }
    auto deadline = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < deadline)
      if (!pump(t, 10) && has_ended(t)) return wait_exit(t);
  }
  std::fprintf(stderr, "the program did not quit: killed\n");
  kill(t.pid, SIGKILL);
  return wait_exit(t);
}

// Linux gives ru_maxrss in kilobytes: 51200 becomes 50.0.
double peak_mb(const rusage &usage) {
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Sorts its own copy. An even count gives the upper middle value, 3 for 1, 2, 3, 4; there must be
// at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  // For 25 values and 0.9, 22.5 rounds up to rank 23, which is index 22. The clamp lets a fraction
  // of 0 give the smallest value.
  auto rank = static_cast<std::size_t>(
      std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::string c_like_text(std::size_t size) {
  std::string text;
  // The last line may run past the size before resize cuts it, perhaps midway; the extra room
  // avoids a reallocation for it.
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
  return text;
}

// An odd size comes out one byte short, so that the text ends in a whole line: 5 gives 4 bytes.
std::string one_byte_lines(std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() + 2 <= size) text += "a\n";
  return text;
}

void print_ms_row(const std::string &what, const std::vector<double> &ms,
                  const char *goal) {
  std::printf("| %s | %.1f / %.1f / %.1f | %s |\n", what.c_str(), median(ms),
              percentile(ms, 0.9), *std::max_element(ms.begin(), ms.end()),
              goal);
  std::fflush(stdout);
}

void send_all(Terminal &t, const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd pfd{t.master, POLLIN | POLLOUT, 0};
    poll(&pfd, 1, 100);
    // Output is taken before more is written, or a program blocked on writing would stop reading
    // its input.
    if ((pfd.revents & POLLIN) != 0) pump(t, 0);
    if ((pfd.revents & POLLOUT) != 0) {
      ssize_t n = write(t.master, bytes.data() + sent,
                        std::min<std::size_t>(bytes.size() - sent, 4096));
      // A write may take only part, so the next starts where it stopped; 10000 bytes need at least
      // three writes.
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) return;  // the program ended
    }
  }
}
