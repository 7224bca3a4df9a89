// Reading a file's lines in parts; see line_reader.h.
#include "line_reader.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "memory.h"
#include "scan.h"

namespace {

// Each thread reads through a buffer this big, used again and again.
constexpr std::size_t block_size = 256 * 1024;
// Where a part begins is looked for through a smaller one.
constexpr std::size_t search_size = 64 * 1024;
// A line at least this long, whole at the start of the buffer it was
// read into, is kept in that buffer: a long line is read once, into the
// block that holds it, and takes no fresh memory twice.
constexpr std::size_t long_line = block_size;
// The chunk size of line-by-line reading: a 1024-byte buffer less its zero.
constexpr std::size_t chunk_limit = 1023;
constexpr std::uint64_t to_the_end = std::numeric_limits<std::uint64_t>::max();

// Why the last read failed; a source that set no errno is taken to have
// had an I/O error.
int read_error() { return errno != 0 ? errno : EIO; }

// A read buffer on the C heap, where memory that cannot be had comes back
// as std::bad_alloc: mimalloc's `new` ends the program instead.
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

// Bytes [from, to) of the source; the last part runs to the end, whatever
// the size has become. Each part starts just after a newline (or at the
// start), so no line spans two parts.
struct Part {
  std::uint64_t from = 0;
  std::uint64_t to = to_the_end;
  // What counting found.
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  // The longest run of bytes without a newline that spans a block: lines
  // within one block are shorter than the block anyway.
  std::uint64_t longest_line = 0;
  bool has_zero = false;
  int error = 0;
  // What making the lines did: where they went, and how many.
  DynStr *slots = nullptr;
  std::uint32_t made = 0;
  bool changed = false;  // the bytes were not those counted
  bool out_of_memory = false;
  unsigned buffers_grown = 0;  // how often the making buffer had to grow
  unsigned kept_in_place = 0;  // long lines kept in the buffer they came in
  // How many stretches counting takes side by side, and where the source
  // was expected to end within the part.
  unsigned count_shares = 1;
  std::uint64_t expected_to = 0;
  // Under the chunk rule the text the rule leaves of the part may begin or
  // end inside a line that runs on from the part before or into the next.
  bool keeps_chunks = false;
  bool has_text = false;  // the rule left some of the part's bytes
  bool begins_inside = false;
  bool ends_inside = false;
};

// Runs work(k) for every k below `count`, on threads of its own but for
// k = 0, which the caller's thread takes. Where no thread can be had (or
// no more than `startable`), the caller does the rest too.
template <typename Work>
void on_each(std::size_t count, unsigned startable, Work work) {
  if (count == 0) return;
  // Memory that cannot be had is thrown on the caller's thread, once every
  // thread is done.
  std::atomic<bool> out_of_memory = false;
  auto guarded = [&work, &out_of_memory](std::size_t k) {
    try {
      work(k);
    } catch (const std::bad_alloc &) {
      out_of_memory = true;
    }
  };
  // Room for every thread first: a vector that cannot grow must not
  // strand a thread that is already running.
  std::vector<std::thread> helpers;
  helpers.reserve(count);
  std::size_t k = 1;
  for (; k < count && k - 1 < startable; ++k) {
    try {
      helpers.emplace_back(guarded, k);
    } catch (const std::exception &) {
      break;  // no thread to be had: the caller does the rest
    }
  }
  guarded(0);
  for (; k < count; ++k) guarded(k);
  for (std::thread &helper : helpers) helper.join();
  if (out_of_memory) throw std::bad_alloc();
}

// Where the part that should begin at `offset` begins: just after the
// first newline from offset - 1 on, where one stands before `until`
// (found), or where the source ends (at_the_end).
struct PartStart {
  std::uint64_t at;
  bool found;
  bool at_the_end;
  int error = 0;
};

PartStart part_start(ByteSource source, std::uint64_t offset,
                     std::uint64_t until) {
  if (offset == 0) return {0, true, false};
  Buffer buffer = buffer_of(search_size);
  for (std::uint64_t at = offset - 1; at < until;) {
    std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size, until - at));
    ssize_t got = read_from(source, buffer.bytes.get(), want, at);
    if (got <= 0) return {at, false, true, got < 0 ? read_error() : 0};
    if (std::size_t after = after_first_newline(buffer.bytes.get(),
                                                static_cast<std::size_t>(got)))
      return {at + after, true, false};
    at += static_cast<std::uint64_t>(got);
  }
  return {until, false, false};
}

