// Marks around the writes of the main thread, beside the strings. The rule:
// every write to the screen or the trace is marked. A terminal that reads
// nothing, or a trace pipe nobody reads, holds a write up for good; the
// guard that ends the editor on a signal reads the marks to learn that it
// is held up, and since when.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct WriteMark {
  std::atomic<std::uint64_t> begun{0};
  std::atomic<std::uint64_t> ended{0};
};

void write_begins(WriteMark *mark);
void write_ends(WriteMark *mark);
// The number of the write under way, 1 for the first; 0 when none is:
// the same number at two looks is the same write.
std::uint64_t write_under_way(const WriteMark *mark);

// write(2) between the marks.
ssize_t marked_write(WriteMark *mark, int fd, const void *bytes,
                     std::size_t count);
