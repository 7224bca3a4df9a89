// Test support: the screen writer held to libvterm; see writer_check.h.
#include "writer_check.h"

#include <vterm.h>

#include "terminal.h"
// After vterm.h and the key codes, whose names term.h's capability macros
// would rename.
#include <curses.h>
#include <term.h>

#include <cwchar>

namespace {

std::string row_text(const Terminal &t, int r) {
  std::string text(static_cast<std::size_t>(t.cols) * 8, '\0');
  std::size_t n = vterm_screen_get_text(t.screen, text.data(), text.size(),
                                        VTermRect{r, r + 1, 0, t.cols});
  text.resize(n);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

// The codes of a terminal's entry, read as the editor reads them.
ScreenCodes codes_of(const char *term) {
  int error = 0;
  if (setupterm(term, 1, &error) != OK) return {};
  ScreenCodes codes = screen_codes();
  del_curterm(cur_term);
  return codes;
}

// A frame of the given rows, each text from column 0.
Frame frame_of(std::uint32_t cols, const std::vector<std::string> &rows) {
  Frame frame;
  frame_begin(&frame, static_cast<std::uint32_t>(rows.size()), cols);
  for (std::uint32_t y = 0; y < rows.size(); ++y) {
    const std::string &text = rows[y];
    std::uint32_t col = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
      wchar_t wc = 0;
      std::size_t used =
          std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
      // A character and the marks after it are one put, as the view makes.
      std::size_t end = at + used;
      while (end < text.size()) {
        wchar_t mark = 0;
        std::mbstate_t peek{};
        std::size_t n =
            std::mbrtowc(&mark, text.data() + end, text.size() - end, &peek);
        if (wcwidth(mark) != 0) break;
        end += n;
      }
      auto width = static_cast<std::uint32_t>(wcwidth(wc));
      if (end - at == 1)
        frame_put_text(&frame, y, col, text.data() + at, 1);
      else
        frame_put_character(&frame, y, col, text.data() + at,
                            static_cast<std::uint32_t>(end - at), width);
      col += width;
      at = end;
    }
  }
  return frame;
}

Terminal terminal(int rows, int cols) {
  VTerm *vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen *screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  return {vt, screen, rows, cols};
}

void resize_terminal(Terminal *t, int rows, int cols) {
  vterm_set_size(t->vt, rows, cols);
  t->rows = rows;
  t->cols = cols;
}

void free_terminal(Terminal *t) { vterm_free(t->vt); }

// Sends the frame with the cursor on (y, x); gives where the terminal
// differs from it, or "".
std::string send(ShownScreen *shown, Terminal &t, Frame frame, std::uint32_t y,
                 std::uint32_t x) {
  frame_put_cursor(&frame, y, x);
  const std::string &out = frame_bytes(shown, frame);
  if (out.find("$<") != std::string::npos) return "padding was sent: " + out;
  vterm_input_write(t.vt, out.data(), out.size());
  for (int r = 0; r < t.rows; ++r) {
    std::string want = trimmed(frame.rows[static_cast<std::size_t>(r)].bytes);
    std::string got = row_text(t, r);
    if (got != want)
      return "row " + std::to_string(r) + ": got \"" + got + "\", want \"" +
             want + "\"";
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(t.vt), &pos);
  if (pos.row != static_cast<int>(y) || pos.col != static_cast<int>(x))
    return "the cursor at (" + std::to_string(pos.row) + ", " +
           std::to_string(pos.col) + "), not at (" + std::to_string(y) + ", " +
           std::to_string(x) + ")";
  return "";
}

std::vector<Description> writer_descriptions() {
  ScreenCodes no_csr = codes_of("xterm-256color");
  no_csr.csr.clear();
  ScreenCodes no_hpa_vpa = codes_of("xterm-256color");
  no_hpa_vpa.hpa.clear();
  no_hpa_vpa.vpa.clear();
  return {{"xterm-256color", codes_of("xterm-256color")},
          {"vt100", codes_of("vt100")},
          {"xterm-256color without csr", no_csr},
          {"xterm-256color without hpa and vpa", no_hpa_vpa}};
}
