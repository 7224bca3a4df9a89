// Where a file's bytes come from; see byte_source.h.
#include "byte_source.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// The clock a file's times are kept by, to the tick.
std::int64_t coarse_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A change no later than the tick before now leaves a time that any later
// change moves on. A time further ahead than a few ticks is from another
// clock (a file server's, say), whose ticks this one cannot tell.
constexpr std::int64_t longest_wait_ns = 20'000'000;
constexpr timespec a_moment{0, 1'000'000};

bool settled_by(const FileStamp &stamp, std::int64_t now) {
  return stamp.changed_ns < now;
}

}  // namespace

Settled settled_stamp(const ByteSource &source) {
  FileStamp stamp = source.stamp(source.context);
  const std::int64_t first_look = coarse_now_ns();
  if (settled_by(stamp, first_look)) return {stamp, true};
  if (stamp.changed_ns - first_look > longest_wait_ns) return {stamp, false};
  // The file changed within the tick that is now: once the clock has moved
  // on, a change after this look would show.
  std::int64_t now = first_look;
  while (now <= stamp.changed_ns && now - first_look <= longest_wait_ns &&
         !must_stop(source)) {
    nanosleep(&a_moment, nullptr);
    now = coarse_now_ns();
  }
  stamp = source.stamp(source.context);
  return {stamp, settled_by(stamp, coarse_now_ns())};
}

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
