// The terminal; see terminal.h. Kept apart because term.h names every
// terminfo capability as a macro (lines, newline, key_enter, ...).
#include "terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// How long curses waits after an Escape for the rest of a key's sequence.
// A terminal writes a whole sequence at once, so a short wait serves even
// over ssh.
constexpr int default_escape_delay_ms = 25;

// A delay as curses reads it: digits alone, few enough to fit an int.
bool whole_milliseconds(const char *text) {
  std::size_t digits = std::strspn(text, "0123456789");
  return digits > 0 && digits <= 9 && text[digits] == '\0';
}

}  // namespace

bool open_standard_descriptors() {
  bool screen_open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) screen_open = false;
    open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
  return screen_open;
}

namespace {

std::string with_advice(const std::string &problem) {
  return problem +
         "; set TERM to your terminal's type, for example TERM=xterm-256color";
}

// A string capability of the current entry, or null where the entry does
// not give it (absent, cancelled, or not a string).
const char *entry_string(const char *name) {
  const char *value = tigetstr(name);
  return value == reinterpret_cast<char *>(-1) ? nullptr : value;
}

void set_escape_delay() {
  // Curses takes anything else for a wait of a whole second.
  const char *users = std::getenv("ESCDELAY");
  if (users != nullptr && !whole_milliseconds(users)) unsetenv("ESCDELAY");
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(default_escape_delay_ms);
}

// Gives the window keys are read with.
WINDOW *set_modes() {
  raw();
  noecho();
  // When the view scrolls, curses may then scroll the terminal's rows and
  // send only the row that comes into view.
  idlok(stdscr, TRUE);
  WINDOW *keys = newpad(1, 1);
  if (keys == nullptr) keys = stdscr;
  keypad(keys, TRUE);
  // Keys are read without waiting: the key loop waits for input and for
  // signals together.
  nodelay(keys, TRUE);
  return keys;
}

// Where curses draws the frames: it flushes its output after every cursor
// movement until it has once come back from endwin, so a frame would go
// out as a write for each row it moves to. Leaving and coming back at
// once, before anything is shown, lets every frame go out as one write.
// The modes are set after it, since leaving takes the keypad's mode away.
void come_back_once() {
  endwin();
  // Coming back clears the screen, which the first frame would do again.
  wrefresh(stdscr);
}

// Where the screen writer draws the frames, curses only clears the screen
// once, as it first refreshes: its flushing after every cursor movement
// then costs nothing, and leaving and coming back would cost the
// terminal's modes set twice more.
void clear_for_the_writer() { wrefresh(stdscr); }

}  // namespace

StartedTerminal start_terminal() {
  const char *term = std::getenv("TERM");
  if (term == nullptr || *term == '\0')
    return {nullptr, with_advice("TERM is not set")};
  set_escape_delay();
  // Curses opens the terminal's description first, and says nothing of
  // why it could not: a descriptor that cannot be had is the usual cause.
  int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return {nullptr, std::strerror(errno)};
  close(probe);
  // Curses changes a mode or two as it starts, before it could be seen
  // that it cannot drive the terminal.
  termios modes{};
  bool have_modes = tcgetattr(STDOUT_FILENO, &modes) == 0;
  SCREEN *screen = newterm(nullptr, stdout, stdin);
  // Nothing has been written yet: letting the screen go and setting the
  // modes back leaves the terminal as it was.
  auto leave_alone = [&] {
    if (screen != nullptr) delscreen(screen);
    if (have_modes) tcsetattr(STDOUT_FILENO, TCSANOW, &modes);
  };
  if (screen == nullptr) {
    leave_alone();
    return {nullptr,
            with_advice("no terminfo entry for TERM=" + std::string(term))};
  }
  ScreenCodes codes = screen_codes();
  if (codes.cup.empty()) {
    leave_alone();
    return {nullptr, with_advice("TERM=" + std::string(term) +
                                 " cannot move the cursor")};
  }
  if (codes.usable)
    clear_for_the_writer();
  else
    come_back_once();
  WINDOW *keys = set_modes();
  return {screen, "", keys, std::move(codes)};
}

void end_terminal() {
  // The move goes out through standard output's buffer, and must go out
  // before what endwin writes.
  mvcur(-1, -1, getmaxy(stdscr) - 1, 0);
  std::fflush(stdout);
  endwin();
}

void end_at_once(const char *message, int status) {
  if (stdscr != nullptr && !isendwin()) end_terminal();
  iovec line[2] = {{const_cast<char *>(message), std::strlen(message)},
                   {const_cast<char *>("\n"), 1}};
  ssize_t ignored = writev(STDOUT_FILENO, line, 2);
  static_cast<void>(ignored);
  _exit(status);
}

bool terminal_was_resized() {
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
    if (ioctl(fd, TIOCGWINSZ, &size) == 0)
      return size.ws_row != getmaxy(stdscr) || size.ws_col != getmaxx(stdscr);
  return false;
}

std::vector<std::string> key_capability_sequences() {
  std::vector<std::string> sequences;
  auto take = [&sequences](const char *name) {
    if (name == nullptr || name[0] != 'k') return;
    const char *bytes = entry_string(name);
    if (bytes != nullptr && *bytes != '\0') sequences.emplace_back(bytes);
  };
  if (cur_term == nullptr) return sequences;
  for (int i = 0; i < STRCOUNT; ++i) take(strnames[i]);
#if NCURSES_XNAMES
  // Read-only use of the entry, which term.h makes visible for that: the
  // extended names list the booleans, the numbers, then the strings.
  const TERMTYPE &entry = cur_term->type;
  int first_string = entry.ext_Booleans + entry.ext_Numbers;
  for (int i = 0; i < entry.ext_Strings; ++i)
    take(entry.ext_Names[first_string + i]);
#endif
  return sequences;
}

int extended_key_count() {
  // Read-only use of the entry, which term.h makes visible for that.
#if NCURSES_XNAMES
  if (cur_term != nullptr) return cur_term->type.ext_Strings;
#endif
  return 2048;  // more than any entry defines
}