// Cuts [0, size) into `count` parts of about equal size at newlines. A
// part may come out empty, when one line spans where several would begin.
// Each part's start is looked for side by side, and only up to where the
// next part's search begins: a part with no newline there starts where
// the next does, so no byte is searched twice, however long the lines.
std::vector<Part> cut_into_parts(ByteSource source, std::uint64_t size,
                                 unsigned count, int *error) {
  std::vector<Part> parts(std::max(count, 1u));
  const std::size_t n = parts.size();
  auto offset = [&](std::size_t k) { return size / n * k; };
  std::vector<PartStart> starts(n, PartStart{0, true, false});
  on_each(n - 1, source.startable_threads, [&](std::size_t k) {
    std::uint64_t until = k + 2 < n ? offset(k + 2) - 1 : to_the_end;
    starts[k + 1] = part_start(source, offset(k + 1), until);
  });
  for (const PartStart &start : starts)
    if (start.error != 0 && *error == 0) *error = start.error;
  for (std::size_t k = n - 1; k >= 1; --k)
    if (!starts[k].found && !starts[k].at_the_end) starts[k] = starts[k + 1];
  // Past the last newline, every part left starts at the end.
  bool at_the_end = false;
  for (std::size_t k = 1; k < n; ++k) {
    std::uint64_t start = parts[k - 1].from;
    if (!at_the_end) start = std::max(start, starts[k].at);
    at_the_end = at_the_end || starts[k].at_the_end;
    parts[k - 1].to = start;
    parts[k].from = start;
  }
  return parts;
}

// Runs `work` on every part, side by side. Memory that cannot be had is
// marked on the part, to be reported once every thread is done.
template <typename Work>
void on_every_part(std::vector<Part> *parts, unsigned startable, Work work_on) {
  on_each(parts->size(), startable, [parts, work_on](std::size_t k) {
    Part *part = &(*parts)[k];
    try {
      work_on(part);
    } catch (const std::bad_alloc &) {
      part->out_of_memory = true;
    }
  });
}

// The smallest share of a long read that a thread of its own takes.
constexpr std::size_t least_share = 4 * 1024 * 1024;

// Share k of `count` about equal shares of [0, length): where it begins
// and ends, the last taking what division leaves.
struct Share {
  std::uint64_t from, to;
};

Share share_of(std::uint64_t length, std::size_t count, std::size_t k) {
  return {length / count * k,
          k + 1 == count ? length : length / count * (k + 1)};
}

// A part that a long line made longer than others counts in stretches, as
// many as the parts it would have been, so that the threads at work stay
// about as many as the parts.
void share_the_counting(std::vector<Part> *parts, std::uint64_t size,
                        unsigned threads) {
  const std::uint64_t fair = std::max<std::uint64_t>(size / parts->size(), 1);
  for (Part &part : *parts) {
    part.expected_to = std::clamp(size, part.from, part.to);
    std::uint64_t length = part.expected_to - part.from;
    part.count_shares = static_cast<unsigned>(
        std::clamp<std::uint64_t>(std::min(length / fair, length / least_share),
                                  1, std::max(threads, 1u)));
  }
}

// Reads up to `size` bytes at `offset` into `into` on up to `threads`
// threads, each a share of its own, so that the page faults of a long
// line's fresh memory are taken side by side. Gives how many bytes came in
// a row from the start (0 at the end), or -1 with errno set.
ssize_t read_side_by_side(ByteSource source, char *into, std::size_t size,
                          std::uint64_t offset, unsigned threads) {
  std::size_t count =
      std::clamp<std::size_t>(size / least_share, 1, std::max(threads, 1u));
  if (count == 1) return read_from(source, into, size, offset);
  struct Read {
    std::size_t from, size, got = 0;
    int error = 0;
  };
  std::vector<Read> shares;
  for (std::size_t k = 0; k < count; ++k) {
    Share share = share_of(size, count, k);
    shares.push_back({static_cast<std::size_t>(share.from),
                      static_cast<std::size_t>(share.to - share.from)});
  }
  on_each(count, source.startable_threads, [&](std::size_t k) {
    Read &share = shares[k];
    while (share.got < share.size) {
      ssize_t n =
          read_from(source, into + share.from + share.got,
                    share.size - share.got, offset + share.from + share.got);
      if (n < 0) share.error = read_error();
      if (n <= 0) return;
      share.got += static_cast<std::size_t>(n);
    }
  });
  // Bytes after a share that came short are read again, after it.
  std::size_t got = 0;
  for (const Read &share : shares) {
    if (share.error != 0 && got == share.from) {
      errno = share.error;
      return got > 0 ? static_cast<ssize_t>(got) : -1;
    }
    got = share.from + share.got;
    if (share.got < share.size) break;
  }
  return static_cast<ssize_t>(got);
}

