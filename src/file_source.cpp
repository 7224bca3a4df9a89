// The file to edit as a source of bytes; see file_source.h.
#include "file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::int64_t ns_of(const timespec &t) {
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

FileStamp stamp_now(const struct stat &info) {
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

FileStamp stamp_of(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return FileStamp{};
  return stamp_now(info);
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
