// Test support: a curses screen on a pseudo terminal; see curses_screen.h.
#include "curses_screen.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace test_screen {

namespace {

struct Terminal {
  int master = -1;
  SCREEN *screen = nullptr;
};

Terminal &terminal() {
  static Terminal term;
  return term;
}

void start_terminal(int rows, int cols) {
  Terminal &term = terminal();
  int slave = -1;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (openpty(&term.master, &slave, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("openpty failed");
  // Curses writes only at a refresh, which tests never do; keep the master
  // non-blocking so stray output can be drained without waiting.
  fcntl(term.master, F_SETFL, O_NONBLOCK);
  FILE *out = fdopen(slave, "w");
  FILE *in = fdopen(dup(slave), "r");
  term.screen = newterm("xterm-256color", out, in);
  if (term.screen == nullptr) throw std::runtime_error("newterm failed");
  set_term(term.screen);
  raw();
  noecho();
  keypad(stdscr, TRUE);
}

void drain() {
  char buffer[4096];
  while (read(terminal().master, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void use_screen(int rows, int cols) {
  if (terminal().screen == nullptr) start_terminal(rows, cols);
  drain();
  resize_term(rows, cols);
  wclear(stdscr);
  wmove(stdscr, 0, 0);
}

Pos cursor() {
  int row = 0, col = 0;
  getyx(stdscr, row, col);
  return {row, col};
}

std::string row_text(int row) {
  Pos at = cursor();
  int width = getmaxx(stdscr);
  std::string text(static_cast<std::size_t>(width) + 1, '\0');
  mvwinnstr(stdscr, row, 0, text.data(), width);
  wmove(stdscr, at.row, at.col);
  text.resize(text.find('\0'));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

chtype cell(int row, int col) {
  Pos at = cursor();
  chtype ch = mvwinch(stdscr, row, col);
  wmove(stdscr, at.row, at.col);
  return ch;
}

Editor editor_over(const std::string &text) {
  DynStr bytes = str_new();
  for (char c : text) str_push(&bytes, c);
  return editor_from(bytes);
}

std::vector<std::string> lines_of(const Editor &editor) {
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < editor.line_count; ++i)
    lines.emplace_back(editor.lines[i].data, editor.lines[i].len);
  return lines;
}

}  // namespace test_screen
