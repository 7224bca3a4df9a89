// The program's start and end: checks that the terminal can be driven,
// loads the file, runs the key loop, and ends in one place, with the
// status and message of the way it ended. Edits are never written back.
#include <curses.h>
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
#include "key_loop.h"
#include "loader.h"
#include "screen_writer.h"
#include "signals.h"
#include "terminal.h"

namespace {

// Every way out, with its exit status and the line it writes on standard
// output once the terminal is restored. A killed editor ends as the signal
// says, so its status is 128 plus the signal's number.
struct ExitRule {
  Ending ending;
  LoadFailure failure;
  int status;
  const char *message;
};

constexpr ExitRule exit_rules[] = {
    {Ending::quit, LoadFailure::none, 0, nullptr},
    {Ending::not_loaded, LoadFailure::cannot_open, 1, "Failed to open file"},
    {Ending::not_loaded, LoadFailure::too_large, 1, "File too large to open"},
    {Ending::not_loaded, LoadFailure::read_error, 1, "Failed to read file"},
    {Ending::input_lost, LoadFailure::none, 2, "Keyboard input lost"},
    {Ending::output_lost, LoadFailure::none, 5, "Terminal output lost"},
    {Ending::out_of_memory, LoadFailure::none, 3, "Out of memory"},
    {Ending::no_terminal, LoadFailure::none, 4, "Cannot drive this terminal"},
    {Ending::signalled, LoadFailure::none, 128, nullptr},
};

const ExitRule &rule_for(const Outcome &outcome) {
  for (const ExitRule &rule : exit_rules)
    if (rule.ending == outcome.ending && rule.failure == outcome.failure)
      return rule;
  std::abort();
}

// Why the file gave no lines, with the detail its message needs.
Outcome not_loaded(const Loaded &loaded) {
  std::string detail;
  if (loaded.failure == LoadFailure::too_large)
    detail = "the limit is " + std::to_string(max_text_size) + " bytes";
  else if (loaded.failure == LoadFailure::read_error)
    detail = std::strerror(loaded.error);
  return {Ending::not_loaded, loaded.failure, detail};
}

// The first lines of a large file, shown while the rest loads.
void show_first_lines(void *screen, DynStr *lines, std::uint32_t count) {
  Editor first = editor_from_lines(lines, count);
  show_first_screen(&first, static_cast<ShownScreen *>(screen));
  release_editor(&first);
}

Outcome edit_file(Editor *editor, const EndingWatch &ending,
                  ShownScreen *screen, WINDOW *keys) {
  Loaded loaded = load_file(file_name, ending.stop_fd,
                            FirstLines{show_first_lines, screen});
  if (loaded.failure == LoadFailure::read_error && loaded.error == ECANCELED)
    if (std::optional<int> signal = ending_signal(ending))
      return ended_by(*signal);
  if (loaded.failure != LoadFailure::none) return not_loaded(loaded);
  // The editor takes the lines over; nothing else holds them from here on.
  *editor =
      editor_from_lines(std::exchange(loaded.lines, nullptr), loaded.count);
  return run_key_loop(editor, ending, screen, keys);
}

// The whole run. Curses ends here and nowhere else.
Outcome run_editor(Editor *editor) {
  // The user's locale says whether text above ASCII is UTF-8; curses must
  // know it before it starts.
  // Only the character type is wanted: each other part of the locale is
  // a file or two to read at every start.
  std::setlocale(LC_CTYPE, "");
  // Curses takes the terminal's modes from the screen's descriptor.
  EndingWatch ending = watch_ending_signals(STDOUT_FILENO);
  if (ending.stop_fd < 0)
    return {Ending::no_terminal, LoadFailure::none, std::strerror(errno)};
  StartedTerminal terminal = start_terminal();
  if (terminal.screen == nullptr)
    return {Ending::no_terminal, LoadFailure::none, terminal.problem};
  ShownScreen screen = cleared_screen(
      terminal.codes, static_cast<std::uint32_t>(getmaxy(stdscr)),
      static_cast<std::uint32_t>(getmaxx(stdscr)));
  Outcome outcome;
  // Memory that cannot be had ends the editor, but never with the terminal
  // left in curses mode.
  try {
    outcome = edit_file(editor, ending, &screen, terminal.keys);
  } catch (const std::bad_alloc &) {
    outcome = {Ending::out_of_memory};
  }
  end_terminal();
  delscreen(terminal.screen);
  return outcome;
}

// Writes the message of the way the editor ended and gives its status; a
// signal ends the process by that signal.
int finish(const Outcome &outcome) {
  const ExitRule &rule = rule_for(outcome);
  if (rule.message != nullptr) {
    std::string line = rule.message;
    if (!outcome.detail.empty()) line += ": " + outcome.detail;
    std::puts(line.c_str());
  }
  if (outcome.ending != Ending::signalled) return rule.status;
  die_by(outcome.signal);
  return rule.status + outcome.signal;  // a signal that did not end it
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
  const ExitRule &rule = rule_for(Outcome{Ending::out_of_memory});
  end_at_once(rule.message, rule.status);
}

// With standard output closed there is no terminal to draw on (curses
// would set its modes on /dev/null, and keys would come only after Enter).
// Standard error is the one way left to say so.
int no_screen() {
  const ExitRule &rule = rule_for(Outcome{Ending::no_terminal});
  std::fprintf(stderr, "%s: standard output is closed\n", rule.message);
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
int main() {
  if (!open_standard_descriptors()) return no_screen();
  std::set_terminate(end_when_memory_is_gone);
  // A write to a pipe whose reader is gone fails, and the editor sees it,
  // rather than being killed with the terminal left raw.
  std::signal(SIGPIPE, SIG_IGN);
  Editor editor{};
  std::exit(open_editor(&editor));
}
