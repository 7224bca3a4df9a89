// Reading a file's lines, the loading's engine: a reading cuts the file
// into parts, counts their lines side by side, takes one block of exactly
// that many line records, makes each part's lines into its share of it,
// and joins the parts where the chunk rule for zero bytes runs a line
// across them. Where the file's stamp changed while it was read, or its
// bytes were not those counted, the lines are checked against the file
// read again, and the reading done again if they are not its lines, so
// that they are always those of one version of the file.
#pragma once

#include <cstdint>

#include "byte_source.h"
#include "line_block.h"

// What tests see of a load.
struct LoadProbe {
  // How many times the source was read through (counted, then made): once
  // for a file that does not change.
  unsigned readings = 0;
  // How many readings were checked by reading the file again, their stamp
  // having changed or being too fresh to tell.
  unsigned checks = 0;
  // How often a buffer that makes lines had to grow: counting sizes it for
  // the longest line, so an unchanged source grows none.
  unsigned buffers_grown = 0;
  // How many long lines were kept in the buffer they were read into, so
  // read once into the block that holds them: every line of at least
  // 256 KiB, where no zero byte stands in the source.
  unsigned long_lines_in_place = 0;
};

// The lines of a source, blank ones dropped, each an exact-size string in
// a block of exactly `count` records (a block even for none). No lines,
// and no block, unless `failure` is none; but a reading abandoned part-way
// leaves what it made in its block.
struct Loaded {
  LoadFailure failure;
  int error;  // errno of a read error, 0 otherwise
  LineBlock block;
  std::uint32_t count;
  LoadProbe probe = {};
};

// A reading that gave no lines: why, and the errno where a read failed.
Loaded no_lines(LoadFailure why, int error);
// Gives the lines and their block back.
void release_loaded(Loaded *loaded);

// How many times a file that keeps changing is read before its load fails.
constexpr unsigned max_readings = 4;

// Reads the source to its end in up to `threads` parts. Its stamp says how
// large it is; it may turn out longer or shorter. More than `limit` bytes
// are too large. Memory that runs out is thrown as std::bad_alloc.
Loaded read_lines(const ByteSource &source, unsigned threads,
                  std::uint64_t limit);
