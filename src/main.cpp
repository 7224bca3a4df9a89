// The program: terminal set-up and restore, loading "somecode.c" into
// memory, and the key loop that hands each key to the current mode. Edits
// are never written back.
#include <curses.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "dynstr.h"
#include "editor.h"

namespace {

constexpr const char *file_name = "somecode.c";
constexpr int read_buffer_size = 1024;
// The largest text a string can hold: lengths travel as signed 32-bit.
constexpr std::uint64_t max_text_size = 0x7fffffff;
// Consecutive failed key reads after which the input is taken to be gone.
constexpr int max_failed_reads = 16;

enum ExitStatus : int {
  exit_quit = 0,
  exit_cannot_open = 1,
  exit_input_lost = 2,
  exit_out_of_memory = 3,
};

enum KeyCode : int {
  key_enter = 10,
  key_escape = 27,
  key_insert = 'i',
  key_quit = 'q',
  key_down = KEY_DOWN,
  key_up = KEY_UP,
  key_left = KEY_LEFT,
  key_right = KEY_RIGHT,
  key_backspace = KEY_BACKSPACE,
  key_delete = KEY_DC,
  key_resize = KEY_RESIZE,
};

void start_terminal() {
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
}

// The size to make room for up front, or nothing when the file is too big.
// Only a regular file's size is known before it is read.
std::optional<std::uint32_t> size_hint(std::FILE *file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_text_size) return std::nullopt;
  return static_cast<std::uint32_t>(size);
}

// A string whose capacity is exactly its length, as every loaded text is.
DynStr exact_size(DynStr text) {
  if (text.len == text.capacity) return text;
  DynStr exact = str_slice(&text, 0, static_cast<std::int32_t>(text.len));
  str_dealloc(&text);
  return exact;
}

// Reads a regular file in one go into a text sized for it. Without a zero
// byte in it, the file's bytes are exactly the text that reading it in
// chunks would give. Reports false, with the text empty again, when the
// chunk rule must decide: a zero byte, a read error, or a file that grew.
bool read_at_once(std::FILE *file, DynStr *text) {
  std::size_t got = std::fread(text->data, 1, text->capacity, file);
  text->len = static_cast<std::uint32_t>(got);
  text->data[got] = '\0';
  bool whole = !std::ferror(file) && std::fgetc(file) == EOF &&
               std::memchr(text->data, '\0', got) == nullptr;
  if (whole) return true;
  std::memset(text->data, 0, got);
  text->len = 0;
  std::rewind(file);
  return false;
}

// Reads the file in fgets chunks of at most 1023 bytes; a chunk ends at its
// first zero byte, so the rest of such a chunk is not loaded. Each chunk is
// appended to a text sized from the file beforehand, which copies every
// byte once rather than once per line. Gives nothing for a file that
// outgrows the string limit while it is read.
std::optional<DynStr> load_text(std::FILE *file, std::uint32_t hint) {
  DynStr text = str_with_capacity(static_cast<std::int32_t>(hint));
  if (hint > 0 && read_at_once(file, &text)) return exact_size(text);
  char buffer[read_buffer_size];
  while (std::fgets(buffer, read_buffer_size, file) != nullptr) {
    DynStr chunk = str_from_chars(buffer);
    bool fits = std::uint64_t{text.len} + chunk.len <= max_text_size;
    if (fits) str_append(&text, &chunk);
    str_dealloc(&chunk);
    if (!fits) {
      str_dealloc(&text);
      return std::nullopt;
    }
  }
  return exact_size(text);
}

// Loads the whole file, or says why it cannot and gives nothing.
std::optional<DynStr> load_file() {
  std::FILE *file = std::fopen(file_name, "r");
  if (file == nullptr) {
    endwin();
    std::puts("Failed to open file");
    return std::nullopt;
  }
  std::optional<std::uint32_t> hint = size_hint(file);
  std::optional<DynStr> text;
  if (hint) text = load_text(file, *hint);
  std::fclose(file);
  if (!text) {
    endwin();
    std::puts("File too large to open: the limit is 2147483647 bytes");
  }
  return text;
}

void insert_mode_key(Editor *editor, int key) {
  switch (key) {
    case key_enter:
      pressed_enter(editor);
      break;
    case key_escape:
      switch_mode(editor);
      break;
    case key_down:
      move_cursor(editor, 0, 1);
      break;
    case key_up:
      move_cursor(editor, 0, -1);
      break;
    case key_left:
      move_cursor(editor, -1, 0);
      break;
    case key_right:
      move_cursor(editor, 1, 0);
      break;
    case key_backspace:
      move_cursor(editor, -1, 0);
      delchar(editor);
      break;
    case key_delete:
      delchar(editor);
      break;
    default:
      std::fprintf(stderr, "%d\n", key);
      // The typed byte is the key code's low eight bits.
      addchar(editor, static_cast<char>(static_cast<unsigned char>(key)));
  }
}

// Runs until 'q' in Normal mode, or until the keyboard input is gone.
ExitStatus run_key_loop(Editor *editor) {
  int failed_reads = 0;
  while (true) {
    wrefresh(stdscr);
    int key = wgetch(stdscr);
    // A failed read is no key: never typed, never traced. Reads that keep
    // failing mean the input was closed, and waiting longer cannot help.
    if (key == ERR) {
      if (++failed_reads >= max_failed_reads) return exit_input_lost;
      continue;
    }
    failed_reads = 0;
    // A resize is no keystroke either; curses has already taken the new size.
    if (key == key_resize) {
      refresh_buffer(editor);
    } else if (editor->insert_mode) {
      insert_mode_key(editor, key);
    } else if (key == key_quit) {
      return exit_quit;
    } else if (key == key_insert) {
      switch_mode(editor);
    }
  }
}

}  // namespace

int open_editor() {
  start_terminal();
  std::optional<DynStr> text = load_file();
  if (!text) return exit_cannot_open;
  Editor editor = editor_from(*text);
  wmove(stdscr, 0, gutter_width);
  ExitStatus status = run_key_loop(&editor);
  // Edits are discarded; releasing them keeps leak checks meaningful.
  release_editor(&editor);
  endwin();
  if (status == exit_input_lost) std::puts("Keyboard input lost");
  return status;
}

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

int main() {
  // Memory that cannot be had ends the editor, but never with the terminal
  // left in curses mode.
  try {
    return open_editor();
  } catch (const std::bad_alloc &) {
    endwin();
    std::puts("Out of memory");
    return exit_out_of_memory;
  }
}
