// Holding an editor to the rules, for the tests and the fuzzer: the state
// an editor and its view give the layout rules, the frame against a fresh
// view's and the rules', and keys in one batch against the same keys one
// at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editor.h"
#include "screen_model.h"
#include "view.h"

namespace test_screen {

// The editor's lines and cursor and the view's size, layout and top, as
// the layout rules take them.
ModelInput model_input(const Editor &editor, const View &view);
// Where the view's frame, cursor included, differs from a fresh view's,
// and that from what the rules draw; empty when all three are the same.
std::string true_screen_difference(const Editor &editor, const View &view);

// One text in two editors, each with its view: one takes every key alone,
// as keys typed by hand come; the other takes batches, as the key loop
// takes keys that came in one read.
struct TwoWays {
  Editor alone;
  View alone_view;
  Editor batched;
  View batched_view;
};

TwoWays two_ways_over(const std::string &text, int rows, int cols);
void release_two_ways(TwoWays *both);
// Something done to both alike, such as a key alone or a resize.
void on_both(TwoWays *both, const std::function<void(Editor *, View *)> &act);
// The keys, one at a time in one editor and as one batch in the other;
// each then draws its frame. Gives how the two then differ (the lines, the
// cursor, the records in use, the view's top, the frame), or "" when they
// do not.
std::string type_batch(TwoWays *both, const std::vector<int> &keys);

}  // namespace test_screen
