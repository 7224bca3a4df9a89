// Test support: curses screens on pseudo terminals; see curses_screen.h.
#include "curses_screen.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "key_notation.h"
#include "keys.h"
#include "view.h"

namespace test_screen {

namespace {

struct Terminal {
  int master = -1;
  SCREEN *screen = nullptr;
};

// One screen of each size the tests draw on, and one of each size for
// fresh redraws. A screen is never resized: resizing one curses screen
// garbles the windows of the others.
struct Terminals {
  std::map<std::pair<int, int>, Terminal> main;
  std::map<std::pair<int, int>, Terminal> fresh;
  // Points into main. It stays valid when more screens are opened, because a std::map keeps its
  // elements in place as it grows.
  Terminal *current = nullptr;
};

Terminals &terminals() {
  static Terminals all;
  return all;
}

Terminal open_terminal(int rows, int cols) {
  // Set before newterm, because curses takes its character encoding from the locale. The
  // conversions in utf8_of and frame_snapshot depend on it too.
  std::setlocale(LC_ALL, "C.UTF-8");
  Terminal term;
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
  // The modes below act on the current screen and its stdscr, so the new screen has to be current
  // first.
  set_term(term.screen);
  raw();
  noecho();
  keypad(stdscr, TRUE);
  return term;
}

// Opens a screen the first time its size is asked for and reuses it afterwards. Opening one also
// makes it current, so callers select the screen they want with set_term after this returns.
Terminal &terminal_of(std::map<std::pair<int, int>, Terminal> &screens,
                      int rows, int cols) {
  auto found = screens.find({rows, cols});
  if (found == screens.end())
    found =
        screens.emplace(std::pair{rows, cols}, open_terminal(rows, cols)).first;
  return found->second;
}

void drain(const Terminal &term) {
  char buffer[4096];
  // With nothing left to take, the non-blocking read returns -1 and ends the loop; a blocking one
  // would hang here.
  while (read(term.master, buffer, sizeof buffer) > 0) {
  }
}

std::string utf8_of(const std::wstring &text) {
  std::string out;
  std::mbstate_t state{};
  for (wchar_t wc : text) {
    char bytes[MB_LEN_MAX];
    std::size_t n = std::wcrtomb(bytes, wc, &state);
    if (n != static_cast<std::size_t>(-1)) out.append(bytes, n);
  }
  return out;
}

}  // namespace

void use_screen(int rows, int cols) {
  Terminal &term = terminal_of(terminals().main, rows, cols);
  terminals().current = &term;
  set_term(term.screen);
  drain(term);
  wclear(stdscr);
  wmove(stdscr, 0, 0);
}

Pos cursor() {
  int row = 0, col = 0;
  getyx(stdscr, row, col);
  return {row, col};
}

Snapshot snapshot() {
  // The cursor is saved before the cells are read, because each mvwin_wch moves it; the wmove at
  // the end puts it back.
  Snapshot snap{Grid(static_cast<std::size_t>(getmaxy(stdscr))), cursor()};
  int cols = getmaxx(stdscr);
  for (std::size_t r = 0; r < snap.cells.size(); ++r) {
    for (int c = 0; c < cols; ++c) {
      cchar_t cell{};
      mvwin_wch(stdscr, static_cast<int>(r), c, &cell);
      wchar_t chars[CCHARW_MAX + 1] = {};
      attr_t attributes = 0;
      short pair = 0;
      getcchar(&cell, chars, &attributes, &pair, nullptr);
      snap.cells[r].emplace_back(chars);
    }
  }
  wmove(stdscr, snap.cursor.row, snap.cursor.col);
  return snap;
}

// The size is read from the caller's stdscr before the switch. The screen last chosen by
// use_screen is selected again at the end, so use_screen must have been called before.
Snapshot fresh_redraw(const Editor &editor) {
  Terminal &fresh =
      terminal_of(terminals().fresh, getmaxy(stdscr), getmaxx(stdscr));
  set_term(fresh.screen);
  // A copy of the record shares the lines, which a redraw only reads. It
  // forgets what the layout has learnt, so the redraw lays every line out
  // afresh, and how far the rows of the other screen were drawn.
  Editor view = editor;
  rows_forget(&view.rows);
  view.drawn_to.clear();
  refresh_buffer(&view);
  Snapshot snap = snapshot();
  set_term(terminals().current->screen);
  return snap;
}

// A wide character fills two cells, so its second cell is skipped: the cells 中, 中, a, blank give
// "中a". A cell with no characters counts as a blank.
std::string text_of(const std::vector<std::wstring> &row) {
  std::wstring text;
  for (std::size_t c = 0; c < row.size(); ++c) {
    text += row[c].empty() ? L" " : row[c];
    if (!row[c].empty() && wcwidth(row[c][0]) == 2) ++c;
  }
  // On a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(L' ') + 1);
  return utf8_of(text);
}

// Lays the bytes of each row out in cells by the width of each character. The at() calls throw if
// a row runs past frame.cols.
Snapshot frame_snapshot(const Frame &frame, Pos cursor) {
  Snapshot snap{
      Grid(frame.rows.size(), std::vector<std::wstring>(frame.cols, L" ")),
      cursor};
  for (std::size_t r = 0; r < frame.rows.size(); ++r) {
    const std::string &bytes = frame.rows[r].bytes;
    std::vector<std::wstring> &cells = snap.cells[r];
    std::size_t col = 0, last = 0, last_width = 1;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < bytes.size();) {
      wchar_t wc = 0;
      std::size_t used =
          std::mbrtowc(&wc, bytes.data() + at, bytes.size() - at, &state);
      // Errors come back as -1 or -2 cast to size_t, which exceed the bytes left, so one
      // comparison catches invalid and cut-off sequences. A result of 0 means a zero byte.
      if (used == 0 || used > bytes.size() - at) {
        cells.at(col) = L"(bad byte)";
        break;
      }
      at += used;
      int width = wcwidth(wc);
      if (width == 0 && col > 0) {  // a mark, on the character before it
        for (std::size_t k = 0; k < last_width; ++k) cells.at(last + k) += wc;
        continue;
      }
      // wcwidth gives -1 for a control character, and a width of 0 gets here only in column 0,
      // with no character before it. Both take one cell.
      width = std::max(width, 1);
      for (int k = 0; k < width; ++k)
        cells.at(col + static_cast<std::size_t>(k)) = std::wstring(1, wc);
      last = col;
      last_width = static_cast<std::size_t>(width);
      col += last_width;
    }
  }
  return snap;
}

