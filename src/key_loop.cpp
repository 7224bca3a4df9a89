// The key loop; see key_loop.h.
#include "key_loop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "input.h"
#include "signals.h"
#include "terminal.h"
#include "view.h"

namespace {

constexpr std::size_t trace_buffer_size = 64 * 1024;

// A byte that can end a character begun before it, in UTF-8.
bool is_continuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

// Whether the glyphs from the cursor on keep their shape whatever is typed
// before them: an ASCII byte always begins a glyph of its own.
bool cursor_begins_a_glyph(const Editor *editor) {
  if (!editor->utf8 || editor->row >= editor->line_count) return true;
  const DynStr &line = editor->lines[editor->row];
  return editor->col >= line.len ||
         static_cast<unsigned char>(line.data[editor->col]) < 0x80;
}

void trace_key(std::FILE *trace, int key) {
  if (trace != nullptr) std::fprintf(trace, "%d\n", key);
}

// Takes the run that begins at keys[i]; gives the index after it.
std::size_t take_run(Editor *editor, const int *keys, std::size_t count,
                     std::size_t i, std::FILE *trace) {
  // The run's text, cut where Enter splits it.
  std::vector<std::string> pieces(1);
  for (; i < count && joins_a_run(editor, keys[i]); ++i) {
    if (keys[i] == key_enter) {
      pieces.emplace_back();
    } else {
      trace_key(trace, keys[i]);
      pieces.back() += typed_byte(keys[i]);
    }
  }
  type_run(editor, pieces.data(), pieces.size());
  return i;
}

}  // namespace

bool joins_a_run(const Editor *editor, int key) {
  if (!editor->insert_mode || !(key == key_enter || is_typed(key)))
    return false;
  if (!editor->utf8) return true;
  return cursor_begins_a_glyph(editor) &&
         (key == key_enter ||
          !is_continuation(static_cast<unsigned char>(key)));
}

KeyOutcome handle_keys(Editor *editor, const int *keys, std::size_t count,
                       std::FILE *trace) {
  for (std::size_t i = 0; i < count;) {
    if (joins_a_run(editor, keys[i])) {
      i = take_run(editor, keys, count, i, trace);
      continue;
    }
    if (editor->insert_mode && is_typed(keys[i])) trace_key(trace, keys[i]);
    if (handle_key(editor, keys[i]) == KeyOutcome::quit)
      return KeyOutcome::quit;
    ++i;
  }
  return KeyOutcome::stay;
}

namespace {

// Where the key trace goes: standard error, unless that is the terminal the
// editor draws on, where the trace would garble the screen. It is
// buffered, and flushed whenever the editor waits for a key, so that a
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

// A trace whose reader is gone is written no more; editing goes on.
void flush_trace(std::FILE **trace) {
  if (*trace != nullptr && (std::fflush(*trace) != 0 || std::ferror(*trace)))
    *trace = nullptr;
}

// The next key, or how the loop must end: a signal, or input that is gone.
struct NextKey {
  int key;
  std::optional<Outcome> ending;
};

NextKey next_key(KeyReader *reader, const EndingWatch &ending,
                 const Editor *editor, ShownScreen *screen, std::FILE **trace) {
  while (true) {
    // Looked at before every block of keys: a signal never waits behind a
    // paste.
    if (std::optional<int> signal = ending_signal(ending))
      return {ERR, ended_by(*signal)};
    int key = take_key(reader);
    if (key != ERR) return {key, std::nullopt};
    // Nothing is left to take: show the screen, then wait.
    show_frame(editor, screen);
    flush_trace(trace);
    switch (wait_for_input(reader)) {
      case Waited::input_lost:
        return {ERR, Outcome{Ending::input_lost}};
      case Waited::output_lost:
        return {ERR, Outcome{Ending::output_lost}};
      case Waited::resize:
        // Or curses stopped the editor and has come back from the stop,
        // repainting the screen from its own copy, which the screen writer
        // does not keep: the next frame is drawn whole.
        screen->known = false;
        break;
      case Waited::input:
      case Waited::signal:
        break;
    }
  }
}

// The key just taken and every key already read after it, so that a paste
// is one batch. While curses reads the keys, it takes them one at a time.
void take_batch(KeyReader *reader, int first, std::vector<int> *keys) {
  keys->assign(1, first);
  while (!reader->curses_reads && keys->size() < key_read_size) {
    int key = take_key(reader);
    if (key == ERR) break;
    keys->push_back(key);
  }
}

}  // namespace

void show_frame(const Editor *editor, ShownScreen *screen) {
  if (!screen->codes.usable) {
    wrefresh(stdscr);
    return;
  }
  write_frame(screen, editor->frame,
              static_cast<std::uint32_t>(getcury(stdscr)),
              static_cast<std::uint32_t>(getcurx(stdscr)), STDOUT_FILENO);
}

bool show_first_screen(Editor *first_lines, ShownScreen *screen) {
  if (!view_is_full(first_lines)) return false;
  refresh_buffer(first_lines);
  show_frame(first_lines, screen);
  return true;
}

Outcome run_key_loop(Editor *editor, const EndingWatch &ending,
                     ShownScreen *screen, WINDOW *keys_window) {
  std::FILE *trace = trace_stream();
  // A resize during loading waits with curses, which is asked first then.
  KeyReader reader{.decoder = decoder_from_curses(STDIN_FILENO),
                   .input_fd = STDIN_FILENO,
                   .output_fd = STDOUT_FILENO,
                   .stop_fd = ending.stop_fd,
                   .escape_delay_ms = get_escdelay(),
                   .curses_reads = terminal_was_resized(),
                   .curses_window = keys_window,
                   .wait_mask = hold_resizes()};
  std::vector<int> keys;
  refresh_buffer(editor);
  while (true) {
    NextKey next = next_key(&reader, ending, editor, screen, &trace);
    if (next.ending) return *next.ending;
    take_batch(&reader, next.key, &keys);
    if (handle_keys(editor, keys.data(), keys.size(), trace) ==
        KeyOutcome::quit)
      return {};
    refresh_buffer(editor);
  }
}
