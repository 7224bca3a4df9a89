// What acted on a text while its file loaded, beside the loading, above
// the mode tables: the keys in order and the resizes between them, from
// the view's size at the start, so that they can act again on the text of
// the whole file once it is read, as typing them after the load would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor.h"
#include "view.h"

struct Journal {
  // The view's size when the keys began.
  ScreenSize size = {0, 0};
  std::vector<int> keys;
  // The screen took a new size once `after` keys had acted.
  struct Resize {
    std::size_t after;
    ScreenSize size;
  };
  std::vector<Resize> resizes;
};

// A journal that begins on a view of this size.
Journal journal_from(const View &view);
void journal_keys(Journal *journal, const int *keys, std::size_t count);
void journal_resize(Journal *journal, ScreenSize size);

// The keys and the resizes act again, in order, on `editor`, the text of
// the whole file, in a view made anew of the size the journal began with:
// the view ends where the keys take it, at the size of the last resize.
// Nothing is traced: the keys were traced as they came.
void replay(const Journal &journal, Editor *editor, View *view);
