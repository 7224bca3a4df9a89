// The text while its file loads; see loading.h.
#include "loading.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "loader.h"

namespace {

// Runs on the loader thread and writes only `loaded` and `out_of_memory`, which take_the_rest
// reads after joining. Memory running out becomes a flag because an exception leaving a thread's
// function would terminate the process.
void load_in_the_background(RestOfFile *rest, ByteSource source,
                            std::uint64_t size) {
  try {
    rest->loaded =
        read_lines(source, size, loading_threads(size), max_text_size);
  } catch (const std::bad_alloc &) {
    rest->out_of_memory = true;
  }
  // An eventfd takes an eight-byte count, and a nonzero one makes it readable. This is reached
  // after a failed load too, so a waiter wakes either way.
  std::uint64_t one = 1;
  ssize_t ignored = write(rest->done_fd, &one, sizeof one);
  static_cast<void>(ignored);
}

// A partial last line of the first takes its whole line over from the
// whole load, which keeps an empty record in its place.
void complete_first_lines(RestOfFile *rest, Editor *editor) {
  Loaded &loaded = rest->loaded;
  // With 100 first lines, the last partial, `whole` is 99, also the index of that line in the full
  // load. A file that has since shrunk may have no such line.
  std::uint32_t whole = rest->first_count - (rest->last_is_partial ? 1 : 0);
  if (rest->last_is_partial && loaded.count > whole)
    complete_last_line(editor, std::exchange(loaded.lines[whole], DynStr{}));
}

}  // namespace

bool start_loading_the_rest(RestOfFile *rest, ByteSource source,
                            std::uint64_t size, const Loaded &first) {
  rest->first_count = first.count;
  rest->last_is_partial = first.last_is_partial;
  // Made before the thread starts, since the thread writes to it.
  rest->done_fd = eventfd(0, EFD_CLOEXEC);
  if (rest->done_fd < 0) return false;
  try {
    rest->loader = std::jthread(load_in_the_background, rest, source, size);
  } catch (const std::system_error &failed) {
    close(rest->done_fd);
    rest->done_fd = -1;
    // Set after close, which may itself change errno.
    errno = failed.code().value();
    return false;
  }
  rest->pending = true;
  return true;
}

bool needs_the_rest(const Editor *editor, const RestOfFile *rest, int key) {
  if (!editor->insert_mode) return key == key_quit;
  // With 100 lines, the wait starts at row 99, or at row 98 when the last line is partial.
  std::uint32_t near_the_end = rest->last_is_partial ? 2 : 1;
  return editor->row + near_the_end >= editor->line_count;
}

bool frame_needs_the_rest(const Editor *editor, View *view,
                          const RestOfFile *rest) {
  return rest->pending && !view_is_full(editor, view);
}

LoadFailure take_the_rest(RestOfFile *rest, Editor *editor, int *error) {
  rest->loader.join();
  close(rest->done_fd);
  rest->done_fd = -1;
  rest->pending = false;
  // Thrown only after the thread is joined and `pending` cleared, so nothing tries to take the
  // rest twice.
  if (rest->out_of_memory) throw std::bad_alloc();
  Loaded &loaded = rest->loaded;
  *error = loaded.error;
  if (loaded.failure != LoadFailure::none) return loaded.failure;
  complete_first_lines(rest, editor);
  take_over_lines(editor, std::exchange(loaded.lines, nullptr),
                  std::min(rest->first_count, loaded.count), loaded.count);
  loaded = no_lines(LoadFailure::none, 0);
  return LoadFailure::none;
}

Dispatched dispatch_keys(Editor *editor, View *view, RestOfFile *rest,
                         const int *keys, std::size_t count, KeyTrace *trace) {
  Dispatched done{KeyOutcome::stay, LoadFailure::none, 0};
  std::size_t i = 0;
  for (; i < count && rest->pending; ++i) {
    if (needs_the_rest(editor, rest, keys[i])) {
      done.failure = take_the_rest(rest, editor, &done.error);
      if (done.failure != LoadFailure::none) return done;
      // Leaves `i` on the key that needed the rest, so the call below handles it along with those
      // after it.
      break;
    }
    done.outcome = handle_keys(editor, view, &keys[i], 1, trace);
    if (done.outcome == KeyOutcome::quit) return done;
  }
  if (i < count)
    done.outcome = handle_keys(editor, view, keys + i, count - i, trace);
  return done;
}
