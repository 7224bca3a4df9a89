// Making lines; see making.h.
#include "reading/making.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "memory.h"
#include "reading/side_by_side.h"
#include "reading/sizes.h"
#include "reading/source.h"
#include "scan.h"

namespace {

// Where the lines go as they are made: a share of a block that counting
// sized, which holds just the lines counted, or a whole block that grows
// as they come.
struct Shelf {
  DynStr *slots;
  std::uint64_t room;
  bool grows;
  LineBlock *block;  // the block that grows
};

// One making: where its lines go, whether the chunk rule applies to its
// bytes, and what it hands back.
struct Making {
  Shelf shelf;
  bool keeps_chunks;
  Made *made;
};

// The making buffer is a block of the C heap, as a string's is: a long
// line read into it becomes a string there.
struct FreeBytes {
  void operator()(char *bytes) const { std::free(bytes); }
};

struct Buffer {
  std::unique_ptr<char, FreeBytes> bytes;
  std::size_t size;
};

Buffer buffer_of(std::size_t size) {
  return {std::unique_ptr<char, FreeBytes>(
              static_cast<char *>(checked_realloc(nullptr, size))),
          size};
}

void grow(Buffer *buffer, std::size_t size) {
  auto *bytes = static_cast<char *>(checked_realloc(buffer->bytes.get(), size));
  static_cast<void>(buffer->bytes.release());
  buffer->bytes.reset(bytes);
  buffer->size = size;
}

// What waits at the buffer's start for the bytes after it: what the chunk
// rule left after the last newline (a line whose newline it took), then
// read bytes that are not yet a whole line, then bytes read after those
// and not yet looked at.
struct Window {
  std::size_t kept = 0;
  std::size_t held = 0;
  std::size_t ahead = 0;
  // Where the next bytes read land.
  std::size_t fill() const { return kept + held; }
  // The line waiting at the buffer's start, read so far with no newline.
  std::size_t long_start() const { return kept == 0 ? held : 0; }
};

// Where the buffer's bytes stand after a read, as offsets from its start:
// the lines to make end at `lines_end`; the text the chunk rule leaves
// after them, at `text_end`; what it dropped, at `whole_end`; then come the
// bytes of no whole line yet, to `end`.
struct Spans {
  std::size_t lines_end, text_end, whole_end, end;
};

// The first `count` bytes of the buffer are taken: every span moves back.
void drop_front(Spans *spans, std::size_t count) {
  spans->lines_end -= count;
  spans->text_end -= count;
  spans->whole_end -= count;
  spans->end -= count;
}

// Room for `more` lines after those made. A block that grows doubles; a
// share of a counted block may not grow.
bool room_for(Making *making, std::uint64_t more) {
  Shelf &shelf = making->shelf;
  std::uint64_t needed = making->made->lines + more;
  if (needed <= shelf.room) return true;
  if (!shelf.grows) return false;
  block_resize(shelf.block, std::max(needed, shelf.room * 2));
  shelf.slots = shelf.block->lines;
  shelf.room = shelf.block->records;
  return true;
}

// Makes the lines of bytes[0, size), every one of which ends there. Gives
// false when they do not fit the share.
bool add_lines(Making *making, const char *bytes, std::size_t size) {
  // A block holds at most one line for every two bytes: a block that grows
  // takes room for that many; counting them is only worth it when the room
  // of a share might not do.
  const std::uint64_t at_most = (size + 1) / 2;
  Made *made = making->made;
  if (made->lines + at_most > making->shelf.room &&
      !room_for(making,
                making->shelf.grows ? at_most : count_runs(bytes, size, '\n')))
    return false;
  made->lines +=
      fill_pieces(bytes, size, '\n', making->shelf.slots + made->lines);
  return true;
}

// The line of `length` bytes at the buffer's start, of `size` read bytes,
// becomes a string of the buffer's own block, cut to its size; the bytes
// from `next` on, after its newline, go on in a fresh buffer.
DynStr keep_in_place(Buffer *buffer, std::size_t length, std::size_t next,
                     std::size_t size) {
  Buffer rest = buffer_of(buffer->size);
  std::memcpy(rest.bytes.get(), buffer->bytes.get() + next, size - next);
  char *bytes = buffer->bytes.release();
  *buffer = std::move(rest);
  // Never a copy where the block shrinks to at least half of itself, as a
  // long line's block does; should the cut fail, the block stays whole.
  if (auto *cut = static_cast<char *>(std::realloc(bytes, length + 1)))
    bytes = cut;
  bytes[length] = '\0';
  auto len = static_cast<std::uint32_t>(length);
  return DynStr{.len = len, .capacity = len, .data = bytes};
}

// Keeps the long lines at the buffer's start where they are, each in its
// own block: the first after a read of all the room, whose first `known`
// bytes hold no newline, and any that came with it, which the bytes after
// a kept line, moved to a fresh buffer's start, begin with. At the end,
// the last line may end without its newline. Gives false when the share
// is full.
bool keep_long_lines(Buffer *buffer, std::size_t known, bool at_end,
                     Spans *spans, Making *making) {
  while (spans->lines_end > 0 && (spans->lines_end > known || at_end)) {
    const char *bytes = buffer->bytes.get();
    std::size_t next =
        known + after_first_newline(bytes + known, spans->lines_end - known);
    std::size_t length = next > known ? next - 1 : spans->lines_end;
    if (length < long_line) break;
    if (next <= known) next = spans->lines_end;
    DynStr line = keep_in_place(buffer, length, next, spans->end);
    drop_front(spans, next);
    known = 0;
    ++making->made->kept_in_place;
    if (!room_for(making, 1)) {
      str_dealloc(&line);
      return false;
    }
    making->shelf.slots[making->made->lines++] = line;
  }
  return true;
}

// The next read into the buffer, after what waits: a block at a time,
// until the line waiting at the buffer's start is long; then all the room
// there is, so that it comes whole there. The buffer grows for a line
// longer than itself.
ssize_t read_next(const ByteSource &source, const Part &part, std::uint64_t at,
                  const Window &window, unsigned threads, Buffer *buffer,
                  Made *made) {
  if (window.fill() == buffer->size) {
    grow(buffer, buffer->size * 2);
    ++made->buffers_grown;
  }
  std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(buffer->size - window.fill(), part.to - at));
  if (window.long_start() < long_line) want = std::min(want, block_size);
  if (want == 0) return 0;
  return read_side_by_side(source, buffer->bytes.get() + window.fill(), want,
                           at, threads);
}

