// Fuzzes the editor core: the input is a starting text and a key sequence.
// The operations run on a real curses window, and after every key the
// editor is checked against a model of the rules written independently:
// the lines, the line count, the cursor, the number of records, the
// whole screen (against a fresh full redraw, and that against the layout
// rules worked out apart) and the view's top, which must be where
// following the cursor key by key, each time the least, puts it: also
// after a run of typed keys that the key loop applies as one edit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "editor.h"
#include "frame_screen.h"
#include "keys.h"
#include "line_model.h"
#include "screen_model.h"
#include "view.h"

namespace {

constexpr int screen_rows = 8;
constexpr int screen_cols = 30;

struct Model {
  std::vector<std::string> lines;
  std::size_t row = 0;
  std::size_t col = 0;
  std::size_t records = 0;

  std::size_t length(std::size_t r) const {
    return r < lines.size() ? lines[r].size() : 0;
  }

  void move(int dx, int dy) {
    if (dy != 0) {
      long target = static_cast<long>(row) + dy;
      if (target >= 0 && static_cast<std::size_t>(target) <= lines.size()) {
        row = static_cast<std::size_t>(target);
        col = std::min(col, length(row));
        return;
      }
    }
    long target = static_cast<long>(col) + dx;
    if (target < 0) {
      if (row > 0) col = length(--row);
    } else if (static_cast<std::size_t>(target) > length(row)) {
      if (row < lines.size()) {
        ++row;
        col = 0;
      }
    } else {
      col = static_cast<std::size_t>(target);
    }
  }

  void add_line() {
    lines.emplace_back();
    records = lines.size();
  }

  void type(char c) {
    if (row == lines.size()) add_line();
    lines[row].insert(col, 1, c);
    ++col;
  }

  void remove() {
    if (col < length(row)) {
      lines[row].erase(col, 1);
    } else if (row + 1 < lines.size()) {
      lines[row] += lines[row + 1];
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(row) + 1);
    }
  }

  void enter() {
    if (row == lines.size()) {
      add_line();
    } else {
      std::string tail = lines[row].substr(col);
      lines[row].resize(col);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(row) + 1, tail);
      records = lines.size();
    }
    ++row;
    col = 0;
  }
};

// A text split into lines ends at its first zero byte.
std::vector<std::string> model_lines(const std::string &text) {
  return lines_split_from(text.substr(0, text.find('\0')));
}

test_screen::ModelInput model_input(const Editor &editor, const View &view,
                                    const Model &model,
                                    test_screen::ViewTop top) {
  return {model.lines,
          static_cast<std::uint32_t>(model.row),
          static_cast<std::uint32_t>(model.col),
          screen_rows,
          screen_cols,
          view.layout.utf8,
          editor.insert_mode,
          top.first_line,
          top.spare};
}

// Where the view's top goes when it follows the model's cursor from `top`.
test_screen::ViewTop follow(const Editor &editor, const View &view,
                            const Model &model, test_screen::ViewTop top) {
  return test_screen::model_view_top(model_input(editor, view, model, top));
}

void check(const Editor &editor, const View &view, const Model &model,
           test_screen::ViewTop expected) {
  if (test_screen::lines_of(editor) != model.lines || editor.row != model.row ||
      editor.col != model.col || store_records(&editor.lines) != model.records)
    std::abort();
  for (const DynStr &vacated : store_vacated(&editor.lines, editor.line_count))
    if (vacated.len != 0 || vacated.data == nullptr) std::abort();
  // The frame is what a fresh view draws, and that is what the layout
  // rules say, the cursor included.
  test_screen::Snapshot fresh = test_screen::fresh_redraw(editor, view);
  if (!test_screen::difference(test_screen::snapshot(view), fresh).empty())
    std::abort();
  test_screen::ViewTop top{editor.first_line, editor.spare};
  test_screen::Snapshot rules =
      test_screen::model_screen(model_input(editor, view, model, top));
  if (!test_screen::difference(fresh, rules).empty()) std::abort();
  // The view followed the cursor, key by key, and shows it.
  if (top != expected) std::abort();
  if (test_screen::cursor(view).row > screen_rows - 2) std::abort();
}

// A run of four keys, through the key loop's own rule of what joins a run
// and what is taken alone: each bit of `next` says Enter, or a typed byte,
// any byte but Escape. The model takes them one by one, and the view's top
// follows it key by key.
test_screen::ViewTop press_run(Editor *editor, View *view, Model &model,
                               std::uint8_t next, test_screen::ViewTop top) {
  if (!editor->insert_mode) switch_mode(editor, view);
  int keys[4];
  for (int bit = 0; bit < 4; ++bit) {
    int byte = (next * 37 + bit * 101) & 0xff;
    keys[bit] = (next >> bit & 1) != 0 ? key_enter
                : byte == key_escape   ? byte + 1
                                       : byte;
    if (keys[bit] == key_enter)
      model.enter();
    else
      model.type(typed_byte(keys[bit]));
    top = follow(*editor, *view, model, top);
  }
  KeyTrace trace = no_trace;
  handle_keys(editor, view, keys, 4, &trace);
  return top;
}

// One key; gives where the view's top must then be.
test_screen::ViewTop press(Editor *editor, View *view, Model &model,
                           std::uint8_t key, std::uint8_t next,
                           test_screen::ViewTop top) {
  // Up, down, left and right.
  constexpr int steps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  switch (key % 16) {
    case 0:
    case 1:
    case 2:
    case 3: {
      auto [dx, dy] = steps[key % 16];
      move_cursor(editor, view, dx, dy);
      model.move(dx, dy);
      break;
    }
    case 4:
      delchar(editor, view);
      model.remove();
      break;
    case 5:
      backspace(editor, view);
      model.move(-1, 0);
      model.remove();
      break;
    case 6:
      pressed_enter(editor, view);
      model.enter();
      break;
    case 7:
      switch_mode(editor, view);
      break;
    case 8:
      return press_run(editor, view, model, next, top);
    default:
      addchar(editor, view, static_cast<char>(next));
      model.type(static_cast<char>(next));
  }
  return follow(*editor, *view, model, top);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how much of the rest is the starting text.
  std::size_t text_size = std::min<std::size_t>(data[0], size - 1);
  std::string text(reinterpret_cast<const char *>(data + 1), text_size);
  Editor editor = test_screen::editor_over(text);
  View view = test_screen::view_over(editor, screen_rows, screen_cols);
  Model model;
  model.lines = model_lines(text);
  model.records = model.lines.size();
  // Marks every 16 bytes: long lines are laid out from them all the time.
  view.cache.spacing = 16;
  check(editor, view, model, {0, 0});
  for (std::size_t i = 1 + text_size; i < size; i += 2) {
    std::uint8_t next = i + 1 < size ? data[i + 1] : 'x';
    test_screen::ViewTop before{editor.first_line, editor.spare};
    test_screen::ViewTop expected =
        press(&editor, &view, model, data[i], next, before);
    // The key loop draws a frame for each batch of keys.
    refresh_buffer(&editor, &view);
    check(editor, view, model, expected);
  }
  release_editor(&editor);
  return 0;
}
