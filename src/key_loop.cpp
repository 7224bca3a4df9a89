// The key loop; see key_loop.h.
#include "key_loop.h"

#include <optional>
#include <utility>
#include <vector>

#include "keys.h"
#include "terminal.h"

// The key codes of the mode tables are curses' own.
static_assert(key_down == KEY_DOWN && key_up == KEY_UP &&
              key_left == KEY_LEFT && key_right == KEY_RIGHT &&
              key_home == KEY_HOME && key_backspace == KEY_BACKSPACE &&
              key_delete == KEY_DC);

namespace {

// What waits for the rest of the file: a key that may reach past the
// lines there are, with the keys taken after it, and a resize that came
// after them; or a frame those lines cannot fill. While anything waits,
// no key is taken and no frame shown.
struct Waiting {
  std::vector<int> keys;
  bool resize = false;
  bool frame = false;
  bool any() const { return !keys.empty() || frame; }
};

// The key just taken and every key already read after it, so that a paste
// is one batch.
void take_batch(EventSource *events, int first, std::vector<int> *keys) {
  keys->assign(1, first);
  while (keys->size() < key_read_size) {
    int key = take_key(events);
    if (key == no_key) break;
    keys->push_back(key);
  }
}

// Draws the frame, unless it needs lines the text does not hold yet.
void draw(const KeyLoop &loop, Waiting *waiting) {
  waiting->frame = frame_waits(loop.load, loop.editor, loop.view);
  if (!waiting->frame) refresh_buffer(loop.editor, loop.view);
}

// Acts on keys in order, then draws. While the file loads, up to one that
// must wait for the rest: it waits, with those after it. Gives how the
// loop ends on a quit.
std::optional<Outcome> act_on(const KeyLoop &loop, const int *keys,
                              std::size_t count, Waiting *waiting) {
  if (load_pending(loop.load)) {
    Acted acted = act_while_loading(loop.load, loop.editor, loop.view, keys,
                                    count, loop.trace);
    if (acted.outcome == KeyOutcome::quit) return Outcome{};
    if (acted.count < count) {
      waiting->keys.assign(keys + acted.count, keys + count);
      return std::nullopt;
    }
  } else if (handle_keys(loop.editor, loop.view, keys, count, loop.trace) ==
             KeyOutcome::quit) {
    return Outcome{};
  }
  draw(loop, waiting);
  return std::nullopt;
}

// The terminal's size now, if it is no longer the presenter's: the view
// takes it and follows the cursor, and the frame is drawn anew. Behind
// keys that wait, it waits too, so that it comes after them.
void take_resize(const KeyLoop &loop, Waiting *waiting) {
  if (!waiting->keys.empty()) {
    waiting->resize = true;
    return;
  }
  ScreenSize size = terminal_size();
  if (size == view_size(loop.view)) return;
  set_leaving_bytes(*loop.ending, leaving_bytes(size));
  view_resize(loop.view, size);
  note_resize(loop.load, size);
  follow_cursor(loop.editor, loop.view);
  draw(loop, waiting);
}

// The shell takes the terminal while the editor is stopped, and may leave
// it another size. Behind keys that wait, the screen as it stands is
// shown again, if the size is still the same.
void take_stop(const KeyLoop &loop, Waiting *waiting) {
  WriteMark *mark = write_mark(*loop.ending);
  leave_screen(mark);
  stop_here();
  come_back_to_screen(mark);
  presenter_forget(loop.presenter);
  if (waiting->keys.empty() || terminal_size() != view_size(loop.view)) {
    take_resize(loop, waiting);
    return;
  }
  draw(loop, waiting);
  if (!waiting->frame) present(loop.presenter, loop.view->frame);
}

// The whole file becomes the text; then what waited for it acts, in the
// order it came. Gives how the loop ends where the load failed.
std::optional<Outcome> take_rest(const KeyLoop &loop, Waiting *waiting) {
  int error = 0;
  LoadFailure failure =
      take_the_rest(loop.load, loop.editor, loop.view, &error);
  if (failure != LoadFailure::none)
    return ending_of_load(failure, error, ending_signal(*loop.ending));
  std::vector<int> keys = std::exchange(waiting->keys, {});
  if (std::optional<Outcome> end =
          act_on(loop, keys.data(), keys.size(), waiting))
    return end;
  if (std::exchange(waiting->resize, false)) take_resize(loop, waiting);
  return std::nullopt;
}

// Waits for what comes next: gives how the loop must end, if it must.
std::optional<Outcome> wait_for_more(const KeyLoop &loop, Waiting *waiting) {
  // The rest is read once the first frame is out.
  if (read_the_rest(loop.load)) return take_rest(loop, waiting);
  switch (
      wait_for_event(loop.events, rest_done_fd(loop.load), !waiting->any())) {
    case Event::again:
    case Event::keys:
    case Event::ending:
      return std::nullopt;
    case Event::loaded:
      return take_rest(loop, waiting);
    case Event::resize:
      // A resize may have cost the terminal cells, whatever size it ends
      // at: the next frame is drawn whole.
      presenter_forget(loop.presenter);
      take_resize(loop, waiting);
      return std::nullopt;
    case Event::stop:
      take_stop(loop, waiting);
      return std::nullopt;
    case Event::input_lost:
      return Outcome{.ending = Ending::input_lost};
    case Event::output_lost:
      return Outcome{.ending = Ending::output_lost};
  }
  return std::nullopt;
}

}  // namespace

Outcome run_key_loop(const KeyLoop &loop) {
  std::vector<int> keys;
  Waiting waiting;
  if (load_pending(loop.load)) loop.load->journal = journal_from(*loop.view);
  // A resize while the file loaded is taken before the first frame shows.
  take_resize(loop, &waiting);
  draw(loop, &waiting);
  while (true) {
    // Looked at before every block of keys: a signal never waits behind a
    // paste.
    if (std::optional<int> signal = ending_signal(*loop.ending))
      return ended_by(*signal);
    if (!waiting.any()) {
      if (int key = take_key(loop.events); key != no_key) {
        take_batch(loop.events, key, &keys);
        if (std::optional<Outcome> end =
                act_on(loop, keys.data(), keys.size(), &waiting))
          return *end;
        continue;
      }
      // Nothing is left to take: show the screen, then wait.
      present(loop.presenter, loop.view->frame);
    }
    flush_key_trace(loop.trace);
    if (std::optional<Outcome> end = wait_for_more(loop, &waiting)) return *end;
  }
}