// Reports the first differing cell only, with both whole rows. Sizes and cursors are compared
// after the cells, so a difference in content is named first.
std::string difference(const Snapshot &got, const Snapshot &want) {
  std::ostringstream out;
  for (std::size_t r = 0; r < got.cells.size() && r < want.cells.size(); ++r) {
    for (std::size_t c = 0; c < got.cells[r].size(); ++c) {
      if (c < want.cells[r].size() && got.cells[r][c] == want.cells[r][c])
        continue;
      out << "cells differ at " << Pos{static_cast<int>(r), static_cast<int>(c)}
          << ":\n  got  \"" << text_of(got.cells[r]) << "\"\n  want \""
          << text_of(want.cells[r]) << "\"\n";
      return out.str();
    }
  }
  if (got.cells.size() != want.cells.size()) return "the screens' sizes differ";
  if (got.cursor != want.cursor)
    out << "the cursor stands at " << got.cursor << ", not at " << want.cursor;
  return out.str();
}

std::string row_text(int row) {
  return text_of(snapshot().cells[static_cast<std::size_t>(row)]);
}

void press(Editor *editor, const std::string &keys) {
  for (const std::string &name : key_names(keys))
    handle_key(editor, key_code(name));
  refresh_buffer(editor);
}

Editor editor_over(const std::string &text) {
  // Pushed byte by byte, since str_from_chars and str_from_slice stop copying at a zero byte.
  DynStr bytes = str_new();
  for (char c : text) str_push(&bytes, c);
  Editor editor = editor_from(bytes);
  refresh_buffer(&editor);
  return editor;
}

std::vector<std::string> lines_of(const Editor &editor) {
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < editor.line_count; ++i)
    lines.emplace_back(editor.lines[i].data, editor.lines[i].len);
  return lines;
}

}  // namespace test_screen
