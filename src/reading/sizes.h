// The sizes the reading's phases must agree on, in one place, inside the
// reading.
#pragma once

#include <cstddef>

// The most bytes one read asks for: a reading looks at the stop between
// reads, so this bounds how long a stop waits.
constexpr std::size_t most_per_read = 8 * 1024 * 1024;
// Counting, making and checking read a block of this many bytes at a time.
constexpr std::size_t block_size = 256 * 1024;
// A line at least this long, whole at the start of the buffer it was read
// into, is kept in that buffer: it takes no fresh memory twice.
constexpr std::size_t long_line = block_size;
// The least share of a long stretch that a thread of its own takes, when
// counting and when reading a long line side by side.
constexpr std::size_t least_share = 4 * 1024 * 1024;
// Where a part's start is looked for, a read at a time.
constexpr std::size_t search_size = 64 * 1024;
// A source whose stamp says it is empty may not be (a file of the system's
// own, say): its start is read as far as this all the same.
constexpr std::size_t least_start = 64 * 1024;