// What counting a stretch of the source found: enough to join it to the
// stretch after it.
struct Count {
  std::uint64_t lines = 0;  // runs of bytes without a newline
  std::uint64_t bytes = 0;
  // The longest run that spans a block: lines within one block are
  // shorter than the block anyway.
  std::uint64_t longest = 0;
  std::uint64_t head = 0;  // bytes before the first newline; all, if none
  std::uint64_t tail = 0;  // bytes after the last newline; all, if none
  bool has_newline = false;
  bool has_zero = false;
  int error = 0;
};

// Follows a block into the count: its lines, a run that goes on from the
// block before counted once, and the runs that span blocks.
void count_block(const char *bytes, std::size_t size, Count *count) {
  count->lines += count_runs(bytes, size, '\n');
  if (count->tail > 0 && bytes[0] != '\n') count->lines -= 1;
  const void *first = std::memchr(bytes, '\n', size);
  if (first == nullptr) {
    if (!count->has_newline) count->head += size;
    count->tail += size;
    count->longest = std::max(count->longest, count->tail);
  } else {
    auto before =
        static_cast<std::size_t>(static_cast<const char *>(first) - bytes);
    if (!count->has_newline) count->head += before;
    count->longest = std::max(count->longest, count->tail + before);
    count->tail = size - after_last_newline(bytes, size);
    count->has_newline = true;
  }
  count->has_zero =
      count->has_zero || std::memchr(bytes, '\0', size) != nullptr;
  count->bytes += size;
}

// Counts [from, to) a block at a time. Stops once it holds more than
// `limit` bytes, whatever size the source said it had.
Count count_stretch(ByteSource source, std::uint64_t from, std::uint64_t to,
                    std::uint64_t limit) {
  Count count;
  Buffer buffer = buffer_of(block_size);
  for (std::uint64_t at = from; at < to && count.bytes <= limit;) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size, to - at));
    ssize_t got = read_from(source, buffer.bytes.get(), want, at);
    if (got < 0) {
      count.error = read_error();
      break;
    }
    if (got == 0) break;
    count_block(buffer.bytes.get(), static_cast<std::size_t>(got), &count);
    at += static_cast<std::uint64_t>(got);
  }
  return count;
}

// The count of a stretch followed by the next.
Count joined(const Count &a, const Count &b) {
  Count c;
  c.lines = a.lines + b.lines - (a.tail > 0 && b.head > 0 ? 1 : 0);
  c.bytes = a.bytes + b.bytes;
  c.longest = std::max({a.longest, b.longest, a.tail + b.head});
  c.head = a.has_newline ? a.head : a.bytes + b.head;
  c.tail = b.has_newline ? b.tail : a.tail + b.bytes;
  c.has_newline = a.has_newline || b.has_newline;
  c.has_zero = a.has_zero || b.has_zero;
  c.error = a.error != 0 ? a.error : b.error;
  return c;
}

// Counts the part's lines and looks for zero bytes. A part that one long
// line made larger than its share of the source is counted in as many
// stretches side by side, joined after.
void count_part(ByteSource source, Part *part, std::uint64_t limit) {
  const std::size_t n = part->count_shares;
  std::vector<Count> counts(n);
  const std::uint64_t length = part->expected_to - part->from;
  on_each(n, source.startable_threads, [&](std::size_t k) {
    Share share = share_of(length, n, k);
    // The last stretch goes on to the part's end, wherever that is.
    std::uint64_t to = k + 1 == n ? part->to : part->from + share.to;
    counts[k] = count_stretch(source, part->from + share.from, to, limit);
  });
  Count all = counts[0];
  for (std::size_t k = 1; k < n && all.error == 0; ++k)
    all = joined(all, counts[k]);
  part->lines = all.lines;
  part->bytes = all.bytes;
  part->longest_line = all.longest;
  part->has_zero = all.has_zero;
  part->error = all.error;
}

// Lines made into a block of records: the block's own, which may grow, or
// a part's share of the array, which may not.
struct LineSink {
  DynStr *lines = nullptr;
  std::uint64_t room = 0;
  std::uint32_t count = 0;
  bool may_grow = false;
};