// Under the chunk rule, where the part's text begins and ends.
void note_edges(const char *bytes, std::size_t text, bool at_end,
                ChunkEdges *edges) {
  if (!edges->has_text && text > 0) {
    edges->begins_inside = bytes[0] != '\n';
    edges->has_text = true;
  }
  if (at_end) edges->ends_inside = text > 0 && bytes[text - 1] != '\n';
}

// The spans after `got` more bytes came; under the chunk rule, each read's
// whole lines are rewritten by it in place. The bytes held hold no newline,
// so only those that came are looked through: a long line read in many
// reads is looked through once. A making that grows looks for zero bytes
// as they come.
Spans spans_after(char *bytes, const Window &window, std::size_t got,
                  bool at_end, Making *making) {
  const std::size_t came_at = window.fill();
  const std::size_t end = came_at + got;
  const std::size_t after = after_last_newline(bytes + came_at, got);
  if (making->shelf.grows && !making->keeps_chunks)
    making->keeps_chunks = std::memchr(bytes + came_at, '\0', got) != nullptr;
  std::size_t whole = at_end ? end : after > 0 ? came_at + after : window.kept;
  std::size_t text = whole;
  if (making->keeps_chunks) {
    text = window.kept +
           keep_chunks_up_to_zero(bytes + window.kept, whole - window.kept);
    note_edges(bytes, text, at_end, &making->made->edges);
  }
  return {.lines_end = at_end ? text : after_last_newline(bytes, text),
          .text_end = text,
          .whole_end = whole,
          .end = end};
}

// In one pass, a read of all the room may bring more than the long line it
// was for. The lines after it are looked at a block at a time, the rest
// left ahead, so that a long line among them comes to the buffer's start,
// to be kept in place too.
void look_at_a_block(const char *bytes, Spans *spans, Window *window) {
  window->ahead += spans->end - block_size;
  std::size_t whole = after_last_newline(bytes, block_size);
  *spans = {.lines_end = whole,
            .text_end = whole,
            .whole_end = whole,
            .end = block_size};
}

