// The terminal; see terminal.h. Kept apart because term.h names every
// terminfo capability as a macro (lines, newline, key_enter, ...).
#include "terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
// More key codes above KEY_MAX than any entry defines.
constexpr int most_extended_keys = 2048;

// A delay as curses reads it: digits alone, few enough to fit an int.
bool whole_milliseconds(const char *text) {
  constexpr std::size_t most_digits = 9;
  std::size_t digits = std::strspn(text, "0123456789");
  return digits > 0 && digits <= most_digits && text[digits] == '\0';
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

void set_modes() {
  raw();
  noecho();
  // The keypad then sends what the key capabilities say; curses reads no
  // key itself.
  keypad(stdscr, TRUE);
}

// Clears the screen, entering curses mode on it. Where curses shows the
// frames, it flushes its output after every cursor movement until it has
// once come back from endwin, so a frame would go out as a write for each
// row it moves to: leaving and coming back at once, before anything is
// shown, lets every frame go out as one write. Where the screen writer
// shows them, curses' flushing costs nothing, and the terminal's modes
// need not be set twice more.
void clear_for_the_first_frame(PresenterKind kind, WriteMark *mark) {
  write_begins(mark);
  if (kind == PresenterKind::curses) endwin();
  wrefresh(stdscr);
  write_ends(mark);
}

// A capability as it is sent: a padding delay ("$<5>", "$<2*/>") is for
// terminals on slow lines, which a pseudo terminal never is.
std::string without_padding(const char *value) {
  std::string out;
  for (const char *p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char *end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

bool flag(const char *name) { return tigetflag(name) > 0; }

// Capabilities sent by the editor itself go out through standard output.
int put_on_standard_output(int c) { return std::putchar(c); }

StartedTerminal not_started(std::string problem) {
  return {.screen = nullptr,
          .problem = std::move(problem),
          .codes = {},
          .kind = PresenterKind::curses,
          .size = {}};
}

StartedTerminal cannot_drive(const std::string &problem) {
  return not_started(with_advice(problem));
}

ScreenSize curses_size() {
  return {static_cast<std::uint32_t>(std::max(getmaxy(stdscr), 1)),
          static_cast<std::uint32_t>(std::max(getmaxx(stdscr), 1))};
}

}  // namespace

StartedTerminal start_terminal(WriteMark *mark) {
  const char *term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return cannot_drive("TERM is not set");
  set_escape_delay();
  // Curses opens the terminal's description first, and says nothing of
  // why it could not: a descriptor that cannot be had is the usual cause.
  int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return not_started(std::strerror(errno));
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
    return cannot_drive("no terminfo entry for TERM=" + std::string(term));
  }
  ScreenCodes codes = screen_codes();
  if (codes.cup.empty()) {
    leave_alone();
    return cannot_drive("TERM=" + std::string(term) +
                        " cannot move the cursor");
  }
  const PresenterKind kind = presenter_kind(codes);
  clear_for_the_first_frame(kind, mark);
  set_modes();
  return {.screen = screen,
          .problem = "",
          .codes = std::move(codes),
          .kind = kind,
          .size = curses_size()};
}

// Curses learns a new size only as it leaves, unless it draws: its move to
// the bottom row must go to the bottom row there is.
void end_terminal(WriteMark *mark) {
  const ScreenSize size = terminal_size();
  if (!(curses_size() == size))
    resizeterm(static_cast<int>(size.rows), static_cast<int>(size.cols));
  write_begins(mark);
  endwin();
  write_ends(mark);
}

void leave_screen(WriteMark *mark) { end_terminal(mark); }

void come_back_to_screen(WriteMark *mark) {
  write_begins(mark);
  reset_prog_mode();
  // Leaving took the keypad out of the mode whose sequences the keys are
  // decoded by, and curses does not put it back.
  for (const char *name : {"smcup", "smkx"})
    if (const char *code = entry_string(name))
      tputs(code, 1, put_on_standard_output);
  std::fflush(stdout);
  write_ends(mark);
}

std::string leaving_bytes(ScreenSize size) {
  std::string bytes;
  std::string move = capability_as_sent("cup");
  if (const char *to = tiparm(move.c_str(), static_cast<int>(size.rows) - 1, 0))
    bytes += to;
  for (const char *name : {"rmkx", "rmcup"}) bytes += capability_as_sent(name);
  return bytes;
}

ScreenSize terminal_size() {
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      return {size.ws_row, size.ws_col};
  return curses_size();
}

std::string capability_as_sent(const char *name) {
  const char *value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char *>(-1)) return "";
  return without_padding(value);
}

