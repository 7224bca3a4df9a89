// Loading the file to edit; see loading.h.
#include "loading.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "layout.h"

namespace {

// The rest, read on the reader's thread or, where none could be had, on
// the caller's.
void read_rest(std::stop_token stop, Load *load) {
  ByteSource source = load->source;
  source.stop = std::move(stop);
  try {
    load->reading.loaded =
        read_lines(source, loading_threads(load->size), max_text_size);
  } catch (const std::bad_alloc &) {
    load->reading.out_of_memory = true;
  }
}

void read_beside(std::stop_token stop, Load *load) {
  read_rest(std::move(stop), load);
  std::uint64_t one = 1;
  ssize_t ignored = write(load->reading.done_fd, &one, sizeof one);
  static_cast<void>(ignored);
}

// The reading is over, or left where it stands: its thread joined and its
// descriptor closed.
void finish_reading(RestReading *reading, bool leave) {
  if (reading->thread.joinable()) {
    if (leave) reading->thread.request_stop();
    reading->thread.join();
  }
  if (reading->done_fd >= 0) close(reading->done_fd);
  reading->done_fd = -1;
}

// A start that changed on every reading shows nothing: the rest says
// what the file holds.
FileStart no_start_yet(const ByteSource &source) {
  return FileStart{.failure = LoadFailure::none,
                   .error = 0,
                   .block = block_of(0),
                   .count = 0,
                   .whole_file = false,
                   .last_is_partial = false,
                   .zero_byte = false,
                   .stamp = source.stamp(source.context)};
}

// Where the text the load holds stops being sure: the lines before
// `whole` are whole lines of the file; the last line, where it is held
// only in part, is sure before byte `sure`: no byte still to come can
// change where those are drawn.
struct Edge {
  std::uint32_t whole;
  bool partial;
  std::uint32_t sure;
};

Edge edge_of(const Load *load, const Editor *editor, Layout layout) {
  if (!load->last_is_partial || editor->line_count == 0)
    return {.whole = editor->line_count, .partial = false, .sure = 0};
  const std::uint32_t last = editor->line_count - 1;
  const std::uint32_t held = line_length(editor, last);
  const std::uint32_t ahead = bytes_ahead_that_matter(layout);
  return {
      .whole = last, .partial = true, .sure = held > ahead ? held - ahead : 0};
}

// A place in the text: a line and a byte of it.
struct Place {
  std::uint32_t row, col;
};

bool is_sure(const Edge &edge, Place place) {
  return place.row < edge.whole ||
         (edge.partial && place.row == edge.whole && place.col < edge.sure);
}

// The byte after the cursor, or past its line's end the next line's start.
Place step_right(const Editor *editor, std::uint32_t row, std::uint32_t col) {
  if (col < line_length(editor, row)) return {.row = row, .col = col + 1};
  return {.row = row + 1, .col = 0};
}

// How many of the keys, from the first, act now and as one batch: a run of
// typing (bytes and Enters) on a whole line, which no byte still to come
// can change and which makes only whole lines, acts at once however long
// (a paste); any other key alone, unless it must wait (then none).
std::size_t keys_that_act(const Load *load, const Editor *editor,
                          const View *view, const int *keys,
                          std::size_t count) {
  const Edge edge = edge_of(load, editor, view->layout);
  if (editor->row < edge.whole && joins_a_run(editor, view, keys[0])) {
    std::size_t run = 1;
    while (run < count && joins_a_run(editor, view, keys[run])) ++run;
    return run;
  }
  return key_waits(load, editor, view, keys[0]) ? 0 : 1;
}

// Holds the key behind those held; a quit in the mode it meets there ends
// the editor at once.
KeyOutcome hold_key(HeldKeys *held, const Editor *editor, int key) {
  if (held->journal.keys.empty()) held->insert_mode = editor->insert_mode;
  if (key_quits(held->insert_mode, key)) return KeyOutcome::quit;
  journal_keys(&held->journal, &key, 1);
  held->insert_mode = mode_after(held->insert_mode, key);
  return KeyOutcome::stay;
}

}  // namespace

LoadFailure start_load(Load *load, Editor *editor, ScreenSize size, int stop_fd,
                       int *error) {
  load->file = open_file(file_name);
  if (load->file.failure != LoadFailure::none) return load->file.failure;
  LoadFailure failure =
      begin_load(load, editor, file_source(&load->file, stop_fd), size, error);
  if (load->rest == Rest::none) close_file(&load->file);
  return failure;
}

LoadFailure begin_load(Load *load, Editor *editor, const ByteSource &source,
                       ScreenSize size, int *error) {
  load->source = source;
  FileStart start = read_start(source, first_lines_size);
  if (start.failure == LoadFailure::kept_changing) start = no_start_yet(source);
  if (start.failure != LoadFailure::none) {
    *error = start.error;
    return start.failure;
  }
  *editor = editor_from_lines(start.block, start.count);
  load->size = start.stamp.size;
  load->rest = start.whole_file ? Rest::none : Rest::unread;
  load->last_is_partial = start.last_is_partial;
  load->first_size = size;
  return LoadFailure::none;
}

