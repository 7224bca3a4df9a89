// The signals; see signals.h.
#include "signals.h"

#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Raises the signal with its default action in this thread alone, where
// it is let in: the process ends by it.
void raise_unblocked(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  std::raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

struct Guard {
  int signal_fd;
  int stop_fd;
  std::shared_ptr<std::atomic<int>> signal;
  int terminal_fd;
  bool have_modes;
  termios modes;
};

// Whether the main thread (whose id is the process's) is asleep in a
// write, as the kernel shows it.
bool main_thread_blocked_in_write() {
  std::string task = "/proc/self/task/" + std::to_string(getpid());
  std::ifstream stat(task + "/stat"), call(task + "/syscall");
  std::string line, number;
  std::getline(stat, line);
  std::size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size() ||
      (line[paren + 2] != 'S' && line[paren + 2] != 'D'))
    return false;
  call >> number;
  return number == std::to_string(SYS_write) ||
         number == std::to_string(SYS_writev);
}

// Lets the editor end on its own while it gets on: gives back once its
// main thread has stayed blocked in a write, or the editor has not ended
// in a long while.
void wait_while_the_editor_ends() {
  constexpr int look_every_ms = 50;
  int stuck_looks = 0;
  for (int waited = 0; waited < ending_limit_ms; waited += look_every_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(look_every_ms));
    stuck_looks = main_thread_blocked_in_write() ? stuck_looks + 1 : 0;
    if (stuck_looks * look_every_ms >= stuck_write_ms) return;
  }
}

// Waits for an ending signal, tells the editor, and lets it end. What runs
// after that must not wait on anything the editor may hold: no stream is
// flushed, and the terminal's modes are set without waiting for its output
// to drain, which is dropped.
void guard(Guard g) {
  signalfd_siginfo info{};
  while (read(g.signal_fd, &info, sizeof info) != sizeof info)
    if (errno != EINTR) return;
  int signal = static_cast<int>(info.ssi_signo);
  g.signal->store(signal);
  std::uint64_t one = 1;
  ssize_t ignored = write(g.stop_fd, &one, sizeof one);
  static_cast<void>(ignored);
  wait_while_the_editor_ends();
  if (g.have_modes) {
    tcsetattr(g.terminal_fd, TCSANOW, &g.modes);
    tcflush(g.terminal_fd, TCOFLUSH);
  }
  raise_unblocked(signal);
  _exit(128 + signal);
}

}  // namespace

EndingWatch watch_ending_signals(int terminal_fd) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals) sigaddset(&set, sig);
  // Blocked before any thread starts, so that every thread has them
  // blocked and only the guard's descriptor takes them.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  Guard g{signalfd(-1, &set, SFD_CLOEXEC),
          eventfd(0, EFD_CLOEXEC),
          {},
          terminal_fd,
          false,
          {}};
  if (g.signal_fd < 0 || g.stop_fd < 0) return {};
  g.signal = std::make_shared<std::atomic<int>>(0);
  g.have_modes = tcgetattr(terminal_fd, &g.modes) == 0;
  EndingWatch watch{g.stop_fd, g.signal};
  // The guard is born with every signal blocked, so that none is handled
  // on its thread (a resize must end the key loop's wait).
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int error = 0;
  try {
    std::thread(guard, g).detach();
  } catch (const std::system_error &failed) {
    error = failed.code().value();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) {
    errno = error;
    return {};
  }
  return watch;
}

std::optional<int> ending_signal(const EndingWatch &watch) {
  int signal = watch.signal != nullptr ? watch.signal->load() : 0;
  if (signal == 0) return std::nullopt;
  return signal;
}

sigset_t hold_resizes() {
  sigset_t resize, waiting;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  sigprocmask(SIG_BLOCK, &resize, &waiting);
  sigdelset(&waiting, SIGWINCH);
  sigdelset(&waiting, SIGTSTP);
  return waiting;
}

void die_by(int signal) {
  std::fflush(nullptr);
  raise_unblocked(signal);
}
