// The key loop; see key_loop.h.
#include "key_loop.h"

#include <optional>
#include <vector>

#include "keys.h"
#include "loader.h"
#include "terminal.h"

// The key codes of the mode tables are curses' own.
static_assert(key_down == KEY_DOWN && key_up == KEY_UP &&
              key_left == KEY_LEFT && key_right == KEY_RIGHT &&
              key_home == KEY_HOME && key_backspace == KEY_BACKSPACE &&
              key_delete == KEY_DC);

namespace {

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

// How the loop ends when the load failed, if it failed.
std::optional<Outcome> load_ended(const KeyLoop &loop, LoadFailure failure,
                                  int error) {
  if (failure == LoadFailure::none) return std::nullopt;
  return ending_of_load(failure, error, ending_signal(*loop.ending));
}

// Takes the rest of the file over: the lines it adds may be on the screen.
std::optional<Outcome> take_the_rest(const KeyLoop &loop) {
  int error = 0;
  LoadFailure failure = take_the_rest(loop.rest, loop.editor, &error);
  return load_ended(loop, failure, error);
}

// Draws the frame, once the text holds the lines it shows.
std::optional<Outcome> draw(const KeyLoop &loop) {
  if (frame_needs_the_rest(loop.editor, loop.view, loop.rest))
    if (std::optional<Outcome> end = take_the_rest(loop)) return end;
  refresh_buffer(loop.editor, loop.view);
  return std::nullopt;
}

// The terminal's size now, if it is no longer the presenter's: the view
// takes it and follows the cursor, and the frame is drawn anew.
std::optional<Outcome> take_resize(const KeyLoop &loop) {
  TerminalSize size = terminal_size();
  Presenter *presenter = loop.presenter;
  if (size == TerminalSize{presenter->rows, presenter->cols})
    return std::nullopt;
  set_leaving_bytes(*loop.ending, leaving_bytes(size));
  presenter_resize(presenter, size.rows, size.cols);
  view_resize(loop.view, size.rows, size.cols);
  follow_cursor(loop.editor, loop.view);
  return draw(loop);
}

// The shell takes the terminal while the editor is stopped, and may leave
// it another size.
std::optional<Outcome> take_stop(const KeyLoop &loop) {
  WriteMark *mark = write_mark(*loop.ending);
  leave_screen(mark, {loop.presenter->rows, loop.presenter->cols});
  stop_here();
  come_back_to_screen(mark);
  presenter_forget(loop.presenter);
  return take_resize(loop);
}

// Waits for what comes next: gives how the loop must end, if it must. The
// rest of the file is watched for while it is read; once it is taken,
// whether here or by a key that needed it, its descriptor is gone.
std::optional<Outcome> wait_for_more(const KeyLoop &loop) {
  switch (wait_for_event(loop.events, loop.rest->done_fd)) {
    case Event::keys:
    case Event::ending:
      return std::nullopt;
    case Event::loaded:
      if (std::optional<Outcome> end = take_the_rest(loop)) return end;
      return draw(loop);
    case Event::resize:
      return take_resize(loop);
    case Event::stop:
      return take_stop(loop);
    case Event::input_lost:
      return Outcome{.ending = Ending::input_lost};
    case Event::output_lost:
      return Outcome{.ending = Ending::output_lost};
  }
  return std::nullopt;
}

// Takes a batch of keys: gives how the loop must end, if it must.
std::optional<Outcome> take_keys(const KeyLoop &loop, std::vector<int> *keys) {
  Dispatched done = dispatch_keys(loop.editor, loop.view, loop.rest,
                                  keys->data(), keys->size(), loop.trace);
  if (std::optional<Outcome> end = load_ended(loop, done.failure, done.error))
    return end;
  if (done.outcome == KeyOutcome::quit) return Outcome{};
  return draw(loop);
}

}  // namespace

Outcome run_key_loop(const KeyLoop &loop) {
  std::vector<int> keys;
  // A resize while the file loaded is taken before the first frame shows.
  if (std::optional<Outcome> end = take_resize(loop)) return *end;
  if (std::optional<Outcome> end = draw(loop)) return *end;
  while (true) {
    // Looked at before every block of keys: a signal never waits behind a
    // paste.
    if (std::optional<int> signal = ending_signal(*loop.ending))
      return ended_by(*signal);
    if (int key = take_key(loop.events); key != no_key) {
      take_batch(loop.events, key, &keys);
      if (std::optional<Outcome> end = take_keys(loop, &keys)) return *end;
      continue;
    }
    // Nothing is left to take: show the screen, then wait.
    present(loop.presenter, loop.view->frame);
    flush_key_trace(loop.trace);
    if (std::optional<Outcome> end = wait_for_more(loop)) return *end;
  }
}