ScreenCodes screen_codes() {
  return {.cup = capability_as_sent("cup"),
          .vpa = capability_as_sent("vpa"),
          .hpa = capability_as_sent("hpa"),
          .cr = capability_as_sent("cr"),
          .cuu1 = capability_as_sent("cuu1"),
          .cud1 = capability_as_sent("cud1"),
          .ind = capability_as_sent("ind"),
          .ri = capability_as_sent("ri"),
          .csr = capability_as_sent("csr"),
          .el = capability_as_sent("el"),
          .clear = capability_as_sent("clear"),
          .last_cell_scrolls = flag("am") && !flag("xenl")};
}

void end_at_once(const char *message, int status) {
  if (stdscr != nullptr && !isendwin()) endwin();
  iovec line[2] = {{const_cast<char *>(message), std::strlen(message)},
                   {const_cast<char *>("\n"), 1}};
  ssize_t ignored = writev(STDOUT_FILENO, line, 2);
  static_cast<void>(ignored);
  _exit(status);
}

namespace {

// The byte sequences of the current terminal's key capabilities, those
// that curses binds to keys: its string capabilities, standard and
// extended, whose names begin with 'k' and which the entry gives.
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

// How many key codes above KEY_MAX the current terminal's entry can give:
// curses numbers the keys of its extended capabilities from KEY_MAX on.
int extended_key_count() {
  // Read-only use of the entry, which term.h makes visible for that.
#if NCURSES_XNAMES
  if (cur_term != nullptr) return cur_term->type.ext_Strings;
#endif
  return most_extended_keys;
}

// The code curses bound a sequence under, when it cannot tell: the
// sequence also begins a longer one. Only then are the codes walked.
int code_bound_to(const char *sequence) {
  const int last_code = KEY_MAX + extended_key_count() + 1;
  for (int code = KEY_MIN; code <= last_code; ++code) {
    for (int n = 0;; ++n) {
      char *bytes = keybound(code, n);
      if (bytes == nullptr) break;
      bool same = std::strcmp(bytes, sequence) == 0;
      std::free(bytes);
      if (same) return code;
    }
  }
  return 0;
}

// Curses takes eight-bit keys when the terminal's settings at its start
// pass eight-bit bytes; starting it changes neither setting.
bool terminal_is_seven_bit(int input) {
  termios settings{};
  if (tcgetattr(input, &settings) != 0) return true;
  return (settings.c_cflag & CSIZE) != CS8 || (settings.c_iflag & ISTRIP) != 0;
}

}  // namespace

TerminalKeys terminal_keys(int input) {
  // The terminal is started without nonl(): curses gives Return as newline.
  TerminalKeys keys{{}, {true, terminal_is_seven_bit(input)}, 0};
  // Curses binds the sequence of each key capability the entry has; it
  // says under which code, straight from the sequence.
  for (std::string &bytes : key_capability_sequences()) {
    int code = key_defined(bytes.c_str());
    if (code < 0) {
      code = code_bound_to(bytes.c_str());
      ++keys.codes_walked;
    }
    // The editor never asks for mouse reports, and what curses makes of
    // one unasked for is no key: its bytes are taken as they come.
    if (code <= 0 || code == KEY_MOUSE) continue;
    keys.sequences.push_back({std::move(bytes), code});
  }
  // Two capabilities may send the same bytes, which curses binds once.
  auto by_bytes = [](const KeySequence &a, const KeySequence &b) {
    return a.bytes < b.bytes;
  };
  auto same_bytes = [](const KeySequence &a, const KeySequence &b) {
    return a.bytes == b.bytes;
  };
  std::sort(keys.sequences.begin(), keys.sequences.end(), by_bytes);
  keys.sequences.erase(
      std::unique(keys.sequences.begin(), keys.sequences.end(), same_bytes),
      keys.sequences.end());
  return keys;
}

int escape_delay_ms() { return get_escdelay(); }
