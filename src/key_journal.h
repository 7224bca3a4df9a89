// What comes while a file loads, beside the loading, above the mode
// tables: keys in order and the resizes between them, so that they can
// act later, on the text of the whole file once it is read, as typing
// them after the load would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor.h"
#include "key_trace.h"
#include "keys.h"
#include "view.h"

struct Journal {
  std::vector<int> keys;
  // The screen took a new size once `after` keys had come.
  struct Resize {
    std::size_t after;
    ScreenSize size;
  };
  std::vector<Resize> resizes;
};

void journal_keys(Journal *journal, const int *keys, std::size_t count);
void journal_resize(Journal *journal, ScreenSize size);

// The keys and resizes act, in order, on the editor and the view as they
// stand, each resize letting the view follow the cursor; typed keys are
// traced. Stops at a quit.
KeyOutcome act_again(const Journal &journal, Editor *editor, View *view,
                     KeyTrace *trace);
// The same on a view made anew of the size the keys began on, nothing
// traced: keys that acted once were traced as they came.
void replay(const Journal &journal, ScreenSize first_size, Editor *editor,
            View *view);