void room_for_lines(LineSink *sink, std::uint64_t room) {
  std::size_t bytes = sizeof(DynStr) * std::max<std::uint64_t>(room, 1);
  sink->lines = static_cast<DynStr *>(checked_realloc(sink->lines, bytes));
  sink->room = room;
}

// Gives back a block of the sink's own, with its lines.
void release_sink(LineSink *sink) {
  str_dealloc_each(sink->lines, sink->count);
  std::free(sink->lines);
  *sink = LineSink{};
}

// Makes the lines of bytes[0, size), every one of which ends there. Gives
// false when they do not fit and the sink may not grow.
bool add_lines(LineSink *sink, const char *bytes, std::size_t size) {
  // A block holds at most one line for every two bytes; counting them is
  // only worth it when the room might not do.
  if (sink->count + (size + 1) / 2 > sink->room) {
    std::uint64_t needed = sink->count + count_runs(bytes, size, '\n');
    if (needed > sink->room) {
      if (!sink->may_grow) return false;
      room_for_lines(sink, needed);
    }
  }
  sink->count += fill_pieces(bytes, size, '\n', sink->lines + sink->count);
  return true;
}

// Puts one line made elsewhere after the sink's lines. Gives false when it
// does not fit and the sink may not grow.
bool add_line(LineSink *sink, DynStr line) {
  if (sink->count == sink->room) {
    if (!sink->may_grow) return false;
    room_for_lines(sink, sink->room + 1);
  }
  sink->lines[sink->count++] = line;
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

// Where the bytes in the making buffer stand: all that were read, up to
// the last whole line, what the chunk rule leaves of those, and the lines
// to make of them.
struct Spans {
  std::size_t size, whole, text, lines;
};

// Keeps the long lines at the buffer's start where they are, each in its
// own block: the first after a read of all the room, whose first `known`
// bytes hold no newline, and any that came with it, which the bytes after
// a kept line, moved to a fresh buffer's start, begin with. At the end,
// the last line may end without its newline. Gives false when the sink is
// full.
bool keep_long_lines(Buffer *buffer, std::size_t known, bool at_end,
                     Spans *spans, LineSink *sink, Part *part) {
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
    ++part->kept_in_place;
    if (!add_line(sink, line)) {
      str_dealloc(&line);
      return false;
    }
  }
  return true;
}

// Makes the part's lines into the sink, a block at a time. The start of a
// line that goes on past the block is kept for the next; the buffer grows
// for a line longer than itself. `limit` caps the bytes read; the rest of
// a long line is read on up to `threads` threads. The part
// keeps count of the lines made, which are its to release should it fail.
// Under the chunk rule, each block's whole lines are rewritten by it in
// place, and what the rule leaves after their last newline (a line whose
// newline it took) waits at the buffer's start for the text after it.
void make_part(ByteSource source, Part *part, LineSink *sink,
               std::uint64_t limit, unsigned threads) {
  // Room for the longest line counted and a block after it, at once: a
  // buffer grown by doubling would copy a long line again and again.
  Buffer buffer = buffer_of(static_cast<std::size_t>(
      std::min<std::uint64_t>(part->longest_line, limit) + block_size));
  std::size_t kept = 0;  // rewritten bytes waiting for a newline
  std::size_t held = 0;  // read bytes after them, not yet a whole line
  std::uint64_t at = part->from;
  while (true) {
    if (kept + held == buffer.size) {
      grow(&buffer, buffer.size * 2);
      ++part->buffers_grown;
    }
    char *bytes = buffer.bytes.get();
    std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size - kept - held, part->to - at));
    // A block at a time, until the line waiting at the buffer's start is
    // long; then all the room there is, so that it comes whole there.
    const std::size_t long_start = kept == 0 ? held : 0;
    if (long_start < long_line) want = std::min(want, block_size);
    ssize_t got = want > 0 ? read_side_by_side(source, bytes + kept + held,
                                               want, at, threads)
                           : 0;
    if (got < 0) {
      part->error = read_error();
      return;
    }
    at += static_cast<std::uint64_t>(got);
    if (at - part->from > limit) {
      part->changed = true;
      return;
    }
    bool at_end = got == 0;
    std::size_t size = kept + held + static_cast<std::size_t>(got);
    std::size_t whole =
        at_end ? size : kept + after_last_newline(bytes + kept, size - kept);
    std::size_t text = whole;
    if (part->keeps_chunks) {
      text = kept + keep_chunks_up_to_zero(bytes + kept, whole - kept);
      if (!part->has_text && text > 0) {
        part->begins_inside = bytes[0] != '\n';
        part->has_text = true;
      }
      if (at_end) part->ends_inside = text > 0 && bytes[text - 1] != '\n';
    }
    Spans spans{size, whole, text,
                at_end ? text : after_last_newline(bytes, text)};
    bool fit = part->keeps_chunks ||
               keep_long_lines(&buffer, long_start, at_end, &spans, sink, part);
    bytes = buffer.bytes.get();
    fit = fit && (spans.lines == 0 || add_lines(sink, bytes, spans.lines));
    part->made = sink->count;
    if (!fit) {
      part->changed = true;
      return;
    }
    // What waits: the rule's leftover, then the unread line's start, which
    // may stand where it is already, as a long line's start grows.
    kept = spans.text - spans.lines;
    held = spans.size - spans.whole;
    std::memmove(bytes, bytes + spans.lines, kept);
    if (spans.whole != kept)
      std::memmove(bytes + kept, bytes + spans.whole, held);
    if (at_end) break;
  }
  part->bytes = at - part->from;
}

