// The mode tables; see keys.h.
#include "keys.h"

#include <array>
#include <string>
#include <vector>

#include "commands.h"

namespace {

// What the keys do, each in the shape of a row.
KeyOutcome nothing(Editor *, View *, int) { return KeyOutcome::stay; }
KeyOutcome quit(Editor *, View *, int) { return KeyOutcome::quit; }
// A command that never ends the editor, in the shape of a row.
template <void (*command)(Editor *, View *)>
KeyOutcome staying(Editor *editor, View *view, int) {
  command(editor, view);
  return KeyOutcome::stay;
}
constexpr auto mode = staying<switch_mode>;
constexpr auto enter = staying<pressed_enter>;
constexpr auto back = staying<backspace>;
constexpr auto erase = staying<delchar>;
template <std::int32_t dx, std::int32_t dy>
KeyOutcome move(Editor *editor, View *view, int) {
  move_cursor(editor, view, dx, dy);
  return KeyOutcome::stay;
}
KeyOutcome type(Editor *editor, View *view, int key) {
  addchar(editor, view, typed_byte(key));
  return KeyOutcome::stay;
}

// Every other code: the last row of a table.
constexpr int any_other = -1;

// clang-format off
constexpr KeyRow normal_keys[] = {
    {.code = key_insert, .act = mode, .typed = false, .reach = Reach::before_cursor},
    {.code = key_quit, .act = quit, .typed = false, .reach = Reach::before_cursor},
    {.code = any_other, .act = nothing, .typed = false, .reach = Reach::before_cursor},
};
// clang-format on

// clang-format off
constexpr KeyRow insert_keys[] = {
    {.code = key_enter, .act = enter, .typed = false, .reach = Reach::cursor_line},
    {.code = key_escape, .act = mode, .typed = false, .reach = Reach::before_cursor},
    {.code = key_down, .act = move<0, 1>, .typed = false, .reach = Reach::next_line},
    {.code = key_up, .act = move<0, -1>, .typed = false, .reach = Reach::before_cursor},
    {.code = key_left, .act = move<-1, 0>, .typed = false, .reach = Reach::before_cursor},
    {.code = key_right, .act = move<1, 0>, .typed = false, .reach = Reach::near_cursor},
    {.code = key_backspace, .act = back, .typed = false, .reach = Reach::behind_cursor},
    {.code = key_delete, .act = erase, .typed = false, .reach = Reach::near_cursor},
    {.code = any_other, .act = type, .typed = true, .reach = Reach::cursor_line},
};
// clang-format on

// Every code curses gives below this has its row found at once: a paste
// looks up a row for each of its keys, several times over.
constexpr int indexed_codes = 512;

// For each code, the number of its row in the table: its own, or the last.
template <std::size_t N>
constexpr std::array<std::uint8_t, indexed_codes> index_of(
    const KeyRow (&table)[N]) {
  std::array<std::uint8_t, indexed_codes> index{};
  index.fill(N - 1);
  for (std::size_t i = 0; i + 1 < N; ++i)
    index[static_cast<std::size_t>(table[i].code)] =
        static_cast<std::uint8_t>(i);
  return index;
}

constexpr auto normal_index = index_of(normal_keys);
constexpr auto insert_index = index_of(insert_keys);

template <std::size_t N>
const KeyRow &row_in(const KeyRow (&table)[N],
                     const std::array<std::uint8_t, indexed_codes> &index,
                     int key) {
  if (key >= 0 && key < indexed_codes)
    return table[index[static_cast<std::size_t>(key)]];
  return table[N - 1];
}

// A byte that can end a character begun before it, in UTF-8.
bool is_continuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

// Whether the glyphs from the cursor on keep their shape whatever is typed
// before them: an ASCII byte always begins a glyph of its own.
bool cursor_begins_a_glyph(const Editor *editor) {
  const DynStr *line = line_at(editor, editor->row);
  return line == nullptr || editor->col >= line->len ||
         static_cast<unsigned char>(line->data[editor->col]) < 0x80;
}

const KeyRow &row_of(bool insert_mode, int key) {
  return insert_mode ? row_in(insert_keys, insert_index, key)
                     : row_in(normal_keys, normal_index, key);
}

}  // namespace

const KeyRow &key_row(const Editor *editor, int key) {
  return row_of(editor->insert_mode, key);
}

bool mode_after(bool insert_mode, int key) {
  return row_of(insert_mode, key).act == mode ? !insert_mode : insert_mode;
}

bool key_quits(bool insert_mode, int key) {
  return row_of(insert_mode, key).act == quit;
}

char typed_byte(int key) {
  return static_cast<char>(static_cast<unsigned char>(key));
}

KeyOutcome handle_key(Editor *editor, View *view, int key) {
  return key_row(editor, key).act(editor, view, key);
}

bool joins_a_run(const Editor *editor, const View *view, int key) {
  const KeyRow &row = key_row(editor, key);
  if (!row.typed && row.act != enter) return false;
  if (!view->layout.utf8) return true;
  return cursor_begins_a_glyph(editor) &&
         (key == key_enter ||
          !is_continuation(static_cast<unsigned char>(key)));
}

namespace {

// Takes the run that begins at keys[i]; gives the index after it.
std::size_t take_run(Editor *editor, View *view, const int *keys,
                     std::size_t count, std::size_t i, KeyTrace *trace) {
  // The run's text, cut where Enter splits it.
  std::vector<std::string> pieces(1);
  for (; i < count && joins_a_run(editor, view, keys[i]); ++i) {
    if (keys[i] == key_enter) {
      pieces.emplace_back();
    } else {
      trace_key(trace, keys[i]);
      pieces.back() += typed_byte(keys[i]);
    }
  }
  type_run(editor, view, pieces.data(), pieces.size());
  return i;
}

}  // namespace

KeyOutcome handle_keys(Editor *editor, View *view, const int *keys,
                       std::size_t count, KeyTrace *trace) {
  for (std::size_t i = 0; i < count;) {
    if (joins_a_run(editor, view, keys[i])) {
      i = take_run(editor, view, keys, count, i, trace);
      continue;
    }
    const KeyRow &row = key_row(editor, keys[i]);
    if (row.typed) trace_key(trace, keys[i]);
    if (row.act(editor, view, keys[i]) == KeyOutcome::quit)
      return KeyOutcome::quit;
    ++i;
  }
  return KeyOutcome::stay;
}
