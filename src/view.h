// The view, above the text: which screen rows of the text the screen
// shows, drawn as a frame, the one screen, cursor included. Its top is a
// screen row of a line: the text's first_line, with `spare` of that
// line's rows above the screen; only the view writes them. It follows the
// cursor, moving no further than it must to keep the cursor's cell on rows
// 0 to h - 2 (the bottom row is the indicator's; on a one-row screen, row
// 0). Lines wrap onto the next rows, and the cursor stands on the cell
// where the byte at the cursor is drawn (the layout module). Before it
// looks at the text, a view pulls the edits made since it last looked, so
// that what it has learnt of the layout still holds. Nothing here touches
// the terminal; a presenter shows the frame.
#pragma once

#include <cstdint>

#include "editor.h"
#include "frame.h"
#include "layout.h"
#include "line_rows.h"

// What tests see of a view.
struct ViewProbe {
  // The text's edits the view took into what it remembers of the layout:
  // each once, however many times it looks.
  std::uint64_t changes_taken = 0;
  // Times it laid the text out afresh instead, because the text's log no
  // longer held every edit it had not read.
  std::uint64_t relaid = 0;
};

struct View {
  // The screen: its height, and the layout its width and the locale give.
  std::uint32_t rows;
  Layout layout;
  // What the view has learnt of the layout of long lines.
  RowCache cache;
  // The last frame drawn.
  Frame frame;
  // How many of the text's edits it has read into what it has learnt.
  std::uint64_t changes_read;
  ViewProbe probe;
};

// A view of a screen of this size over `text` as it is now, bytes above
// 127 drawn as the UTF-8 characters they form where `utf8` says so.
View new_view(const Editor *text, ScreenSize size, bool utf8);
// The screen has a new size. The view's top stays where it is until it
// next follows the cursor.
void view_resize(View *view, ScreenSize size);
// The screen's size: the view holds it, and no one else.
ScreenSize view_size(const View *view);

// Moves the view's top the least that keeps the cursor's cell on the
// screen. Its least move depends on the way the cursor went, so it is
// called after every key.
void follow_cursor(Editor *editor, View *view);

// Draws the whole frame where the view stands: the mode indicator, the
// lines from the view's top, and the cursor.
void refresh_buffer(const Editor *editor, View *view);
// Whether the lines from the view's top fill every row of the screen, so
// that no line after them could show. A last line held only in part (of a
// file still loading) fills its rows only as far as its glyphs are sure:
// all but its last, which the rest of the line may yet change.
bool view_is_full(const Editor *editor, View *view, bool last_is_partial);
// Draws the mode indicator, [Insert] or [Normal], at the start of the
// bottom row of a frame just begun: the lines drawn after it on that row
// lose the cells it covers.
void add_toolbar(const Editor *editor, View *view);
// Draws the gutter of the cursor line's first row into the frame: the
// number the line there has, or, on the line past the end, the number it
// is about to have as typing makes it a line. What a user sees comes from
// the frame the key loop draws whole after each batch of keys, which draws
// that gutter again: newline's own shows only on a frame shown before that.
void newline(const Editor *editor, View *view);
// Places the frame's cursor on the cell of byte `col` of line `row`. A
// cell off the screen cannot be shown: the cursor then rests just after
// the indicator.
void move_cursor_on_screen(const Editor *editor, View *view, std::uint32_t col,
                           std::uint32_t row);