// A part's lines into its share of the array, which counting sized: any
// other number of lines, or of bytes, means the file changed meanwhile.
// The chunk rule can only take lines away (a newline it takes joins two),
// so under it the share may be left part empty.
void make_share(ByteSource source, Part *part, unsigned threads) {
  LineSink sink{part->slots, part->lines, 0, false};
  std::uint64_t counted = part->bytes;
  make_part(source, part, &sink, counted, threads);
  bool lines_as_counted = part->keeps_chunks ? sink.count <= part->lines
                                             : sink.count == part->lines;
  if (!lines_as_counted || part->bytes != counted) part->changed = true;
}

// Under the chunk rule: moves each part's lines down to close the gaps
// their shares left, and joins a line that one part's text ends inside to
// the one the next part's text begins inside. Gives the count of lines.
std::uint32_t close_up_shares(std::vector<Part> *parts, DynStr *array) {
  std::uint32_t count = 0;
  bool last_runs_on = false;
  for (Part &part : *parts) {
    if (!part.has_text) continue;
    DynStr *lines = part.slots;
    std::uint32_t made = part.made;
    if (last_runs_on && part.begins_inside && made > 0) {
      str_append(&array[count - 1], &lines[0]);
      str_dealloc(&lines[0]);
      ++lines;
      --made;
    }
    std::memmove(array + count, lines, sizeof(DynStr) * made);
    count += made;
    last_runs_on = part.ends_inside;
  }
  return count;
}

// The whole source on this thread, into a block that grows as it must:
// for a source that changed while its parts were read. Zero bytes may
// have come or gone, so the chunk rule is kept: on a text without them
// it changes nothing.
Loaded read_in_one_part(ByteSource source, std::uint64_t expected,
                        std::uint64_t limit) {
  LineSink sink{nullptr, 0, 0, true};
  room_for_lines(&sink, expected);
  Part whole;
  whole.keeps_chunks = true;
  try {
    make_part(source, &whole, &sink, limit, 1);
  } catch (const std::bad_alloc &) {
    release_sink(&sink);
    throw;
  }
  if (whole.error != 0 || whole.changed) {
    release_sink(&sink);
    return whole.error != 0 ? no_lines(LoadFailure::read_error, whole.error)
                            : no_lines(LoadFailure::too_large, 0);
  }
  if (sink.count != sink.room) room_for_lines(&sink, sink.count);
  return Loaded{LoadFailure::none, 0,     sink.lines,
                sink.count,        false, LoadProbe{.readings = 3}};
}

void release_parts(std::vector<Part> *parts, DynStr *lines) {
  for (Part &part : *parts) str_dealloc_each(part.slots, part.made);
  std::free(lines);
}

}  // namespace

Loaded no_lines(LoadFailure why, int error) {
  return Loaded{why, error, nullptr, 0};
}

