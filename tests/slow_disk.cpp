// A slow disk under the file the end-to-end tests load, put in front of
// the editor's C library by LD_PRELOAD: reads of one file past an offset
// come a few kilobytes at a time, each after a pause, until a gate file
// appears; should the gate say "fail", they fail as a disk's would. So a
// test holds a load open as long as it needs, and every read still ends
// within a moment, as a real slow disk's does.
//
//   SLOW_DISK_FILE  the file whose reads are slowed
//   SLOW_DISK_FROM  the offset they are slowed from
//   SLOW_DISK_GATE  once this path exists, reads are slowed no more
// unistd.h is left out: it declares the functions defined here.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t slow_read_size = 4096;
constexpr timespec slow_read_pause{0, 50'000'000};

using Pread = ssize_t (*)(int, void *, std::size_t, off_t);

Pread real_pread() {
  static Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
  return real;
}

// Whether `fd` is the slowed file.
bool is_slowed(int fd) {
  const char *path = std::getenv("SLOW_DISK_FILE");
  struct stat slowed {
  }, opened{};
  return path != nullptr && stat(path, &slowed) == 0 &&
         fstat(fd, &opened) == 0 && slowed.st_dev == opened.st_dev &&
         slowed.st_ino == opened.st_ino;
}

enum class Gate { closed, open, failing };

Gate gate() {
  const char *path = std::getenv("SLOW_DISK_GATE");
  if (path == nullptr) return Gate::open;
  std::ifstream in(path);
  if (!in) return Gate::closed;
  std::string word;
  in >> word;
  return word == "fail" ? Gate::failing : Gate::open;
}

ssize_t slowed_pread(int fd, void *into, std::size_t size, off_t offset) {
  const char *from = std::getenv("SLOW_DISK_FROM");
  if (from == nullptr || !is_slowed(fd) ||
      offset + static_cast<off_t>(size) <= std::atoll(from))
    return real_pread()(fd, into, size, offset);
  switch (gate()) {
    case Gate::open:
      return real_pread()(fd, into, size, offset);
    case Gate::failing:
      errno = EIO;
      return -1;
    case Gate::closed:
      break;
  }
  nanosleep(&slow_read_pause, nullptr);
  return real_pread()(fd, into, std::min(size, slow_read_size), offset);
}

}  // namespace

extern "C" {
ssize_t pread64(int fd, void *into, std::size_t size, off_t offset) {
  return slowed_pread(fd, into, size, offset);
}
ssize_t pread(int fd, void *into, std::size_t size, off_t offset) {
  return slowed_pread(fd, into, size, offset);
}
}
