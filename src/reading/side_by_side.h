// Reading a long stretch of a file side by side, inside the reading: the
// shares of one read on threads of their own, so that the page faults of
// a long line's fresh memory are taken side by side, each read bounded so
// that a stop waits for one at most.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "reading/reading.h"

// Reads up to `size` bytes at `offset` into `into` on up to `threads`
// threads. Gives how many bytes came in a row from the start (0 at the
// end), or -1 with errno set; bytes after a share that came short are to
// be read again, after it.
ssize_t read_side_by_side(const ByteSource &source, char *into,
                          std::size_t size, std::uint64_t offset,
                          unsigned threads);
