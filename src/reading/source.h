// Where the reading's bytes come from, inside the reading, at its ground:
// reads at an offset, from several threads at once, each read bounded and
// each looking first at whether the reading must stop, so that nothing
// waits long for a reading that is no longer wanted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "reading/reading.h"

// Whether reading must stop, for either cause.
bool must_stop(const ByteSource &source);
// One read of at most most_per_read bytes, tried again when a signal
// interrupts it. Once reading must stop, every read fails with ECANCELED.
ssize_t read_from(const ByteSource &source, char *into, std::size_t size,
                  std::uint64_t offset);
// Why the last read failed; a source that set no errno is taken to have
// had an I/O error.
int read_error();
