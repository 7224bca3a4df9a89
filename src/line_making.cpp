// Making a part's lines; see line_making.h.
#include "line_making.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fan_out.h"
#include "memory.h"
#include "scan.h"

namespace {

// Bytes are read a block at a time into the making buffer.
constexpr std::size_t block_size = 256 * 1024;
// A line at least this long, whole at the start of the buffer it was read
// into, is kept in that buffer.
constexpr std::size_t long_line = block_size;
// The smallest share of a long read that a thread of its own takes.
constexpr std::size_t least_share = 4 * 1024 * 1024;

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

// Fresh memory that a read is about to fill is made ready in one call: a
// page fault for each of its pages costs more.
void make_ready(char *bytes, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(4096);
  auto from =
      (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) / page * page;
  auto to = (reinterpret_cast<std::uintptr_t>(bytes) + size) / page * page;
  if (to > from)
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
}

void grow(Buffer *buffer, std::size_t size) {
  auto *bytes = static_cast<char *>(checked_realloc(buffer->bytes.get(), size));
  static_cast<void>(buffer->bytes.release());
  buffer->bytes.reset(bytes);
  buffer->size = size;
}

// What waits at the buffer's start for the bytes after it: what the chunk
// rule left after the last newline (a line whose newline it took), then
// read bytes that are not yet a whole line.
struct Waiting {
  std::size_t kept = 0;
  std::size_t held = 0;
  // Bytes read after those, not yet looked at.
  std::size_t ahead = 0;
  // The line waiting at the buffer's start, read so far with no newline.
  std::size_t long_start() const { return kept == 0 ? held : 0; }
};

// Where the bytes in the buffer stand after a read: all that were read, up
// to the last whole line, what the chunk rule leaves of those, and the
// lines to make of them.
struct Spans {
  std::size_t size, whole, text, lines;
};

// One share of a read side by side: its place in the read, and what came.
struct ReadShare {
  std::size_t from, size, got = 0;
  int error = 0;
};

// Alone, the memory of each read is made ready first; side by side, each
// thread takes the page faults of its share faster than that would. Each
// read is bounded, so that a stop waits for one at most.
void read_share(const ByteSource &source, char *into, std::uint64_t offset,
                bool alone, ReadShare *share) {
  while (share->got < share->size) {
    char *at = into + share->from + share->got;
    std::size_t want = std::min(share->size - share->got, most_per_read);
    if (alone) make_ready(at, want);
    ssize_t n = read_from(source, at, want, offset + share->from + share->got);
    if (n < 0) share->error = read_error();
    if (n <= 0) return;
    share->got += static_cast<std::size_t>(n);
  }
}

// Reads up to `size` bytes at `offset` into `into` on up to `threads`
// threads, each a share of its own, so that the page faults of a long
// line's fresh memory are taken side by side. Gives how many bytes came in
// a row from the start (0 at the end), or -1 with errno set.
ssize_t read_side_by_side(const ByteSource &source, char *into,
                          std::size_t size, std::uint64_t offset,
                          unsigned threads) {
  if (size < least_share) return read_from(source, into, size, offset);
  std::size_t count =
      std::clamp<std::size_t>(size / least_share, 1, std::max(threads, 1u));
  std::vector<ReadShare> shares;
  for (std::size_t k = 0; k < count; ++k) {
    Share share = share_of(size, count, k);
    shares.push_back({static_cast<std::size_t>(share.from),
                      static_cast<std::size_t>(share.to - share.from)});
  }
  on_each(count, source.startable_threads, [&](std::size_t k) {
    read_share(source, into, offset, count == 1, &shares[k]);
  });
  // Bytes after a share that came short are read again, after it.
  std::size_t got = 0;
  for (const ReadShare &share : shares) {
    if (share.error != 0 && got == share.from) {
      errno = share.error;
      return got > 0 ? static_cast<ssize_t>(got) : -1;
    }
    got = share.from + share.got;
    if (share.got < share.size) break;
  }
  return static_cast<ssize_t>(got);
}

// Room for `more` lines after those made. A block that grows doubles; a
// share of a counted block may not grow.
bool room_for(Making *making, std::uint64_t more) {
  std::uint64_t needed = making->made + more;
  if (needed <= making->room) return true;
  if (making->block == nullptr) return false;
  block_resize(making->block, std::max(needed, making->room * 2));
  making->slots = making->block->lines;
  making->room = making->block->records;
  return true;
}

// Makes the lines of bytes[0, size), every one of which ends there. Gives
// false when they do not fit the share.
bool add_lines(Making *making, const char *bytes, std::size_t size) {
  // A block holds at most one line for every two bytes: a block that grows
  // takes room for that many; counting them is only worth it when the room
  // of a share might not do.
  const std::uint64_t at_most = (size + 1) / 2;
  if (making->made + at_most > making->room &&
      !room_for(making, making->block != nullptr
                            ? at_most
                            : count_runs(bytes, size, '\n')))
    return false;
  making->made += fill_pieces(bytes, size, '\n', making->slots + making->made);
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
  return DynStr{len, len, bytes};
}

// Keeps the long lines at the buffer's start where they are, each in its
// own block: the first after a read of all the room, whose first `known`
// bytes hold no newline, and any that came with it, which the bytes after
// a kept line, moved to a fresh buffer's start, begin with. At the end,
// the last line may end without its newline. Gives false when the share
// is full.
bool keep_long_lines(Buffer *buffer, std::size_t known, bool at_end,
                     Spans *spans, Making *making) {
  while (spans->lines > 0 && (spans->lines > known || at_end)) {
    const char *bytes = buffer->bytes.get();
    std::size_t next =
        known + after_first_newline(bytes + known, spans->lines - known);
    std::size_t length = next > known ? next - 1 : spans->lines;
    if (length < long_line) break;
    if (next <= known) next = spans->lines;
    DynStr line = keep_in_place(buffer, length, next, spans->size);
    spans->size -= next;
    spans->whole -= next;
    spans->text = spans->whole;
    spans->lines -= next;
    known = 0;
    ++making->kept_in_place;
    if (!room_for(making, 1)) {
      str_dealloc(&line);
      return false;
    }
    making->slots[making->made++] = line;
  }
  return true;
}

// The next read into the buffer, after what waits: a block at a time,
// until the line waiting at the buffer's start is long; then all the room
// there is, so that it comes whole there. The buffer grows for a line
// longer than itself.
ssize_t read_more(const ByteSource &source, const Part &part, std::uint64_t at,
                  const Waiting &waiting, unsigned threads, Buffer *buffer,
                  Making *making) {
  if (waiting.kept + waiting.held == buffer->size) {
    grow(buffer, buffer->size * 2);
    ++making->buffers_grown;
  }
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
      buffer->size - waiting.kept - waiting.held, part.to - at));
  if (waiting.long_start() < long_line) want = std::min(want, block_size);
  if (want == 0) return 0;
  return read_side_by_side(source,
                           buffer->bytes.get() + waiting.kept + waiting.held,
                           want, at, threads);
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
// reads is looked through once.
Spans spans_after(char *bytes, const Waiting &waiting, std::size_t got,
                  bool at_end, Making *making) {
  const std::size_t came_at = waiting.kept + waiting.held;
  const std::size_t size = came_at + got;
  const std::size_t after = after_last_newline(bytes + came_at, got);
  if (making->finds_zeros && !making->keeps_chunks)
    making->keeps_chunks = std::memchr(bytes + came_at, '\0', got) != nullptr;
  std::size_t whole = at_end      ? size
                      : after > 0 ? came_at + after
                                  : waiting.kept;
  std::size_t text = whole;
  if (making->keeps_chunks) {
    text = waiting.kept +
           keep_chunks_up_to_zero(bytes + waiting.kept, whole - waiting.kept);
    note_edges(bytes, text, at_end, &making->edges);
  }
  return {size, whole, text, at_end ? text : after_last_newline(bytes, text)};
}

