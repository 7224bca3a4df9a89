// The program: checks that the terminal can be driven, loads "somecode.c",
// runs the key loop, and ends in one place, with the status and message of
// the way it ended. Edits are never written back.
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocator.h"
#include "editor.h"
#include "input.h"
#include "keys.h"
#include "loader.h"
#include "terminal.h"

namespace {

constexpr const char *file_name = "somecode.c";
constexpr std::size_t trace_buffer_size = 64 * 1024;
// Signals that end the editor; the terminal is restored first.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

enum class Ending {
  quit,
  cannot_open,
  too_large,
  read_error,
  input_lost,
  output_lost,
  out_of_memory,
  no_terminal,
  signalled,
};

// How the editor ended, and the detail its message needs.
struct Outcome {
  Ending ending = Ending::quit;
  std::string detail = {};
  int signal = 0;
};

// Every way out, with its exit status and the line it writes on standard
// output once the terminal is restored. A killed editor ends as the signal
// says, so its status is 128 plus the signal's number.
struct ExitRule {
  Ending ending;
  int status;
  const char *message;
};

constexpr ExitRule exit_rules[] = {
    {Ending::quit, 0, nullptr},
    {Ending::cannot_open, 1, "Failed to open file"},
    {Ending::too_large, 1,
     "File too large to open: the limit is 2147483647 bytes"},
    {Ending::read_error, 1, "Failed to read file"},
    {Ending::input_lost, 2, "Keyboard input lost"},
    {Ending::output_lost, 5, "Terminal output lost"},
    {Ending::out_of_memory, 3, "Out of memory"},
    {Ending::no_terminal, 4, "Cannot drive this terminal"},
    {Ending::signalled, 128, nullptr},
};

const ExitRule &rule_for(Ending ending) {
  for (const ExitRule &rule : exit_rules)
    if (rule.ending == ending) return rule;
  std::abort();
}

// The ending signals are blocked and read from a descriptor, so the key
// loop meets them between keys and the terminal is restored on the way
// out like on every other.
int watch_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// A resize is taken by curses' own handler. It is let in only while the
// key loop waits, so that it always ends that wait and curses can then
// report the new size; gives the mask to wait with.
sigset_t hold_resizes() {
  sigset_t resize, waiting;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  sigprocmask(SIG_BLOCK, &resize, &waiting);
  sigdelset(&waiting, SIGWINCH);
  return waiting;
}

// Where the key trace goes: standard error, unless that is the terminal the
// editor draws on, where the trace would garble the screen.
// It is buffered, and flushed whenever the editor waits for a key, so that a
// paste does not cost one write per key.
std::FILE *trace_stream() {
  struct stat err {
  }, out{};
  if (isatty(STDERR_FILENO) && fstat(STDERR_FILENO, &err) == 0 &&
      fstat(STDOUT_FILENO, &out) == 0 && err.st_rdev == out.st_rdev)
    return nullptr;
  std::setvbuf(stderr, nullptr, _IOFBF, trace_buffer_size);
  return stderr;
}

// The signal that ends the editor, if one has come.
std::optional<Outcome> ending_signal(int signal_fd) {
  signalfd_siginfo info{};
  if (read(signal_fd, &info, sizeof info) != sizeof info) return std::nullopt;
  return Outcome{Ending::signalled, "", static_cast<int>(info.ssi_signo)};
}

// The next key, or how the loop must end: a signal, or input that is gone.
struct NextKey {
  int key;
  std::optional<Outcome> ending;
};

// A trace whose reader is gone is written no more; editing goes on.
void flush_trace(std::FILE **trace) {
  if (*trace != nullptr && (std::fflush(*trace) != 0 || std::ferror(*trace)))
    *trace = nullptr;
}

NextKey next_key(KeyReader *reader, std::FILE **trace) {
  while (true) {
    // Looked at before every block of keys: a signal never waits behind a
    // paste.
    if (std::optional<Outcome> signalled = ending_signal(reader->signal_fd))
      return {ERR, signalled};
    int key = take_key(reader);
    if (key != ERR) return {key, std::nullopt};
    // Nothing is left to take: show the screen, then wait.
    wrefresh(stdscr);
    flush_trace(trace);
    switch (wait_for_input(reader)) {
      case Waited::input_lost:
        return {ERR, Outcome{Ending::input_lost}};
      case Waited::output_lost:
        return {ERR, Outcome{Ending::output_lost}};
      case Waited::input:
      case Waited::signal:
      case Waited::resize:
        break;
    }
  }
}

// Runs until 'q' in Normal mode, a signal, or the keyboard input is gone.
Outcome run_key_loop(Editor *editor, int signal_fd) {
  std::FILE *trace = trace_stream();
  // A resize during loading waits with curses, which is asked first then.
  KeyReader reader{.decoder = decoder_from_curses(STDIN_FILENO),
                   .input_fd = STDIN_FILENO,
                   .output_fd = STDOUT_FILENO,
                   .signal_fd = signal_fd,
                   .escape_delay_ms = get_escdelay(),
                   .curses_reads = terminal_was_resized(),
                   .wait_mask = hold_resizes()};
  std::vector<int> keys;
  while (true) {
    NextKey next = next_key(&reader, &trace);
    if (next.ending) return *next.ending;
    // Every key already read goes with it, so that a paste is one edit.
    keys.assign(1, next.key);
    while (!reader.curses_reads && keys.size() < key_read_size) {
      int key = take_key(&reader);
      if (key == ERR) break;
      keys.push_back(key);
    }
    if (handle_keys(editor, keys.data(), keys.size(), trace) ==
        KeyOutcome::quit)
      return {};
  }
}

Outcome failure_of(const Loaded &loaded) {
  switch (loaded.failure) {
    case LoadFailure::too_large:
      return {Ending::too_large};
    case LoadFailure::read_error:
      return {Ending::read_error, std::strerror(loaded.error)};
    default:
      return {Ending::cannot_open};
  }
}

Outcome edit_file(Editor *editor, int signal_fd) {
  Loaded loaded = load_file(file_name, signal_fd);
  if (loaded.failure == LoadFailure::read_error && loaded.error == ECANCELED)
    if (std::optional<Outcome> signalled = ending_signal(signal_fd))
      return *signalled;
  if (loaded.failure != LoadFailure::none) return failure_of(loaded);
  // The editor takes the lines over; nothing else holds them from here on.
  *editor = editor_from_lines(std::exchange(loaded.lines, nullptr),
                              loaded.line_count);
  wmove(stdscr, 0, gutter_width);
  return run_key_loop(editor, signal_fd);
}

// The whole run. Curses ends here and nowhere else.
Outcome run_editor(Editor *editor) {
  // The user's locale says whether text above ASCII is UTF-8; curses must
  // know it before it starts.
  std::setlocale(LC_ALL, "");
  if (std::optional<std::string> problem = terminal_problem())
    return {Ending::no_terminal, *problem};
  int signal_fd = watch_signals();
  if (signal_fd < 0) return {Ending::no_terminal, std::strerror(errno)};
  int error = 0;
  SCREEN *screen = start_terminal(&error);
  if (screen == nullptr) {
    close(signal_fd);
    return {Ending::no_terminal,
            error != 0 ? std::strerror(error) : "curses refused it"};
  }
  Outcome outcome;
  // Memory that cannot be had ends the editor, but never with the terminal
  // left in curses mode.
  try {
    outcome = edit_file(editor, signal_fd);
  } catch (const std::bad_alloc &) {
    outcome = {Ending::out_of_memory};
  }
  endwin();
  delscreen(screen);
  close(signal_fd);
  return outcome;
}

// Writes the message of the way the editor ended and gives its status. A
// signal is raised again, now with its default action, so that whoever
// started the editor sees it killed by that signal.
int finish(const Outcome &outcome) {
  const ExitRule &rule = rule_for(outcome.ending);
  if (rule.message != nullptr) {
    std::string line = rule.message;
    if (!outcome.detail.empty()) line += ": " + outcome.detail;
    std::puts(line.c_str());
  }
  if (outcome.ending != Ending::signalled) return rule.status;
  std::fflush(nullptr);
  std::signal(outcome.signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, outcome.signal);
  std::raise(outcome.signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  return rule.status + outcome.signal;
}

// Memory can run out so far that not even the exception that says so can
// be made; the runtime then ends the program through here. The terminal
// is restored all the same, and the message written without taking
// memory. Any other reason to end so is a fault, left to abort.
void end_when_memory_is_gone() {
  void *probe = std::malloc(4096);
  if (probe != nullptr) {
    std::free(probe);
    std::abort();
  }
  if (stdscr != nullptr && !isendwin()) endwin();
  constexpr char message[] = "Out of memory\n";
  ssize_t ignored = write(STDOUT_FILENO, message, sizeof message - 1);
  static_cast<void>(ignored);
  _exit(rule_for(Ending::out_of_memory).status);
}

// Descriptors 0, 1 and 2 are the keyboard, the screen and the trace. One
// that is closed would be taken by the first descriptor the editor opens,
// and the editor would wait on that as its keyboard: each is opened on
// /dev/null instead, where a read says at once that no key will come.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

}  // namespace

// Usage of a command-line tool that was planned around the editor; nothing
// calls it yet.
void help() {
  std::puts("Usage:");
  std::puts("    cmd open <path/to/file> // opens the specified file");
  std::puts("    cmd rm <path/to/file> // deletes the specified file");
  std::puts(
      "    cmd new <path/to/file> // creates a new empty file at the "
      "specified path");
  std::puts(
      "    cmd mv <path/to/file> <new/path> // moves the specified file to "
      "the new path");
  std::puts(
      "    cmd cp <path/to/file> <new/path> // copies the specified file to "
      "the new path");
  std::puts(
      "    cmd len <path/to/file> // returns the length of the specified "
      "file");
  std::puts("    cmd log // prints a list of all changes made to the file");
}

// Memory that runs out outside the editing itself (the locale, the
// terminal's description) ends the editor with the same message.
int open_editor(Editor *editor) {
  try {
    return finish(run_editor(editor));
  } catch (const std::bad_alloc &) {
    return finish(Outcome{Ending::out_of_memory});
  }
}

// The editor lives here to the very end. Its edits are discarded, and its
// memory is not given back line by line on the way out: the system takes
// it back at once, which makes quitting a large file fast. It stays
// reachable until then, so a leak checker still reports any string that
// editing lost.
int main(int /*argc*/, char **argv) {
  open_standard_descriptors();
  std::set_terminate(end_when_memory_is_gone);
  // A write to a pipe whose reader is gone fails, and the editor sees it,
  // rather than being killed with the terminal left raw.
  std::signal(SIGPIPE, SIG_IGN);
  prepare_allocator(argv);
  Editor editor{};
  std::exit(open_editor(&editor));
}
