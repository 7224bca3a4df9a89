// Loading the file to edit; see loader.h.
#include "loader.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "line_reader.h"

namespace {

// Loading takes a thread for every this many bytes, up to a limit.
constexpr std::uint64_t bytes_per_thread = 1024 * 1024;
constexpr std::uint64_t max_threads = 8;

ssize_t read_file_at(void *context, char *into, std::size_t size,
                     std::uint64_t offset) {
  return pread(*static_cast<int *>(context), into, size,
               static_cast<off_t>(offset));
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The quota of the control group at the root of the process's view of
// them: a container's own, where the editor runs in one; 0 when none is
// set. Which group below it the process is in only /proc could say.
unsigned quota_processors() {
  return processors_in_cpu_max(file_text("/sys/fs/cgroup/cpu.max"));
}

}  // namespace

unsigned processors_in_cpu_max(const std::string &cpu_max) {
  std::istringstream in(cpu_max);
  std::string quota;
  unsigned long long period = 0;
  if (!(in >> quota >> period) || period == 0 || quota == "max") return 0;
  char *end = nullptr;
  unsigned long long allowed = std::strtoull(quota.c_str(), &end, 10);
  if (end == quota.c_str() || *end != '\0' || allowed == 0) return 0;
  // Part of a processor's time still takes a whole one to run on.
  return static_cast<unsigned>((allowed + period - 1) / period);
}

unsigned capped_by_quota(unsigned processors, unsigned quota) {
  return quota > 0 ? std::min(processors, quota) : processors;
}

unsigned usable_processors() {
  unsigned usable = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    usable = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return capped_by_quota(usable, quota_processors());
}

unsigned loading_threads(std::uint64_t size) {
  std::uint64_t wanted = std::max<std::uint64_t>(1, size / bytes_per_thread);
  // A small file is read on one thread whatever the machine.
  if (wanted == 1) return 1;
  return static_cast<unsigned>(
      std::min<std::uint64_t>({wanted, usable_processors(), max_threads}));
}

namespace {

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

ByteSource file_source(OpenedFile *file) {
  return ByteSource{read_file_at, &file->fd, file->stop_fd};
}

OpenedFile open_file(const char *name, int stop_fd) {
  struct stat info {};
  OpenedFile file{LoadFailure::none, open_regular_file(name, &info), 0,
                  stop_fd};
  if (file.fd < 0) {
    file.failure = LoadFailure::cannot_open;
    return file;
  }
  file.size = static_cast<std::uint64_t>(info.st_size);
  if (file.size > max_text_size) {
    close_file(&file);
    file.failure = LoadFailure::too_large;
  }
  return file;
}

bool has_first_lines(const OpenedFile *file) {
  return file->size > first_lines_size;
}

Loaded load_first_lines(OpenedFile *file) {
  return first_lines_of(file_source(file), first_lines_size);
}

Loaded load_lines(OpenedFile *file) {
  return read_lines(file_source(file), file->size, loading_threads(file->size),
                    max_text_size);
}

void close_file(OpenedFile *file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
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
      if (signal && error == ECANCELED) return ended_by(*signal);
      return {.ending = Ending::read_error, .detail = std::strerror(error)};
  }
  return {};
}