ssize_t read_from(ByteSource source, char *into, std::size_t size,
                  std::uint64_t offset) {
  if (source.stop_fd >= 0) {
    pollfd stop{source.stop_fd, POLLIN, 0};
    if (poll(&stop, 1, 0) > 0) {
      errno = ECANCELED;
      return -1;
    }
  }
  while (true) {
    ssize_t got = source.read_at(source.context, into, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

Loaded read_lines(ByteSource source, std::uint64_t size, unsigned threads,
                  std::uint64_t limit) {
  int error = 0;
  std::vector<Part> parts = cut_into_parts(source, size, threads, &error);
  if (error != 0) return no_lines(LoadFailure::read_error, error);
  share_the_counting(&parts, size, threads);
  on_every_part(&parts, source.startable_threads, [source, limit](Part *part) {
    count_part(source, part, limit);
  });
  std::uint64_t lines = 0, bytes = 0;
  for (const Part &part : parts)
    if (part.out_of_memory) throw std::bad_alloc();
  bool has_zero = false;
  for (const Part &part : parts) {
    if (part.error != 0) return no_lines(LoadFailure::read_error, part.error);
    has_zero = has_zero || part.has_zero;
    lines += part.lines;
    bytes += part.bytes;
  }
  // Too large is too large, zero bytes or not.
  if (bytes > limit) return no_lines(LoadFailure::too_large, 0);
  std::size_t array_bytes = sizeof(DynStr) * std::max<std::uint64_t>(lines, 1);
  auto *array = static_cast<DynStr *>(checked_realloc(nullptr, array_bytes));
  for (std::uint64_t offset = 0; Part & part : parts) {
    part.slots = array + offset;
    part.keeps_chunks = has_zero;
    offset += part.lines;
  }
  on_every_part(
      &parts, source.startable_threads,
      [source, threads](Part *part) { make_share(source, part, threads); });
  bool out_of_memory = false, changed = false;
  for (const Part &part : parts) {
    if (part.error != 0) error = part.error;
    out_of_memory = out_of_memory || part.out_of_memory;
    changed = changed || part.changed;
  }
  if (error != 0 || out_of_memory || changed) release_parts(&parts, array);
  if (out_of_memory) throw std::bad_alloc();
  if (error != 0) return no_lines(LoadFailure::read_error, error);
  if (changed) {
    Loaded again = read_in_one_part(source, lines, limit);
    again.zero_byte = has_zero;
    return again;
  }
  auto count = static_cast<std::uint32_t>(lines);
  if (has_zero) {
    count = close_up_shares(&parts, array);
    array = static_cast<DynStr *>(checked_realloc(
        array, sizeof(DynStr) * std::max<std::uint32_t>(count, 1)));
  }
  LoadProbe probe{.readings = 2};
  for (const Part &part : parts) {
    probe.buffers_grown += part.buffers_grown;
    probe.long_lines_in_place += part.kept_in_place;
  }
  return Loaded{LoadFailure::none, 0, array, count, has_zero, probe};
}

Loaded first_lines_of(ByteSource source, std::size_t size) {
  Buffer buffer = buffer_of(std::max<std::size_t>(size, 1));
  char *bytes = buffer.bytes.get();
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read_from(source, bytes + got, size - got, got);
    if (n < 0) return no_lines(LoadFailure::read_error, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  Loaded first = no_lines(LoadFailure::none, 0);
  first.zero_byte = std::memchr(bytes, '\0', got) != nullptr;
  // The chunk rule on the bytes read leaves what it leaves of the whole
  // file's first bytes: a chunk cut short by the end of them keeps their
  // bytes up to any zero, and the whole chunk only more.
  std::size_t text = first.zero_byte ? keep_chunks_up_to_zero(bytes, got) : got;
  std::size_t whole = after_last_newline(bytes, text);
  auto whole_lines = static_cast<std::uint32_t>(count_runs(bytes, whole, '\n'));
  first.last_is_partial = text > whole;
  first.count = whole_lines + (first.last_is_partial ? 1 : 0);
  if (first.count == 0) return first;
  first.lines = static_cast<DynStr *>(
      checked_realloc(nullptr, sizeof(DynStr) * first.count));
  fill_pieces(bytes, whole, '\n', first.lines);
  if (first.last_is_partial)
    first.lines[whole_lines] =
        str_from_slice(bytes + whole, static_cast<std::int32_t>(text - whole));
  return first;
}

std::size_t keep_chunks_up_to_zero(char *bytes, std::size_t size) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < size;) {
    std::size_t limit = std::min(size - at, chunk_limit);
    std::size_t chunk = after_first_newline(bytes + at, limit);
    if (chunk == 0) chunk = limit;
    std::size_t keep = strnlen(bytes + at, chunk);
    std::memmove(bytes + kept, bytes + at, keep);
    kept += keep;
    at += chunk;
  }
  return kept;
}
