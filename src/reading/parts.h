// Cutting a file into parts, the reading's first phase: parts of about
// equal size, each starting just after a newline (or at the start), so
// that no line spans two and each can be read on a thread of its own.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "reading/reading.h"

constexpr std::uint64_t to_the_end = std::numeric_limits<std::uint64_t>::max();

// Bytes [from, to) of the source. The last part runs to the end, whatever
// the size has become.
struct Part {
  std::uint64_t from = 0;
  std::uint64_t to = to_the_end;
};

// Cuts [0, size) into `count` parts at newlines. A part may come out
// empty, when one line spans where several would begin. Each part's start
// is looked for side by side, and only up to where the next part's search
// begins: a part with no newline there starts where the next does, so no
// byte is searched twice, however long the lines. A read that fails gives
// its error.
std::vector<Part> cut_into_parts(const ByteSource &source, std::uint64_t size,
                                 unsigned count, int *error);
