// Loading the file to edit; see loader.h.
#include "loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The chunk size of line-by-line reading: a 1024-byte buffer less its zero.
constexpr std::size_t chunk_limit = 1023;
// A stream of unknown size starts with this much room, then doubles.
constexpr std::size_t first_room = 64 * 1024;
// Reads go straight into the text, this much at a time.
constexpr std::size_t read_step = 8 * 1024 * 1024;

Loaded failed(LoadFailure failure, int error = 0) {
  return Loaded{failure, error, DynStr{0, 0, nullptr}};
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

// Room for at least one more byte. Gives false when the text would pass
// the size limit.
bool make_room(char **bytes, std::size_t *room, std::size_t len) {
  if (len < *room) return true;
  if (*room >= max_text_size) return false;
  std::size_t grown = std::max(*room * 2, first_room);
  *room = std::min<std::size_t>(grown, max_text_size);
  *bytes = static_cast<char *>(checked_realloc(*bytes, *room + 1));
  return true;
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

Loaded load_stream(std::FILE *stream, std::uint64_t size_hint) {
  std::size_t room = std::min<std::uint64_t>(size_hint, max_text_size);
  // Not zero-filled: every byte up to the length is read into.
  auto *bytes = static_cast<char *>(checked_realloc(nullptr, room + 1));
  std::size_t len = 0;
  while (true) {
    // A file that was as long as expected must still be read to its end:
    // it may have grown.
    if (len == room) {
      int next = std::fgetc(stream);
      if (next == EOF) break;
      if (!make_room(&bytes, &room, len)) {
        std::free(bytes);
        return failed(LoadFailure::too_large);
      }
      bytes[len++] = static_cast<char>(next);
      continue;
    }
    std::size_t want = std::min(room - len, read_step);
    errno = 0;
    std::size_t got = std::fread(bytes + len, 1, want, stream);
    len += got;
    if (got < want) break;
  }
  if (std::ferror(stream)) {
    int error = errno != 0 ? errno : EIO;
    std::free(bytes);
    return failed(LoadFailure::read_error, error);
  }
  if (std::memchr(bytes, '\0', len) != nullptr)
    len = keep_chunks_up_to_zero(bytes, len);
  // Exact size, as every loaded text is.
  if (len < room) bytes = static_cast<char *>(checked_realloc(bytes, len + 1));
  bytes[len] = '\0';
  auto size = static_cast<std::uint32_t>(len);
  return Loaded{LoadFailure::none, 0, DynStr{size, size, bytes}};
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
