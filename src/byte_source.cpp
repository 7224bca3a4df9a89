// Where a file's bytes come from; see byte_source.h.
#include "byte_source.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

bool must_stop(const ByteSource &source) {
  if (source.stop.stop_requested()) return true;
  if (source.stop_fd < 0) return false;
  pollfd stop{source.stop_fd, POLLIN, 0};
  return poll(&stop, 1, 0) > 0;
}

ssize_t read_from(const ByteSource &source, char *into, std::size_t size,
                  std::uint64_t offset) {
  if (must_stop(source)) {
    errno = ECANCELED;
    return -1;
  }
  size = std::min(size, most_per_read);
  while (true) {
    ssize_t got = source.read_at(source.context, into, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int read_error() { return errno != 0 ? errno : EIO; }
