// The key tables; see keys.h.
#include "keys.h"

#include <string>
#include <vector>

namespace {

// Whether Insert mode types the key into the text, or splits a line with
// it: every key but the table's others.
bool types_text(int key) {
  switch (key) {
    case key_escape:
    case key_down:
    case key_up:
    case key_left:
    case key_right:
    case key_backspace:
    case key_delete:
    case key_resize:
      return false;
    default:
      return true;
  }
}

// Whether the key can go into a run of typing applied as one edit: a key
// that types text or Enter, but not, in a UTF-8 text, a continuation byte
// (the last byte of every character of several), which can draw the
// characters before it narrower and move the cursor back a row. Taken
// alone, it lets the view follow each key exactly as key by key.
bool joins_a_run(const Editor *editor, int key) {
  auto byte = static_cast<unsigned char>(key);
  bool ends_character = key != key_enter && byte >= 0x80 && byte <= 0xBF;
  return editor->insert_mode && types_text(key) &&
         !(editor->utf8 && ends_character);
}

void trace_key(std::FILE *trace, int key) {
  if (trace != nullptr) std::fprintf(trace, "%d\n", key);
}

// The typed byte is the key code's low eight bits.
char typed_byte(int key) {
  return static_cast<char>(static_cast<unsigned char>(key));
}

void insert_mode_key(Editor *editor, int key, std::FILE *trace) {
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
      backspace(editor);
      break;
    case key_delete:
      delchar(editor);
      break;
    default:
      trace_key(trace, key);
      addchar(editor, typed_byte(key));
  }
}

}  // namespace

KeyOutcome handle_key(Editor *editor, int key, std::FILE *trace) {
  // A resize is no keystroke; curses has already taken the new size.
  if (key == key_resize) {
    refresh_buffer(editor);
  } else if (editor->insert_mode) {
    insert_mode_key(editor, key, trace);
  } else if (key == key_quit) {
    return KeyOutcome::quit;
  } else if (key == key_insert) {
    switch_mode(editor);
  }
  return KeyOutcome::stay;
}

KeyOutcome handle_keys(Editor *editor, const int *keys, std::size_t count,
                       std::FILE *trace) {
  for (std::size_t i = 0; i < count;) {
    if (!joins_a_run(editor, keys[i])) {
      if (handle_key(editor, keys[i], trace) == KeyOutcome::quit)
        return KeyOutcome::quit;
      ++i;
      continue;
    }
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
    type_pieces(editor, pieces.data(), pieces.size());
  }
  return KeyOutcome::stay;
}
