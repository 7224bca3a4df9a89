// Where the reading's bytes come from: a source's reads and stamp, and the
// file to edit as a source; see source.h and reading.h.
#include "reading/source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "reading/sizes.h"

namespace {

std::int64_t ns_of(const timespec &t) {
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The clock a file's times are kept by, to the tick.
std::int64_t coarse_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return ns_of(now);
}

// A change no later than the tick before now leaves a time that any later
// change moves on. A time further ahead than a few ticks is from another
// clock (a file server's, say), whose ticks this one cannot tell.
constexpr std::int64_t longest_wait_ns = 20'000'000;
constexpr timespec a_moment{0, 1'000'000};

bool settled_by(const FileStamp &stamp, std::int64_t now) {
  return stamp.changed_ns < now;
}

FileStamp stamp_of(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return FileStamp{};
  return FileStamp{.device = static_cast<std::uint64_t>(info.st_dev),
                   .inode = static_cast<std::uint64_t>(info.st_ino),
                   .size = static_cast<std::uint64_t>(info.st_size),
                   .modified_ns = ns_of(info.st_mtim),
                   .changed_ns = ns_of(info.st_ctim)};
}

ssize_t read_file_at(void *context, char *into, std::size_t size,
                     std::uint64_t offset) {
  return pread(*static_cast<int *>(context), into, size,
               static_cast<off_t>(offset));
}

FileStamp file_stamp(void *context) {
  return stamp_of(*static_cast<int *>(context));
}

// Opens without blocking (a named pipe would wait for a writer) and then
// looks at what was opened, not at the name, so nothing can be swapped in
// between. Gives -1 for anything but a regular file.
int open_regular_file(const char *name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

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

OpenedFile open_file(const char *name) {
  OpenedFile file{LoadFailure::none, open_regular_file(name), {}};
  if (file.fd < 0) {
    file.failure = LoadFailure::cannot_open;
    return file;
  }
  file.stamp = stamp_of(file.fd);
  if (file.stamp.size > max_text_size) {
    close_file(&file);
    file.failure = LoadFailure::too_large;
  }
  return file;
}

ByteSource file_source(OpenedFile *file, int stop_fd) {
  return ByteSource{.read_at = read_file_at,
                    .stamp = file_stamp,
                    .context = &file->fd,
                    .stop_fd = stop_fd};
}

void close_file(OpenedFile *file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}
