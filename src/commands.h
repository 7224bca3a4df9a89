// The commands, above the text and the view: each one edits or moves
// through the text, then lets the view follow the cursor. None draws a
// frame; the key loop draws one for each batch of keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "editor.h"
#include "view.h"

// Moves the cursor by the text's rules.
void move_cursor(Editor *editor, View *view, std::int32_t dx, std::int32_t dy);
// Types one byte at the cursor. On the line past the end it first draws
// the gutter of the line it makes.
void addchar(Editor *editor, View *view, char c);
// Delete: the byte at the cursor, or the next line joined onto this one.
void delchar(Editor *editor, View *view);
// Backspace: one column left, then delete, and the view follows once,
// after both: it follows the key, not the step inside it.
void backspace(Editor *editor, View *view);
// Enter: splits the line at the cursor.
void pressed_enter(Editor *editor, View *view);
// Flips between Normal and Insert mode; the next frame shows the new
// indicator.
void switch_mode(Editor *editor, View *view);
// Types a run of text with Enters in it (see type_pieces in editor.h) as
// one edit, and the view follows once.
void type_run(Editor *editor, View *view, const std::string *pieces,
              std::size_t count);
