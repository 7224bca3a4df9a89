// Checking a text against its file, the reading's last phase: whether the
// file's first bytes, read again now, give exactly the lines a reading
// made. It proves that a reading during which the file's stamp changed
// (a log being written to, times touched, a change within one tick of the
// clock) holds one version of the file all the same: the bytes up to the
// size it read, each as it was then.
#pragma once

#include <cstdint>

#include "dynstr.h"
#include "reading/reading.h"

// Whether the source's first `size` bytes, under the chunk rule for zero
// bytes, split into lines with the empty ones dropped, are `lines`.
bool source_gives(const ByteSource &source, std::uint64_t size,
                  const DynStr *lines, std::uint32_t count);
