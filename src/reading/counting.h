// Counting a part's lines, the reading's second phase: the count sizes the
// line array exactly before any line is made, and the longest line sizes
// the buffer that makes them. A part that one long line made longer than
// the others is counted in stretches side by side, joined after.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reading/parts.h"
#include "reading/reading.h"

// What counting a stretch of the source found: enough to join it to the
// stretch after it.
struct Count {
  std::uint64_t lines = 0;  // runs of bytes without a newline
  std::uint64_t bytes = 0;
  // The longest run that spans a block: lines within one block are
  // shorter than the block anyway.
  std::uint64_t longest = 0;
  std::uint64_t head = 0;  // bytes before the first newline; all, if none
  std::uint64_t tail = 0;  // bytes after the last newline; all, if none
  bool has_newline = false;
  bool has_zero = false;
  int error = 0;
};

// Follows a block of bytes into the count.
void count_block(const char *bytes, std::size_t size, Count *count);
// The count of a stretch followed by the next.
Count followed_by(const Count &a, const Count &b);

// How many stretches a part of the source is counted in: about as many as
// the parts it is longer than, so that the threads at work stay about as
// many as the parts. `size` is the source's, `parts` how many it is cut in.
unsigned stretches_for(const Part &part, std::uint64_t size, std::size_t parts,
                       unsigned threads);
// Counts the part, in `stretches` side by side. Stops once it holds more
// than `limit` bytes, whatever size the source said it had.
Count count_part(const ByteSource &source, const Part &part, std::uint64_t size,
                 unsigned stretches, std::uint64_t limit);
