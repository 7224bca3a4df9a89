// The commands; see commands.h.
#include "commands.h"

#include "view.h"

void move_cursor(Editor *editor, std::int32_t dx, std::int32_t dy) {
  step_cursor(editor, dx, dy);
  follow_cursor(editor);
}

void addchar(Editor *editor, char c) {
  if (editor->row == editor->line_count) newline(editor);
  type_byte(editor, c);
  follow_cursor(editor);
}

void delchar(Editor *editor) {
  if (delete_at_cursor(editor)) follow_cursor(editor);
}

void backspace(Editor *editor) {
  step_cursor(editor, -1, 0);
  delete_at_cursor(editor);
  follow_cursor(editor);
}

void pressed_enter(Editor *editor) {
  split_line(editor);
  follow_cursor(editor);
}

void switch_mode(Editor *editor) {
  editor->insert_mode = !editor->insert_mode;
  follow_cursor(editor);
}

void type_run(Editor *editor, const std::string *pieces, std::size_t count) {
  type_pieces(editor, pieces, count);
  follow_cursor(editor);
}
