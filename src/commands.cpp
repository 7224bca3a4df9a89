// The commands; see commands.h.
#include "commands.h"

void move_cursor(Editor *editor, View *view, std::int32_t dx, std::int32_t dy) {
  // dx counts only when dy is 0 or its step is refused.
  step_cursor(editor, dx, dy);
  follow_cursor(editor, view);
}

void addchar(Editor *editor, View *view, char c) {
  // Tested before typing, since type_byte adds the missing line itself and the row then lies below
  // line_count.
  if (editor->row == editor->line_count) newline(editor, view);
  type_byte(editor, c);
  follow_cursor(editor, view);
}

void delchar(Editor *editor, View *view) {
  if (delete_at_cursor(editor)) follow_cursor(editor, view);
}

void backspace(Editor *editor, View *view) {
  // From column 0 of a later row this lands at the end of the row above, so the delete joins the
  // two.
  step_cursor(editor, -1, 0);
  delete_at_cursor(editor);
  follow_cursor(editor, view);
}

void pressed_enter(Editor *editor, View *view) {
  split_line(editor);
  follow_cursor(editor, view);
}

void switch_mode(Editor *editor, View *view) {
  toggle_mode(editor);
  follow_cursor(editor, view);
}

void type_run(Editor *editor, View *view, const std::string *pieces,
              std::size_t count) {
  // Enters fall between pieces: "ab" and "c" split the line once, leaving the cursor at column 1.
  type_pieces(editor, pieces, count);
  follow_cursor(editor, view);
}
