// The program's start and end: checks that the terminal can be driven,
// starts loading the file, runs the key loop, and ends in one place, with
// the status and message of the way it ended. Edits are never written
// back.
#include <unistd.h>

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

#include "editor.h"
#include "events.h"
#include "key_loop.h"
#include "key_trace.h"
#include "layout.h"
#include "loading.h"
#include "memory.h"
#include "presenter.h"
#include "signals.h"
#include "terminal.h"
#include "view.h"

namespace {

// Where a message goes: standard output, unless that is what was lost.
enum class SaidOn { output, error };

// Every way out, with its exit status and the line it writes once the
// terminal is restored. A killed editor ends as the signal says, so its
// status is the base a shell gives it plus the signal's number.
struct ExitRule {
  Ending ending;
  int status;
  const char *message;
  SaidOn said_on;
};

// clang-format off
constexpr ExitRule exit_rules[] = {
    {.ending = Ending::quit, .status = 0, .message = nullptr, .said_on = SaidOn::output},
    {.ending = Ending::cannot_open, .status = 1, .message = "Failed to open file", .said_on = SaidOn::output},
    {.ending = Ending::too_large, .status = 1, .message = "File too large to open", .said_on = SaidOn::output},
    {.ending = Ending::read_error, .status = 1, .message = "Failed to read file", .said_on = SaidOn::output},
    {.ending = Ending::input_lost, .status = 2, .message = "Keyboard input lost", .said_on = SaidOn::output},
    {.ending = Ending::output_lost, .status = 5, .message = "Terminal output lost", .said_on = SaidOn::error},
    {.ending = Ending::out_of_memory, .status = 3, .message = "Out of memory", .said_on = SaidOn::output},
    {.ending = Ending::no_terminal, .status = 4, .message = "Cannot drive this terminal", .said_on = SaidOn::output},
    {.ending = Ending::signalled, .status = killed_status_base, .message = nullptr, .said_on = SaidOn::output},
};
// clang-format on

const ExitRule &rule_for(Ending ending) {
  for (const ExitRule &rule : exit_rules)
    if (rule.ending == ending) return rule;
  std::abort();
}

Outcome edit_file(Editor *editor, Load *load, const EndingWatch &ending,
                  int signal_fd, Presenter *presenter, ScreenSize size) {
  int error = 0;
  LoadFailure failure = start_load(load, editor, size, ending.stop_fd, &error);
  if (failure != LoadFailure::none)
    return ending_of_load(failure, error, ending_signal(ending));
  View view = new_view(editor, size, locale_is_utf8());
  TerminalKeys keys = terminal_keys(STDIN_FILENO);
  EventSource events{
      .decoder = decoder_from(std::move(keys.sequences), keys.bytes),
      .input_fd = STDIN_FILENO,
      .output_fd = STDOUT_FILENO,
      .ending_fd = ending.stop_fd,
      .signal_fd = signal_fd,
      .escape_delay_ms = escape_delay_ms()};
  KeyTrace trace = open_key_trace(write_mark(ending));
  return run_key_loop({.editor = editor,
                       .view = &view,
                       .presenter = presenter,
                       .events = &events,
                       .trace = &trace,
                       .ending = &ending,
                       .load = load});
}

Outcome no_terminal(std::string why) {
  return {.ending = Ending::no_terminal, .detail = std::move(why)};
}

// The signal watch could not start: its thread or descriptors could not
// be had, for want of memory or for the reason the system gives.
Outcome no_watch(int error) {
  if (error == ENOMEM || error == EAGAIN)
    return {.ending = Ending::out_of_memory};
  return no_terminal(std::strerror(error));
}

// The whole run. Curses ends here and nowhere else.
Outcome run_editor(Editor *editor, Load *load, const EndingWatch &ending) {
  // The user's locale says whether text above ASCII is UTF-8; curses must
  // know it before it starts. Only the character type is wanted: each
  // other part of the locale is a file or two to read at every start.
  std::setlocale(LC_CTYPE, "");
  if (ending.stop_fd < 0) return no_watch(ending.error);
  int signal_fd = watch_screen_signals();
  if (signal_fd < 0) return no_terminal(std::strerror(errno));
  StartedTerminal terminal = start_terminal(write_mark(ending));
  if (terminal.screen == nullptr) return no_terminal(terminal.problem);
  set_leaving_bytes(ending, leaving_bytes(terminal.size));
  Presenter presenter =
      presenter_for(terminal.kind, terminal.codes, terminal.size, STDOUT_FILENO,
                    write_mark(ending));
  Outcome outcome;
  // Memory that cannot be had ends the editor, but never with the terminal
  // left in curses mode.
  try {
    outcome =
        edit_file(editor, load, ending, signal_fd, &presenter, terminal.size);
  } catch (const std::bad_alloc &) {
    outcome = {.ending = Ending::out_of_memory};
  }
  // A reading still going is left where it is: the run is over.
  end_load(load);
  end_terminal(write_mark(ending));
  delscreen(terminal.screen);
  return outcome;
}

// Writes the message of the way the editor ended and gives its status; a
// signal ends the process by that signal.
int finish(const Outcome &outcome, WriteMark *mark) {
  const ExitRule &rule = rule_for(outcome.ending);
  if (rule.message != nullptr) {
    std::string line = rule.message;
    if (!outcome.detail.empty()) line += ": " + outcome.detail;
    write_begins(mark);
    if (rule.said_on == SaidOn::error)
      std::fprintf(stderr, "%s\n", line.c_str());
    else
      std::puts(line.c_str());
    write_ends(mark);
  }
  if (outcome.ending != Ending::signalled) return rule.status;
  die_by(outcome.signal, mark);
  return rule.status + outcome.signal;  // a signal that did not end it
}

// Memory can run out so far that not even the exception that says so can
// be made; the runtime then ends the program through here. The terminal
// is restored all the same, and the message written without taking
// memory. Any other reason to end so is a fault, left to abort.
void end_when_memory_is_gone() {
  void *probe = std::malloc(page_size());
  if (probe != nullptr) {
    std::free(probe);
    std::abort();
  }
  const ExitRule &rule = rule_for(Ending::out_of_memory);
  end_at_once(rule.message, rule.status);
}

// With standard output closed, or not a terminal (a file, a pipe,
// /dev/null), there is no screen to draw on, and none that a user could
// see: curses would set its modes where they do nothing, and keys would
// come only after Enter. Standard error is the one way left to say so.
int no_screen(const char *why) {
  const ExitRule &rule = rule_for(Ending::no_terminal);
  std::fprintf(stderr, "%s: %s\n", rule.message, why);
  return rule.status;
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
int open_editor(Editor *editor, Load *load) {
  // Curses takes the terminal's modes from the screen's descriptor; the
  // guard puts them back from there.
  EndingWatch ending;
  try {
    ending = watch_ending_signals(STDOUT_FILENO);
  } catch (const std::bad_alloc &) {
    WriteMark unwatched;
    return finish({.ending = Ending::out_of_memory}, &unwatched);
  }
  try {
    return finish(run_editor(editor, load, ending), write_mark(ending));
  } catch (const std::bad_alloc &) {
    return finish({.ending = Ending::out_of_memory}, write_mark(ending));
  }
}

// The editor lives here to the very end, and so does its load. Its edits
// are discarded, and its memory is not given back line by line on the way
// out: the system takes it back at once, which makes quitting a large
// file fast, even while it loads. It stays reachable until then, so a
// leak checker still reports any string that editing lost.
int main() {
  if (!open_standard_descriptors())
    return no_screen("standard output is closed");
  if (isatty(STDOUT_FILENO) == 0)
    return no_screen("standard output is not a terminal");
  std::set_terminate(end_when_memory_is_gone);
  // A write to a pipe whose reader is gone fails, and the editor sees it,
  // rather than being killed with the terminal left raw.
  std::signal(SIGPIPE, SIG_IGN);
  Editor editor{};
  Load load;
  std::exit(open_editor(&editor, &load));
}
