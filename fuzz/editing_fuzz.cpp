// Fuzzes the editor core: the input is a starting text and a key sequence.
// The operations run on a real curses window, and after every key the
// editor is checked against a model of the rules written independently:
// the lines, the line count, the cursor, the number of records, the
// whole screen (against a fresh full redraw, and that against the layout
// rules worked out apart) and the view's top, which must be where
// following the cursor key by key, each time the least, puts it: also
// after a run of typed keys that the key loop applies as one edit, which
// must leave all of that as the same keys taken one at a time do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "editor.h"
#include "editor_check.h"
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

// Where the view's top goes when it follows the model's cursor from `top`.
test_screen::ViewTop follow(const Editor &editor, const View &view,
                            const Model &model, test_screen::ViewTop top) {
  test_screen::ModelInput input = test_screen::model_input(editor, view);
  input.lines = model.lines;
  input.row = static_cast<std::uint32_t>(model.row);
  input.col = static_cast<std::uint32_t>(model.col);
  input.first_line = top.first_line;
  input.spare = top.spare;
  return test_screen::model_view_top(input);
}

void check(const Editor &editor, const View &view, const Model &model,
           test_screen::ViewTop expected) {
  if (test_screen::lines_of(editor) != model.lines || editor.row != model.row ||
      editor.col != model.col || store_records(&editor.lines) != model.records)
    std::abort();
  for (const DynStr &vacated : store_vacated(&editor.lines))
    if (vacated.len != 0 || vacated.data == nullptr) std::abort();
  if (!test_screen::true_screen_difference(editor, view).empty()) std::abort();
  // The view followed the cursor, key by key, and shows it.
  if (test_screen::ViewTop{editor.first_line, editor.spare} != expected)
    std::abort();
  if (test_screen::cursor(view).row > screen_rows - 2) std::abort();
}

// A run of four keys, through the key loop's own rule of what joins a run
// and what is taken alone: each bit of `next` says Enter, or a typed byte,
// any byte but Escape. The batch must leave what the keys one at a time
// leave; the model takes them one by one, and the view's top follows it
// key by key.
test_screen::ViewTop press_run(test_screen::TwoWays *both, Model &model,
                               std::uint8_t next, test_screen::ViewTop top) {
  if (!both->batched.insert_mode) test_screen::on_both(both, switch_mode);
  std::vector<int> keys(4);
  for (int bit = 0; bit < 4; ++bit) {
    int byte = (next * 37 + bit * 101) & 0xff;
    keys[bit] = (next >> bit & 1) != 0 ? key_enter
                : byte == key_escape   ? byte + 1
                                       : byte;
    if (keys[bit] == key_enter)
      model.enter();
    else
      model.type(typed_byte(keys[bit]));
    top = follow(both->batched, both->batched_view, model, top);
  }
  if (!test_screen::type_batch(both, keys).empty()) std::abort();
  return top;
}

// One key; gives where the view's top must then be.
test_screen::ViewTop press(test_screen::TwoWays *both, Model &model,
                           std::uint8_t key, std::uint8_t next,
                           test_screen::ViewTop top) {
  // Up, down, left and right.
  constexpr int steps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  switch (key % 16) {
    case 0:
    case 1:
    case 2:
    case 3: {
      const int dx = steps[key % 16][0], dy = steps[key % 16][1];
      test_screen::on_both(
          both, [&](Editor *e, View *v) { move_cursor(e, v, dx, dy); });
      model.move(dx, dy);
      break;
    }
    case 4:
      test_screen::on_both(both, delchar);
      model.remove();
      break;
    case 5:
      test_screen::on_both(both, backspace);
      model.move(-1, 0);
      model.remove();
      break;
    case 6:
      test_screen::on_both(both, pressed_enter);
      model.enter();
      break;
    case 7:
      test_screen::on_both(both, switch_mode);
      break;
    case 8:
      return press_run(both, model, next, top);
    default:
      test_screen::on_both(both, [&](Editor *e, View *v) {
        addchar(e, v, static_cast<char>(next));
      });
      model.type(static_cast<char>(next));
  }
  return follow(both->batched, both->batched_view, model, top);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how much of the rest is the starting text.
  std::size_t text_size = std::min<std::size_t>(data[0], size - 1);
  std::string text(reinterpret_cast<const char *>(data + 1), text_size);
  test_screen::TwoWays both =
      test_screen::two_ways_over(text, screen_rows, screen_cols);
  Model model;
  model.lines = model_lines(text);
  model.records = model.lines.size();
  // Marks every 16 bytes: long lines are laid out from them all the time.
  both.alone_view.cache.spacing = 16;
  both.batched_view.cache.spacing = 16;
  check(both.batched, both.batched_view, model, {0, 0});
  for (std::size_t i = 1 + text_size; i < size; i += 2) {
    std::uint8_t next = i + 1 < size ? data[i + 1] : 'x';
    test_screen::ViewTop before{both.batched.first_line, both.batched.spare};
    test_screen::ViewTop expected = press(&both, model, data[i], next, before);
    // The key loop draws a frame for each batch of keys.
    test_screen::on_both(&both, refresh_buffer);
    check(both.batched, both.batched_view, model, expected);
  }
  test_screen::release_two_ways(&both);
  return 0;
}
