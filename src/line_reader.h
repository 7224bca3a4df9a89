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
  // For tests: how many threads the system lets start, standing in for
  // one that refuses them, when the calling thread must read every part.
  unsigned startable_threads = ~0u;
};

// Why a file gives no lines: the one list of reasons, from the reading up
// to the program's exit table.
enum class LoadFailure {
  none,
  cannot_open,  // missing, unreadable, or not a regular file
  too_large,    // more than the size limit
  read_error,   // a read failed part-way; `error` says why
};

// What tests see of a load.
struct LoadProbe {
  // How many times the source was read through: twice in parts (counting,
  // then making the lines), and once more on one thread when what the
  // second reading saw was not what the first counted. An unchanged source
  // must be read twice, zero bytes or not.
  unsigned readings = 0;
  // How often a buffer that makes lines had to grow: counting sizes it for
  // the longest line, so an unchanged source grows none.
  unsigned buffers_grown = 0;
  // How many long lines were kept in the buffer they were read into, so
  // read once into the block that holds them: every line of at least
  // 256 KiB, where no zero byte stands in the source.
  unsigned long_lines_in_place = 0;
};

// The lines of a source, blank ones dropped, each an exact-size string in
// a block of exactly `count` records (a block even for none); null, and
// no count, unless `failure` is none.
struct Loaded {
  LoadFailure failure;
  int error;  // errno of a read error, 0 otherwise
  DynStr *lines;
  std::uint32_t count;
  // A zero byte stands among the bytes read.
  bool zero_byte = false;
  LoadProbe probe = {};
  // The last line is only the start of a line that may run on past the
  // bytes read: first lines only.
  bool last_is_partial = false;
};

// A reading that gave no lines: why, and the errno where a read failed.
Loaded no_lines(LoadFailure why, int error);

// One read from the source, tried again when a signal interrupts it. Once
// the source's stop descriptor is readable, every read fails with
// ECANCELED.
ssize_t read_from(ByteSource source, char *into, std::size_t size,
                  std::uint64_t offset);

// Reads the source to its end in up to `threads` parts. `size` is the size
// it is expected to have; it may turn out longer or shorter, and a source
// that changes while it is read gives what the last reading saw.
Loaded read_lines(ByteSource source, std::uint64_t size, unsigned threads,
                  std::uint64_t limit);

// The lines the source begins with, from its first `size` bytes: the
// whole lines, those that no byte after them can change (up to the last
// newline the chunk rule leaves, where a zero byte stands: a line whose
// newline it takes joins the next), then the start of the line after
// them, which may run on (last_is_partial). `failure` is none, with no
// lines, when there are none.
Loaded first_lines_of(ByteSource source, std::size_t size);

// The chunk rule of line-by-line reading, which a text with a zero byte
// is loaded by: the text is read in chunks of at most 1023 bytes, each
// ending after a newline, and a zero byte ends the bytes that a chunk
// contributes (its newline too, which joins its line to the next).
// Chunks begin at every line's start, so the rule applies line by line.
// Rewrites bytes[0, size) in place and gives the new size.
std::size_t keep_chunks_up_to_zero(char *bytes, std::size_t size);