// In one pass, a read of all the room may bring more than the long line it
// was for. The lines after it are looked at a block at a time, the rest
// left ahead, so that a long line among them comes to the buffer's start,
// to be kept in place too.
void look_at_a_block(const char *bytes, Spans *spans, Waiting *waiting) {
  waiting->ahead += spans->size - block_size;
  std::size_t whole = after_last_newline(bytes, block_size);
  *spans = {block_size, whole, whole, whole};
}

// Makes the whole lines the buffer holds after a read, and moves what
// waits to its start: the rule's leftover, then the unread line's start,
// which may stand where it is already, as a long line's start grows. Gives
// false when the lines do not fit the share.
bool take_lines(std::size_t got, bool at_end, Buffer *buffer, Waiting *waiting,
                Making *making) {
  const std::size_t known = waiting->long_start();
  Spans spans = spans_after(buffer->bytes.get(), *waiting, got, at_end, making);
  if (!making->keeps_chunks &&
      !keep_long_lines(buffer, known, at_end, &spans, making))
    return false;
  char *bytes = buffer->bytes.get();
  if (making->block != nullptr && !making->keeps_chunks && spans.lines > 0 &&
      spans.size > block_size)
    look_at_a_block(bytes, &spans, waiting);
  if (spans.lines > 0 && !add_lines(making, bytes, spans.lines)) return false;
  waiting->kept = spans.text - spans.lines;
  waiting->held = spans.size - spans.whole;
  std::memmove(bytes, bytes + spans.lines, waiting->kept);
  if (spans.whole != waiting->kept)
    std::memmove(bytes + waiting->kept, bytes + spans.whole,
                 waiting->held + waiting->ahead);
  return true;
}

