// Test support: holding an editor to the rules; see editor_check.h.
#include "editor_check.h"

#include <sstream>

#include "frame_screen.h"
#include "keys.h"
#include "line_store.h"

namespace test_screen {

// Checks an editor's screen in two ways: against a fresh redraw and a model of the layout rules,
// and by giving the same keys to two editors, one key by key and one as a batch. For the second,
// two_ways_over builds the pair, on_both can prepare both sides alike, type_batch types and
// compares, and release_two_ways ends the pair's use. Differences come back as text, and an empty
// string means agreement.
ModelInput model_input(const Editor &editor, const View &view) {
  return {lines_of(editor),
          editor.row,
          editor.col,
          static_cast<int>(view.rows),
          static_cast<int>(view.layout.width),
          view.layout.utf8,
          editor.insert_mode,
          editor.first_line,
          editor.spare};
}

// The fresh frame is the middle term: the view is held to it first, then it is held to the model.
// Only when both comparisons are empty does the view's own frame match the rules as well.
std::string true_screen_difference(const Editor &editor, const View &view) {
  Snapshot fresh = fresh_redraw(editor, view);
  std::string against_fresh = difference(snapshot(view), fresh);
  if (!against_fresh.empty())
    return "against a fresh view's frame: " + against_fresh;
  std::string against_rules =
      difference(fresh, model_screen(model_input(editor, view)));
  if (!against_rules.empty())
    return "against the layout rules: " + against_rules;
  return "";
}

TwoWays two_ways_over(const std::string &text, int rows, int cols) {
  TwoWays both{editor_over(text), {}, editor_over(text), {}};
  both.alone_view = view_over(both.alone, rows, cols);
  both.batched_view = view_over(both.batched, rows, cols);
  return both;
}

void release_two_ways(TwoWays *both) {
  release_editor(&both->alone);
  release_editor(&both->batched);
}

// The action runs twice, so it must not carry state from the first call into the second, or the
// two sides part before any batch is typed.
void on_both(TwoWays *both, const std::function<void(Editor *, View *)> &act) {
  act(&both->alone, &both->alone_view);
  act(&both->batched, &both->batched_view);
}

namespace {

// What a batch must leave as key by key does. Room left for typed lines is
// not among it: each way leaves its own.
struct Outcome {
  std::vector<std::string> lines;
  Pos cursor;
  // Compared apart from the lines, so a batch that leaves the same text in a different number of
  // records still shows up.
  std::uint32_t records;
  ViewTop top;
  Snapshot screen;
};

Outcome outcome_of(const Editor &editor, const View &view) {
  return {lines_of(editor),
          {static_cast<int>(editor.row), static_cast<int>(editor.col)},
          store_records(&editor.lines),
          {editor.first_line, editor.spare},
          snapshot(view)};
}

// No check returns early, so one failed run reports every part that differs.
std::string compared(const Outcome &batched, const Outcome &alone) {
  std::ostringstream out;
  if (batched.lines != alone.lines)
    out << "the lines differ from those typed key by key\n";
  if (batched.cursor != alone.cursor)
    out << "the cursor is at " << batched.cursor << ", key by key at "
        << alone.cursor << "\n";
  if (batched.records != alone.records)
    out << batched.records << " records in use, key by key " << alone.records
        << "\n";
  if (batched.top != alone.top)
    out << "the view's top is " << batched.top << ", key by key " << alone.top
        << "\n";
  out << difference(batched.screen, alone.screen);
  return out.str();
}

}  // namespace

// Both sides must start out alike, since any earlier difference would be reported as the batch's.
// Each side is refreshed once, after its last key and before its outcome is read.
std::string type_batch(TwoWays *both, const std::vector<int> &keys) {
  for (int key : keys) handle_key(&both->alone, &both->alone_view, key);
  refresh_buffer(&both->alone, &both->alone_view);
  KeyTrace trace = no_trace;
  handle_keys(&both->batched, &both->batched_view, keys.data(), keys.size(),
              &trace);
  refresh_buffer(&both->batched, &both->batched_view);
  return compared(outcome_of(both->batched, both->batched_view),
                  outcome_of(both->alone, both->alone_view));
}

}  // namespace test_screen
