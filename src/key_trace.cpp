// The key trace; see key_trace.h.
#include "key_trace.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Writes key codes to standard error through a large buffer, unless that is the terminal standard
// output is on. open_key_trace chooses the stream, and a null one makes the later calls return at
// once. Writes stand between write_begins and write_ends on the caller's mark.
constexpr std::size_t trace_buffer_size = 64 * 1024;

// /dev/tty, device 5, 0: whichever terminal controls the process.
bool is_any_controlling_terminal(dev_t device) {
  return major(device) == 5 && minor(device) == 0;
}

// The terminal that controls this process, as /proc says: the seventh
// field of its stat, after the command's name in parentheses, in the
// kernel's encoding of a device number.
bool controlling_terminal(dev_t *device) {
  std::ifstream in("/proc/self/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  unsigned long encoded = 0;
  if (!(fields >> state >> parent >> group >> session >> encoded) ||
      encoded == 0)
    return false;
  *device = makedev((encoded >> 8) & 0xfff,
                    (encoded & 0xff) | ((encoded >> 12) & 0xfff00));
  return true;
}

// The terminal a descriptor reaches, whatever name it was opened by.
bool terminal_of(int fd, dev_t *device) {
  struct stat info {};
  if (isatty(fd) == 0 || fstat(fd, &info) != 0) return false;
  *device = info.st_rdev;
  return !is_any_controlling_terminal(*device) || controlling_terminal(device);
}

bool error_is_the_screen() {
  dev_t error = 0, screen = 0;
  return terminal_of(STDERR_FILENO, &error) &&
         terminal_of(STDOUT_FILENO, &screen) && error == screen;
}

}  // namespace

KeyTrace open_key_trace(WriteMark *mark) {
  if (error_is_the_screen()) return KeyTrace{nullptr, mark};
  std::setvbuf(stderr, nullptr, _IOFBF, trace_buffer_size);
  return KeyTrace{stderr, mark};
}

void trace_key(KeyTrace *trace, int key) {
  if (trace->stream == nullptr) return;
  // A full buffer is written out within the call.
  write_begins(trace->mark);
  std::fprintf(trace->stream, "%d\n", key);
  write_ends(trace->mark);
}

void flush_key_trace(KeyTrace *trace) {
  if (trace->stream == nullptr) return;
  write_begins(trace->mark);
  // ferror also catches a write that failed earlier, inside trace_key, which does not check its
  // result.
  bool failed = std::fflush(trace->stream) != 0 || std::ferror(trace->stream);
  write_ends(trace->mark);
  if (failed) trace->stream = nullptr;
}