// The bytes after what waits, read already, taken as a read would take
// them: a block at a time, until the line waiting at the start is long.
std::size_t take_ahead(Waiting *waiting) {
  std::size_t got = waiting->long_start() < long_line
                        ? std::min(waiting->ahead, block_size)
                        : waiting->ahead;
  waiting->ahead -= got;
  return got;
}

// Makes the part's lines into the share, a read at a time.
void make_part(const ByteSource &source, const Part &part,
               std::uint64_t longest, std::uint64_t limit, unsigned threads,
               Making *making) {
  // Room for the longest line counted and a block after it, at once: a
  // buffer grown by doubling would copy a long line again and again.
  Buffer buffer = buffer_of(static_cast<std::size_t>(
      std::min<std::uint64_t>(longest, limit) + block_size));
  Waiting waiting;
  for (std::uint64_t at = part.from;;) {
    const bool from_ahead = waiting.ahead > 0;
    ssize_t got = from_ahead ? static_cast<ssize_t>(take_ahead(&waiting))
                             : read_more(source, part, at, waiting, threads,
                                         &buffer, making);
    if (got < 0) {
      making->error = read_error();
      return;
    }
    if (!from_ahead) at += static_cast<std::uint64_t>(got);
    making->bytes = at - part.from;
    if (making->bytes > limit ||
        !take_lines(static_cast<std::size_t>(got), got == 0, &buffer, &waiting,
                    making)) {
      making->changed = true;
      return;
    }
    if (got == 0) return;
  }
}

}  // namespace

void make_share(const ByteSource &source, const Part &part, const Count &count,
                unsigned threads, Making *making) {
  making->room = count.lines;
  // More bytes than were counted is a change too.
  make_part(source, part, count.longest, count.bytes, threads, making);
  if (making->changed || making->error != 0) return;
  bool lines_as_counted = making->keeps_chunks ? making->made <= count.lines
                                               : making->made == count.lines;
  if (!lines_as_counted || making->bytes != count.bytes) making->changed = true;
}

void make_in_one_pass(const ByteSource &source, std::uint64_t size,
                      std::uint64_t limit, LineBlock *block, Making *making) {
  making->block = block;
  making->slots = block->lines;
  making->room = block->records;
  making->finds_zeros = true;
  // Room for the whole source in the buffer: no line can be longer.
  make_part(source, Part{}, size, limit, 1, making);
}
