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

#include "fan_out.h"
#include "file_start.h"
#include "keys.h"

namespace {

// The rest, read on the reader's thread (or, where none could be had, on
// the caller's); the descriptor says when it is done.
void read_beside(std::stop_token stop, Load *load) {
  ByteSource source = load->source;
  source.stop = std::move(stop);
  try {
    load->loaded =
        read_lines(source, loading_threads(load->size), max_text_size);
  } catch (const std::bad_alloc &) {
    load->out_of_memory = true;
  }
  std::uint64_t one = 1;
  ssize_t ignored = write(load->done_fd, &one, sizeof one);
  static_cast<void>(ignored);
}

// A start that changed on every reading shows nothing: the rest says
// what the file holds.
FileStart no_start_yet(const ByteSource &source) {
  return FileStart{
      LoadFailure::none,           0, block_of(0), 0, false, false, false,
      source.stamp(source.context)};
}

}  // namespace

LoadFailure start_load(Load *load, Editor *editor, int stop_fd, int *error) {
  load->file = open_file(file_name);
  if (load->file.failure != LoadFailure::none) return load->file.failure;
  LoadFailure failure =
      begin_load(load, editor, file_source(&load->file, stop_fd), error);
  if (load->rest == Rest::none) close_file(&load->file);
  return failure;
}

LoadFailure begin_load(Load *load, Editor *editor, const ByteSource &source,
                       int *error) {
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
  return LoadFailure::none;
}

bool read_the_rest(Load *load) {
  if (load->rest != Rest::unread) return load->rest == Rest::read;
  load->done_fd = eventfd(0, EFD_CLOEXEC);
  if (load->done_fd >= 0) {
    try {
      load->reader = std::jthread(read_beside, load);
      load->rest = Rest::reading;
      return false;
    } catch (const std::system_error &) {
      // No thread to be had: the rest is read here.
    }
  }
  read_beside(std::stop_token{}, load);
  load->rest = Rest::read;
  return true;
}

int rest_done_fd(const Load *load) { return load->done_fd; }

bool load_pending(const Load *load) { return load->rest != Rest::none; }

bool key_waits(const Load *load, const Editor *editor, int key) {
  if (!load_pending(load)) return false;
  const Reach reach = key_row(editor, key).reach;
  if (reach == Reach::before_cursor) return false;
  std::uint32_t whole = editor->line_count - (load->last_is_partial ? 1 : 0);
  std::uint32_t needed = editor->row + (reach == Reach::next_line ? 1 : 0);
  return needed >= whole;
}

bool frame_waits(const Load *load, const Editor *editor, View *view) {
  return load_pending(load) &&
         !view_is_full(editor, view, load->last_is_partial);
}

Acted act_while_loading(Load *load, Editor *editor, View *view, const int *keys,
                        std::size_t count, KeyTrace *trace) {
  std::size_t i = 0;
  for (; i < count && !key_waits(load, editor, keys[i]); ++i) {
    if (handle_keys(editor, view, &keys[i], 1, trace) == KeyOutcome::quit)
      return {i, KeyOutcome::quit};
    journal_keys(&load->journal, &keys[i], 1);
  }
  return {i, KeyOutcome::stay};
}

void note_resize(Load *load, ScreenSize size) {
  if (load_pending(load)) journal_resize(&load->journal, size);
}

LoadFailure take_the_rest(Load *load, Editor *editor, View *view, int *error) {
  read_the_rest(load);
  if (load->reader.joinable()) load->reader.join();
  if (load->done_fd >= 0) close(load->done_fd);
  load->done_fd = -1;
  load->rest = Rest::none;
  close_file(&load->file);
  if (load->out_of_memory) throw std::bad_alloc();
  *error = load->loaded.error;
  if (load->loaded.failure != LoadFailure::none) return load->loaded.failure;
  release_editor(editor);
  *editor = editor_from_lines(load->loaded.block, load->loaded.count);
  load->loaded = no_lines(LoadFailure::none, 0);
  replay(load->journal, editor, view);
  load->journal = Journal{};
  return LoadFailure::none;
}

void end_load(Load *load) {
  if (load->reader.joinable()) {
    load->reader.request_stop();
    load->reader.join();
  }
  if (load->done_fd >= 0) close(load->done_fd);
  load->done_fd = -1;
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