void read_the_rest(Load *load) {
  if (load->rest != Rest::unread) return;
  load->reading.done_fd = eventfd(0, EFD_CLOEXEC);
  // A source that lets no thread start stands in for a system that has none.
  if (load->reading.done_fd >= 0 && load->source.startable_threads > 0) {
    try {
      load->reading.thread = std::jthread(read_beside, load);
      load->rest = Rest::reading;
      return;
    } catch (const std::system_error &) {
      // No thread to be had: the rest is read here.
    }
  }
  read_rest(std::stop_token{}, load);
  load->rest = Rest::ready;
}

int rest_done_fd(const Load *load) {
  return load->rest == Rest::reading ? load->reading.done_fd : -1;
}

bool rest_ready(const Load *load) { return load->rest == Rest::ready; }

bool load_pending(const Load *load) { return load->rest != Rest::none; }

bool key_waits(const Load *load, const Editor *editor, const View *view,
               int key) {
  if (!load_pending(load)) return false;
  const Edge edge = edge_of(load, editor, view->layout);
  const std::uint32_t row = editor->row;
  const std::uint32_t col = editor->col;
  switch (key_row(editor, key).reach) {
    case Reach::before_cursor:
      return false;
    case Reach::cursor_line:
      return !is_sure(edge, {.row = row, .col = col});
    case Reach::behind_cursor:
      if (row > 0 || col > 0) return !is_sure(edge, {.row = row, .col = col});
      [[fallthrough]];
    case Reach::near_cursor:
      return !is_sure(edge, step_right(editor, row, col));
    case Reach::next_line:
      return !is_sure(edge, {.row = row + 1, .col = col});
  }
  return true;
}

bool frame_waits(const Load *load, const Editor *editor, View *view) {
  return load_pending(load) &&
         !view_is_full(editor, view, load->last_is_partial);
}

KeyOutcome keys_while_loading(Load *load, Editor *editor, View *view,
                              const int *keys, std::size_t count,
                              KeyTrace *trace) {
  for (std::size_t i = 0; i < count;) {
    const std::size_t acting =
        keys_held(load)
            ? 0
            : keys_that_act(load, editor, view, keys + i, count - i);
    if (acting == 0) {
      if (hold_key(&load->held, editor, keys[i]) == KeyOutcome::quit)
        return KeyOutcome::quit;
      i += 1;
      continue;
    }
    if (handle_keys(editor, view, keys + i, acting, trace) == KeyOutcome::quit)
      return KeyOutcome::quit;
    journal_keys(&load->acted, keys + i, acting);
    i += acting;
  }
  return KeyOutcome::stay;
}

bool keys_held(const Load *load) { return !load->held.journal.keys.empty(); }

bool holds_more_keys(const Load *load) {
  return load->held.journal.keys.size() < most_keys_held;
}

bool resize_waits(Load *load, ScreenSize size) {
  if (!load_pending(load)) return false;
  if (keys_held(load)) {
    journal_resize(&load->held.journal, size);
    return true;
  }
  journal_resize(&load->acted, size);
  return false;
}

bool resize_held(const Load *load) {
  return !load->held.journal.resizes.empty();
}

TakenOver take_the_rest(Load *load, Editor *editor, View *view,
                        KeyTrace *trace) {
  read_the_rest(load);
  finish_reading(&load->reading, false);
  load->rest = Rest::none;
  close_file(&load->file);
  if (load->reading.out_of_memory) throw std::bad_alloc();
  Loaded &loaded = load->reading.loaded;
  if (loaded.failure != LoadFailure::none)
    return {.failure = loaded.failure,
            .error = loaded.error,
            .outcome = KeyOutcome::stay};
  release_editor(editor);
  *editor = editor_from_lines(loaded.block, loaded.count);
  loaded = no_lines(LoadFailure::none, 0);
  replay(load->acted, load->first_size, editor, view);
  const KeyOutcome outcome = act_again(load->held.journal, editor, view, trace);
  load->acted = {};
  load->held = {};
  return {.failure = LoadFailure::none, .error = 0, .outcome = outcome};
}

void end_load(Load *load) {
  finish_reading(&load->reading, true);
  close_file(&load->file);
}

Outcome ending_of_load(LoadFailure failure, int error,
                       std::optional<int> signal) {
  switch (failure) {
    case LoadFailure::none:
      break;
    case LoadFailure::cannot_open:
      return {.ending = Ending::cannot_open};
    case LoadFailure::too_large:
      return {
          .ending = Ending::too_large,
          .detail = "the limit is " + std::to_string(max_text_size) + " bytes"};
    case LoadFailure::read_error:
      return {.ending = Ending::read_error, .detail = std::strerror(error)};
    case LoadFailure::kept_changing:
      return {.ending = Ending::read_error,
              .detail = "it kept changing while it was read"};
    case LoadFailure::abandoned:
      if (signal) return ended_by(*signal);
      break;
  }
  return {};
}