// What waits moves to the buffer's start: the rule's leftover, then the
// unread line's start, which may stand where it is already, as a long
// line's start grows, and the bytes ahead.
void keep_what_waits(char *bytes, const Spans &spans, Window *window) {
  window->kept = spans.text_end - spans.lines_end;
  window->held = spans.end - spans.whole_end;
  std::memmove(bytes, bytes + spans.lines_end, window->kept);
  if (spans.whole_end != window->kept)
    std::memmove(bytes + window->kept, bytes + spans.whole_end,
                 window->held + window->ahead);
}

// Makes the whole lines the buffer holds after a read. Gives false when
// the lines do not fit the share.
bool take_lines(std::size_t got, bool at_end, Buffer *buffer, Window *window,
                Making *making) {
  const std::size_t known = window->long_start();
  Spans spans = spans_after(buffer->bytes.get(), *window, got, at_end, making);
  if (!making->keeps_chunks &&
      !keep_long_lines(buffer, known, at_end, &spans, making))
    return false;
  char *bytes = buffer->bytes.get();
  if (making->shelf.grows && !making->keeps_chunks && spans.lines_end > 0 &&
      spans.end > block_size)
    look_at_a_block(bytes, &spans, window);
  if (spans.lines_end > 0 && !add_lines(making, bytes, spans.lines_end))
    return false;
  keep_what_waits(bytes, spans, window);
  return true;
}

// The bytes after what waits, read already, taken as a read would take
// them: a block at a time, until the line waiting at the start is long.
std::size_t take_ahead(Window *window) {
  std::size_t got = window->long_start() < long_line
                        ? std::min(window->ahead, block_size)
                        : window->ahead;
  window->ahead -= got;
  return got;
}

// Makes the part's lines, a read at a time.
void make_part(const ByteSource &source, const Part &part,
               std::uint64_t longest, std::uint64_t limit, unsigned threads,
               Making *making) {
  Made *made = making->made;
  // Room for the longest line counted and a block after it, at once: a
  // buffer grown by doubling would copy a long line again and again.
  Buffer buffer = buffer_of(static_cast<std::size_t>(
      std::min<std::uint64_t>(longest, limit) + block_size));
  Window window;
  for (std::uint64_t at = part.from;;) {
    const bool from_ahead = window.ahead > 0;
    ssize_t got = from_ahead ? static_cast<ssize_t>(take_ahead(&window))
                             : read_next(source, part, at, window, threads,
                                         &buffer, made);
    if (got < 0) {
      made->error = read_error();
      return;
    }
    if (!from_ahead) at += static_cast<std::uint64_t>(got);
    made->bytes = at - part.from;
    if (made->bytes > limit ||
        !take_lines(static_cast<std::size_t>(got), got == 0, &buffer, &window,
                    making)) {
      made->changed = true;
      return;
    }
    if (got == 0) return;
  }
}

}  // namespace

void make_share(const ByteSource &source, const Part &part, const Count &count,
                unsigned threads, const ShareOrder &order, Made *made) {
  Making making{.shelf = {.slots = order.slots,
                          .room = count.lines,
                          .grows = false,
                          .block = nullptr},
                .keeps_chunks = order.keeps_chunks,
                .made = made};
  // More bytes than were counted is a change too.
  make_part(source, part, count.longest, count.bytes, threads, &making);
  if (made->changed || made->error != 0) return;
  bool lines_as_counted = order.keeps_chunks ? made->lines <= count.lines
                                             : made->lines == count.lines;
  if (!lines_as_counted || made->bytes != count.bytes) made->changed = true;
}

void make_all(const ByteSource &source, std::uint64_t size, std::uint64_t limit,
              LineBlock *block, Made *made) {
  Making making{.shelf = {.slots = block->lines,
                          .room = block->records,
                          .grows = true,
                          .block = block},
                .keeps_chunks = false,
                .made = made};
  // Room for the whole source in the buffer: no line can be longer.
  make_part(source, Part{}, size, limit, 1, &making);
}
