// The marks around writes; see write_mark.h.
#include "write_mark.h"

#include <unistd.h>

void write_begins(WriteMark *mark) {
  mark->begun.fetch_add(1, std::memory_order_release);
}

void write_ends(WriteMark *mark) {
  mark->ended.fetch_add(1, std::memory_order_release);
}

std::uint64_t write_under_way(const WriteMark *mark) {
  // Ended is read first, so the begun count read after it cannot be behind: 4 ended and 5 begun
  // gives 5, while 5 and 5 gives 0.
  std::uint64_t ended = mark->ended.load(std::memory_order_acquire);
  std::uint64_t begun = mark->begun.load(std::memory_order_acquire);
  return begun > ended ? begun : 0;
}

ssize_t marked_write(WriteMark *mark, int fd, const void *bytes,
                     std::size_t count) {
  write_begins(mark);
  ssize_t written = write(fd, bytes, count);
  // Reached when the write fails too, or it would count as still under way.
  write_ends(mark);
  return written;
}
