// The signals; see signals.h.
#include "signals.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

struct GuardState {
  std::atomic<int> signal{0};  // which ending signal came; 0 before
  WriteMark mark;
  pthread_t main_thread;
  std::atomic<bool> main_held{false};
  // The terminal, opened again not to block, and what leaves its screen.
  int leaving_fd = -1;
  std::mutex leaving_lock;
  std::string leaving;
};

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// How often the guard looks at the main thread's writes.
constexpr int look_every_ms = 50;
// The signal that holds the main thread still at the end, and how long the
// guard waits for it to be held.
constexpr int hold_signal = SIGUSR1;
constexpr int hold_wait_ms = 100;

// Whoever started the editor may have set a signal to be ignored, as
// nohup does a hang-up. Blocking it would keep it pending instead.
bool ignored_at_start(int signal) {
  struct sigaction now {};
  return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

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
  std::shared_ptr<GuardState> state;
  int terminal_fd;
  bool have_modes;
  termios modes;
};

// Lets the editor end on its own while it gets on: gives back once one
// write of its main thread has stayed under way, or the editor has not
// ended in a long while.
void wait_while_the_editor_ends(const WriteMark *mark) {
  std::uint64_t last = 0;
  int held_looks = 0;
  for (int waited = 0; waited < ending_limit_ms; waited += look_every_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(look_every_ms));
    std::uint64_t now = write_under_way(mark);
    held_looks = now != 0 && now == last ? held_looks + 1 : 0;
    last = now;
    if (held_looks * look_every_ms >= stuck_write_ms) return;
  }
}

// The main thread, held until the process ends: a write it was blocked in
// must not go on into the room that dropping the terminal's output makes.
void hold_still(int, siginfo_t *info, void *) {
  static_cast<std::atomic<bool> *>(info->si_value.sival_ptr)->store(true);
  for (;;) pause();
}

// Holds the main thread still, if it lets itself be held soon.
void hold_the_main_thread(GuardState *state) {
  struct sigaction hold {};
  hold.sa_sigaction = hold_still;
  hold.sa_flags = SA_SIGINFO;
  sigfillset(&hold.sa_mask);
  sigaction(hold_signal, &hold, nullptr);
  sigval flag{};
  flag.sival_ptr = &state->main_held;
  if (pthread_sigqueue(state->main_thread, hold_signal, flag) != 0) return;
  for (int waited = 0; waited < hold_wait_ms && !state->main_held; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sends what leaves the editor's screen, if the terminal takes it at once.
void leave_the_screen(GuardState *state) {
  if (state->leaving_fd < 0) return;
  std::lock_guard<std::mutex> hold(state->leaving_lock);
  ssize_t ignored =
      write(state->leaving_fd, state->leaving.data(), state->leaving.size());
  static_cast<void>(ignored);
}

// Whether the terminal itself sent the signal: a key that the terminal, in
// the shell's modes while the editor was stopped, turned into one. To this
// editor Ctrl-C, Ctrl-\ and Ctrl-Z are keys, not ways out: such a signal is
// dropped, as the terminal drops the keys typed before it.
bool sent_by_the_terminal(const signalfd_siginfo &info) {
  return info.ssi_code == SI_KERNEL &&
         (info.ssi_signo == SIGINT || info.ssi_signo == SIGQUIT ||
          info.ssi_signo == SIGTSTP);
}

// The next signal of the descriptor that is not one the terminal sent.
bool next_signal(int fd, signalfd_siginfo *info) {
  while (true) {
    if (read(fd, info, sizeof *info) != sizeof *info) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!sent_by_the_terminal(*info)) return true;
  }
}

// Waits for an ending signal, tells the editor, and lets it end. What runs
// after that must not wait on anything the editor may hold: no stream is
// flushed, and the terminal's modes are set without waiting for its output
// to drain, which is dropped.
void guard(Guard g) {
  signalfd_siginfo info{};
  if (!next_signal(g.signal_fd, &info)) return;
  int signal = static_cast<int>(info.ssi_signo);
  g.state->signal.store(signal);
  std::uint64_t one = 1;
  ssize_t ignored = write(g.stop_fd, &one, sizeof one);
  static_cast<void>(ignored);
  wait_while_the_editor_ends(&g.state->mark);
  hold_the_main_thread(g.state.get());
  if (g.have_modes) {
    tcsetattr(g.terminal_fd, TCSANOW, &g.modes);
    tcflush(g.terminal_fd, TCOFLUSH);
  }
  leave_the_screen(g.state.get());
  raise_unblocked(signal);
  _exit(killed_status_base + signal);
}

// Starts the guard with every signal blocked, so that none is handled on
// its thread. Gives 0, or why it could not start.
int start_guard(const Guard &g) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int error = 0;
  try {
    std::thread(guard, g).detach();
  } catch (const std::system_error &failed) {
    error = failed.code().value();
  } catch (const std::bad_alloc &) {
    error = ENOMEM;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

}  // namespace

EndingWatch watch_ending_signals(int terminal_fd) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals)
    if (!ignored_at_start(sig)) sigaddset(&set, sig);
  // Blocked before any thread starts, so that every thread has them
  // blocked and only the guard's descriptor takes them.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  EndingWatch watch{
      .stop_fd = -1, .error = 0, .state = std::make_shared<GuardState>()};
  Guard g{.signal_fd = signalfd(-1, &set, SFD_CLOEXEC),
          .stop_fd = -1,
          .state = watch.state,
          .terminal_fd = terminal_fd,
          .have_modes = false,
          .modes = {}};
  // Each reason is taken as the call fails, before another call sets errno.
  if (g.signal_fd < 0) watch.error = errno;
  g.stop_fd = eventfd(0, EFD_CLOEXEC);
  if (g.stop_fd < 0 && watch.error == 0) watch.error = errno;
  if (watch.error != 0) return watch;
  g.state->main_thread = pthread_self();
  if (const char *terminal = ttyname(terminal_fd))
    g.state->leaving_fd =
        open(terminal, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  g.have_modes = tcgetattr(terminal_fd, &g.modes) == 0;
  watch.error = start_guard(g);
  if (watch.error == 0) watch.stop_fd = g.stop_fd;
  return watch;
}

std::optional<int> ending_signal(const EndingWatch &watch) {
  int signal = watch.state != nullptr ? watch.state->signal.load() : 0;
  if (signal == 0) return std::nullopt;
  return signal;
}

WriteMark *write_mark(const EndingWatch &watch) { return &watch.state->mark; }

void set_leaving_bytes(const EndingWatch &watch, std::string bytes) {
  std::lock_guard<std::mutex> hold(watch.state->leaving_lock);
  watch.state->leaving = std::move(bytes);
}

int watch_screen_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGWINCH);
  if (!ignored_at_start(SIGTSTP)) sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

ScreenSignal take_screen_signal(int fd) {
  signalfd_siginfo info{};
  if (!next_signal(fd, &info)) return ScreenSignal::none;
  if (info.ssi_signo == SIGWINCH) return ScreenSignal::resize;
  if (info.ssi_signo == SIGTSTP) return ScreenSignal::stop;
  return ScreenSignal::none;
}

void stop_here() {
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  // Let in on this thread alone, the stop is taken before raise returns;
  // the process goes on from there once it is continued.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void die_by(int signal, WriteMark *mark) {
  write_begins(mark);
  std::fflush(nullptr);
  write_ends(mark);
  raise_unblocked(signal);
}
