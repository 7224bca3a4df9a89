// Making a file's lines from its bytes, fast on large files: the file is
// cut into parts at newlines, and several threads read the parts through
// small buffers of their own, first to count the lines, so that the line
// array is made at its exact size at once, then to make them. The bytes
// never take memory of their own, and fresh memory is what a large file
// costs most: the threads take its page faults side by side.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "dynstr.h"

// Where the bytes come from: reads up to `size` bytes at `offset` into
// `into`, giving how many were read (0 at the end) or -1 with errno set.
// Called from several threads at once.
struct ByteSource {
  ssize_t (*read_at)(void *context, char *into, std::size_t size,
                     std::uint64_t offset);
  void *context;
  // Readable when reading must stop (a signal that ends the editor came);
  // -1: never.
  int stop_fd = -1;
  // How many threads the system lets start: tests stand in for one that
  // refuses them, when the calling thread must read every part left.
  unsigned startable_threads = ~0u;
};

enum class Reading {
  lines,      // the lines are made
  zero_byte,  // the text holds a zero byte; no line is made
  failed,     // a read failed; `error` says why
  too_large,  // more than `limit` bytes
};

struct ReadLines {
  Reading result;
  int error;
  // The lines, blank ones dropped, in a block of exactly `count` records
  // (a block even for none); null unless the result is `lines`.
  DynStr *lines;
  std::uint32_t count;
  // How many times the source was read through: twice in parts (counting,
  // then making the lines), and once more on one thread when what the
  // second reading saw was not what the first counted. Lets tests see that
  // an unchanged source never takes that slow way.
  unsigned readings = 0;
};

// A reading that gave no lines, as the record of either layer (ReadLines
// here, the loader's Loaded): why, and the errno where a read failed.
template <typename Record, typename Why>
Record no_lines(Why why, int error = 0) {
  return Record{why, error, nullptr, 0};
}

// One read from the source, tried again when a signal interrupts it. Once
// the source's stop descriptor is readable, every read fails with
// ECANCELED.
ssize_t read_from(ByteSource source, char *into, std::size_t size,
                  std::uint64_t offset);

// Reads the source to its end in up to `threads` parts. `size` is the size
// it is expected to have; it may turn out longer or shorter, and a source
// that changes while it is read gives what the last reading saw.
ReadLines read_lines(ByteSource source, std::uint64_t size, unsigned threads,
                     std::uint64_t limit);

// Asks for huge pages behind a large block, where the kernel offers them:
// far fewer page faults, and a faster exit.
void prefer_huge_pages(void *start, std::size_t size);
