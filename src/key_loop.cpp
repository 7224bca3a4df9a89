// The key loop; see key_loop.h.
#include "key_loop.h"

#include <cstring>
#include <optional>
#include <vector>

#include "keys.h"
#include "terminal.h"

namespace {

// Whether the frame shows the text as it stands: not while it needs lines
// the text does not hold yet.
struct Shown {
  bool drawn = false;
};

// The most keys one batch takes: a paste of megabytes acts in a few.
constexpr std::size_t most_keys_in_a_batch = std::size_t{1} << 22;

// Before this many bytes of a line after the cursor, each batch of a paste
// with Enters in it moves them: there the rest of a paste is waited for a
// moment, so that they move once. Elsewhere a paste takes only what has
// come, and no processor it shares with the reading waits on it.
constexpr std::uint32_t long_rest = 1024 * 1024;
constexpr int paste_wait_ms = 1;

int wait_for_a_paste_ms(const Editor *editor) {
  return line_length(editor, editor->row) - editor->col >= long_rest
             ? paste_wait_ms
             : 0;
}

// The key just taken and every key already read after it, and the rest
// of a paste as it comes in, so that a paste is one batch.
void take_batch(const KeyLoop &loop, int first, std::vector<int> *keys) {
  keys->assign(1, first);
  const int wait_ms = wait_for_a_paste_ms(loop.editor);
  while (keys->size() < most_keys_in_a_batch) {
    int key = take_key(loop.events);
    if (key != no_key) {
      keys->push_back(key);
    } else if (!more_of_a_paste(loop.events, wait_ms)) {
      break;
    }
  }
}

// Draws the frame, unless it needs lines the text does not hold yet.
void draw(const KeyLoop &loop, Shown *shown) {
  shown->drawn = !frame_waits(loop.load, loop.editor, loop.view);
  if (shown->drawn) refresh_buffer(loop.editor, loop.view);
}

// Shows the frame drawn, unless a resize waits behind keys held for the
// rest: the frame is then not of the terminal's size.
void show(const KeyLoop &loop, const Shown &shown) {
  if (shown.drawn && !resize_held(loop.load))
    present(loop.presenter, loop.view->frame);
}

// Acts on keys in order, then draws. While the file loads, the loading
// front says which act at once and which wait for the rest.
KeyOutcome act_on(const KeyLoop &loop, const int *keys, std::size_t count,
                  Shown *shown) {
  const KeyOutcome outcome =
      load_pending(loop.load)
          ? keys_while_loading(loop.load, loop.editor, loop.view, keys, count,
                               loop.trace)
          : handle_keys(loop.editor, loop.view, keys, count, loop.trace);
  if (outcome == KeyOutcome::stay) draw(loop, shown);
  return outcome;
}

// The terminal's size now, if it is no longer the view's: the view takes
// it and follows the cursor, and the frame is drawn anew. Behind keys
// held for the rest it waits too, so that it comes after them.
void take_resize(const KeyLoop &loop, Shown *shown) {
  ScreenSize size = terminal_size();
  if (size == view_size(loop.view)) return;
  set_leaving_bytes(*loop.ending, leaving_bytes(size));
  if (resize_waits(loop.load, size)) return;
  view_resize(loop.view, size);
  follow_cursor(loop.editor, loop.view);
  draw(loop, shown);
}

// The shell takes the terminal while the editor is stopped, and may leave
// it another size; the screen is shown whole once nothing is left to take.
void take_stop(const KeyLoop &loop, Shown *shown) {
  WriteMark *mark = write_mark(*loop.ending);
  leave_screen(mark);
  stop_here();
  come_back_to_screen(mark);
  presenter_forget(loop.presenter);
  take_resize(loop, shown);
}

// The whole file becomes the text; what was held for it acts, in the
// order it came. Gives how the loop ends where the load failed.
std::optional<Outcome> take_rest(const KeyLoop &loop, Shown *shown) {
  TakenOver taken =
      take_the_rest(loop.load, loop.editor, loop.view, loop.trace);
  if (taken.failure != LoadFailure::none)
    return ending_of_load(taken.failure, taken.error,
                          ending_signal(*loop.ending));
  if (taken.outcome == KeyOutcome::quit) return Outcome{};
  draw(loop, shown);
  take_resize(loop, shown);
  return std::nullopt;
}

// Waits for what comes next: gives how the loop must end, if it must.
std::optional<Outcome> wait_for_more(const KeyLoop &loop, Shown *shown) {
  // The rest is read once the first frame is out.
  read_the_rest(loop.load);
  if (rest_ready(loop.load)) return take_rest(loop, shown);
  switch (wait_for_event(loop.events, rest_done_fd(loop.load),
                         holds_more_keys(loop.load))) {
    case Event::again:
    case Event::keys:
    case Event::ending:
      return std::nullopt;
    case Event::loaded:
      return take_rest(loop, shown);
    case Event::resize:
      // A resize may have cost the terminal cells, whatever size it ends
      // at: the next frame is drawn whole.
      presenter_forget(loop.presenter);
      take_resize(loop, shown);
      return std::nullopt;
    case Event::stop:
      take_stop(loop, shown);
      return std::nullopt;
    case Event::input_lost:
      return Outcome{.ending = Ending::input_lost,
                     .detail = loop.events->wait_error != 0
                                   ? std::strerror(loop.events->wait_error)
                                   : ""};
    case Event::output_lost:
      return Outcome{.ending = Ending::output_lost};
  }
  return std::nullopt;
}

}  // namespace

Outcome run_key_loop(const KeyLoop &loop) {
  // Room for the largest batch at once: memory that runs out must not end
  // the editor in the middle of a paste.
  std::vector<int> keys;
  keys.reserve(most_keys_in_a_batch);
  Shown shown;
  // A resize while the file's start was read is taken before the first
  // frame shows.
  take_resize(loop, &shown);
  draw(loop, &shown);
  while (true) {
    // Looked at before every block of keys: a signal never waits behind a
    // paste.
    if (std::optional<int> signal = ending_signal(*loop.ending))
      return ended_by(*signal);
    if (int key = take_key(loop.events); key != no_key) {
      take_batch(loop, key, &keys);
      if (act_on(loop, keys.data(), keys.size(), &shown) == KeyOutcome::quit)
        return Outcome{};
      continue;
    }
    // Nothing is left to take: show the screen, then wait.
    show(loop, shown);
    flush_key_trace(loop.trace);
    if (std::optional<Outcome> end = wait_for_more(loop, &shown)) return *end;
  }
}
