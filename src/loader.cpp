// Loading the file to edit; see loader.h.
#include "loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "scan.h"

namespace {

// The chunk size of line-by-line reading: a 1024-byte buffer less its zero.
constexpr std::size_t chunk_limit = 1023;
// A stream of unknown size starts with this much room, then doubles.
constexpr std::size_t first_room = 64 * 1024;
// Reads go straight into the text, this much at a time.
constexpr std::size_t read_step = 8 * 1024 * 1024;
// The text is split into lines this much at a time, and each part is
// given back once its lines are made, so the text and the lines do not
// take their full room together.
constexpr std::size_t split_step = 4 * 1024 * 1024;
// A seekable file is read twice through one buffer of this size, used
// again and again: once to count its lines, then to make them. Its bytes
// never take fresh memory of their own, which costs more on a large file
// than the second reading does.
constexpr std::size_t block_size = 1024 * 1024;
// Memory this big is asked to be backed by huge pages where the kernel
// offers them: far fewer page faults, and a faster exit.
constexpr std::size_t huge_page_size = 2 * 1024 * 1024;

Loaded failed(LoadFailure failure, int error = 0) {
  return Loaded{failure, error, nullptr, 0};
}

std::size_t page_size() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t round_up(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}

void prefer_huge_pages(void *start, std::size_t size) {
  if (size < huge_page_size) return;
  // madvise takes whole pages; a block from the allocator may not start on
  // one. Where huge pages are not offered this is a no-op.
  std::size_t page = page_size();
  auto first = round_up(reinterpret_cast<std::uintptr_t>(start), page);
  auto last = (reinterpret_cast<std::uintptr_t>(start) + size) / page * page;
  if (last > first)
    madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

// The file's bytes, in memory of their own rather than the heap's, so that
// what has been split into lines can be given back to the system at once.
struct RawText {
  char *bytes = nullptr;
  std::size_t len = 0;
  std::size_t room = 0;      // bytes mapped
  std::size_t released = 0;  // bytes at the start already given back
};

RawText map_text(std::size_t room) {
  RawText text;
  text.room = round_up(std::max<std::size_t>(room, 1), page_size());
  void *bytes = mmap(nullptr, text.room, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  text.bytes = static_cast<char *>(bytes);
  prefer_huge_pages(text.bytes, text.room);
  return text;
}

void grow_text(RawText *text) {
  std::size_t room =
      round_up(std::max(text->room * 2, first_room), page_size());
  void *bytes = mremap(text->bytes, text->room, room, MREMAP_MAYMOVE);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  text->bytes = static_cast<char *>(bytes);
  text->room = room;
  prefer_huge_pages(text->bytes, text->room);
}

// Gives back the whole pages of the text before `end`.
void release_before(RawText *text, std::size_t end) {
  std::size_t upto = end / page_size() * page_size();
  if (upto <= text->released) return;
  munmap(text->bytes + text->released, upto - text->released);
  text->released = upto;
}

void release_all(RawText *text) {
  if (text->bytes != nullptr && text->room > text->released)
    munmap(text->bytes + text->released, text->room - text->released);
  *text = RawText{};
}

enum class ReadResult { whole, failed, too_large };

// Reads the stream to its end; errno tells why a read failed.
ReadResult read_all(std::FILE *stream, RawText *text) {
  while (true) {
    std::size_t limit = std::min<std::size_t>(text->room, max_text_size);
    if (text->len == limit) {
      // As long as expected, or as the limit allows: the file may have
      // grown, and only reading on tells.
      int next = std::fgetc(stream);
      if (next == EOF) break;
      if (limit == max_text_size) return ReadResult::too_large;
      grow_text(text);
      text->bytes[text->len++] = static_cast<char>(next);
      continue;
    }
    std::size_t want = std::min(limit - text->len, read_step);
    errno = 0;
    std::size_t got = std::fread(text->bytes + text->len, 1, want, stream);
    text->len += got;
    if (got < want) break;
  }
  return std::ferror(stream) ? ReadResult::failed : ReadResult::whole;
}

// Splits the text at newlines into exact-size lines, giving the text back
// part by part as its lines are made.
Loaded split_into_lines(RawText *text) {
  std::uint64_t count = count_runs(text->bytes, text->len, '\n');
  std::size_t bytes = sizeof(DynStr) * std::max<std::size_t>(count, 1);
  auto *lines = static_cast<DynStr *>(checked_realloc(nullptr, bytes));
  prefer_huge_pages(lines, bytes);
  std::uint32_t made = 0;
  for (std::size_t at = 0; at < text->len;) {
    std::size_t end = std::min(text->len, at + split_step);
    // Each part ends after a newline, so that no line is cut in two.
    const void *newline =
        std::memchr(text->bytes + end - 1, '\n', text->len - end + 1);
    end = newline != nullptr
              ? static_cast<std::size_t>(static_cast<const char *>(newline) -
                                         text->bytes) +
                    1
              : text->len;
    made += fill_pieces(text->bytes + at, end - at, '\n', lines + made);
    release_before(text, end);
    at = end;
  }
  release_all(text);
  return Loaded{LoadFailure::none, 0, lines, made};
}

// What a first reading of the file found.
struct Census {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  bool has_zero = false;
  bool failed = false;
};

// Counts the lines, a block at a time; a line that runs on from one block
// into the next is counted once.
Census take_census(std::FILE *stream, std::vector<char> *buffer) {
  Census census;
  bool after_newline = true;
  while (true) {
    std::size_t got = std::fread(buffer->data(), 1, buffer->size(), stream);
    if (got > 0) {
      const char *bytes = buffer->data();
      census.lines += count_runs(bytes, got, '\n');
      if (!after_newline && bytes[0] != '\n') census.lines -= 1;
      after_newline = bytes[got - 1] == '\n';
      census.has_zero =
          census.has_zero || std::memchr(bytes, '\0', got) != nullptr;
      census.bytes += got;
      if (census.bytes > max_text_size) break;
    }
    if (got < buffer->size()) break;
  }
  census.failed = std::ferror(stream) != 0;
  return census;
}

// The line array, made for the lines counted; it grows should the file
// have gained lines since it was counted.
struct LineArray {
  DynStr *lines = nullptr;
  std::uint64_t room = 0;
  std::uint32_t count = 0;
};

void make_room(LineArray *array, std::uint64_t room) {
  std::size_t bytes = sizeof(DynStr) * std::max<std::uint64_t>(room, 1);
  array->lines = static_cast<DynStr *>(checked_realloc(array->lines, bytes));
  array->room = room;
}

void release_lines(LineArray *array) {
  for (std::uint32_t i = 0; i < array->count; ++i)
    str_dealloc(&array->lines[i]);
  std::free(array->lines);
  *array = LineArray{};
}

// Makes the lines of bytes[0, size), every one of which ends there.
void add_lines(LineArray *array, const char *bytes, std::size_t size) {
  // A block holds at most one line for every two bytes, and counting them
  // is only worth it when the room might not do.
  if (array->count + (size + 1) / 2 > array->room) {
    std::uint64_t needed = array->count + count_runs(bytes, size, '\n');
    if (needed > array->room) make_room(array, needed);
  }
  array->count += fill_pieces(bytes, size, '\n', array->lines + array->count);
}

// The second reading: the lines, made a block at a time. What does not
// end in the block, the start of a line that goes on, is kept for the
// next; the buffer grows for a line longer than itself.
Loaded read_lines(std::FILE *stream, std::uint64_t expected,
                  std::vector<char> *buffer) {
  LineArray array;
  make_room(&array, expected);
  prefer_huge_pages(array.lines, sizeof(DynStr) * array.room);
  std::size_t held = 0;
  std::uint64_t total = 0;
  while (true) {
    if (held == buffer->size()) buffer->resize(buffer->size() * 2);
    std::size_t want = buffer->size() - held;
    std::size_t got = std::fread(buffer->data() + held, 1, want, stream);
    total += got;
    if (std::ferror(stream) || total > max_text_size) {
      int error = errno != 0 ? errno : EIO;
      release_lines(&array);
      return total > max_text_size ? failed(LoadFailure::too_large)
                                   : failed(LoadFailure::read_error, error);
    }
    bool at_end = got < want;
    std::size_t size = held + got;
    std::size_t whole = size;
    if (!at_end) {
      const void *last = memrchr(buffer->data(), '\n', size);
      whole = last != nullptr
                  ? static_cast<std::size_t>(static_cast<const char *>(last) -
                                             buffer->data()) +
                        1
                  : 0;
    }
    if (whole > 0) add_lines(&array, buffer->data(), whole);
    held = size - whole;
    std::memmove(buffer->data(), buffer->data() + whole, held);
    if (at_end) break;
  }
  if (array.count != array.room) make_room(&array, array.count);
  return Loaded{LoadFailure::none, 0, array.lines, array.count};
}

// Reads the whole text into memory of its own, then splits it: for a
// stream that cannot be read twice, and for a text with zero bytes, whose
// chunk rule rewrites the text before it is split.
Loaded load_whole_text(std::FILE *stream, std::uint64_t size_hint) {
  RawText text = map_text(std::min<std::uint64_t>(size_hint, max_text_size));
  ReadResult read = read_all(stream, &text);
  if (read != ReadResult::whole) {
    int error = errno != 0 ? errno : EIO;
    release_all(&text);
    return read == ReadResult::too_large
               ? failed(LoadFailure::too_large)
               : failed(LoadFailure::read_error, error);
  }
  if (std::memchr(text.bytes, '\0', text.len) != nullptr)
    text.len = keep_chunks_up_to_zero(text.bytes, text.len);
  return split_into_lines(&text);
}

// Opens without blocking (a named pipe would wait for a writer) and then
// looks at what was opened, not at the name, so nothing can be swapped in
// between. Gives -1 for anything but a regular file.
int open_regular_file(const char *name, struct stat *info) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::size_t keep_chunks_up_to_zero(char *bytes, std::size_t size) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < size;) {
    std::size_t limit = std::min(size - at, chunk_limit);
    const void *newline = std::memchr(bytes + at, '\n', limit);
    std::size_t chunk =
        newline != nullptr
            ? static_cast<std::size_t>(static_cast<const char *>(newline) -
                                       (bytes + at)) +
                  1
            : limit;
    std::size_t keep = strnlen(bytes + at, chunk);
    std::memmove(bytes + kept, bytes + at, keep);
    kept += keep;
    at += chunk;
  }
  return kept;
}

// A file that changes while it loads gives what the second reading saw.
Loaded load_stream(std::FILE *stream, std::uint64_t size_hint) {
  errno = 0;
  if (std::fseek(stream, 0, SEEK_CUR) != 0)
    return load_whole_text(stream, size_hint);
  std::vector<char> buffer(block_size);
  Census census = take_census(stream, &buffer);
  if (census.failed)
    return failed(LoadFailure::read_error, errno != 0 ? errno : EIO);
  if (census.bytes > max_text_size) return failed(LoadFailure::too_large);
  errno = 0;
  if (std::fseek(stream, 0, SEEK_SET) != 0)
    return failed(LoadFailure::read_error, errno != 0 ? errno : EIO);
  if (census.has_zero) return load_whole_text(stream, census.bytes);
  return read_lines(stream, census.lines, &buffer);
}

Loaded load_file(const char *name) {
  struct stat info {};
  int fd = open_regular_file(name, &info);
  if (fd < 0) return failed(LoadFailure::cannot_open);
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_text_size) {
    close(fd);
    return failed(LoadFailure::too_large);
  }
  std::FILE *stream = fdopen(fd, "r");
  if (stream == nullptr) {
    close(fd);
    return failed(LoadFailure::cannot_open);
  }
  Loaded loaded = load_stream(stream, size);
  std::fclose(stream);
  return loaded;
}
