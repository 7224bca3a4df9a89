// The key trace; see key_trace.h.
#include "key_trace.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes key codes to standard error through a large buffer, unless that is the terminal standard
// output is on. open_key_trace chooses the stream, and a null one makes the later calls return at
// once. Writes stand between write_begins and write_ends on the caller's mark.
constexpr std::size_t trace_buffer_size = 64 * 1024;

bool error_is_the_screen() {
  struct stat err {
  }, out{};
  return isatty(STDERR_FILENO) && fstat(STDERR_FILENO, &err) == 0 &&
         fstat(STDOUT_FILENO, &out) == 0 && err.st_rdev == out.st_rdev;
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
