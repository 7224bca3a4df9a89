// Making lines, the reading's third phase: bytes are read through a buffer
// of the making's own, sized for the longest line counted, and each line
// becomes an exact-size string in the block. A line of 256 KiB or more is
// read once, on several threads side by side, into the buffer that then
// becomes its string: it takes no fresh memory twice. Shorter lines are
// copied out a block of input at a time.
#pragma once

#include <cstdint>

#include "dynstr.h"
#include "line_block.h"
#include "reading/chunk_rule.h"
#include "reading/counting.h"
#include "reading/parts.h"
#include "reading/reading.h"

// What a part's making is handed: its share of the block, which counting
// sized for the part's lines, and whether the chunk rule applies.
struct ShareOrder {
  DynStr *slots;
  bool keeps_chunks;  // the text has a zero byte
};

// What a making hands back.
struct Made {
  // The lines made so far, the making's to give back should the load fail.
  std::uint32_t lines = 0;
  std::uint64_t bytes = 0;  // read
  int error = 0;            // errno of a read that failed
  // The bytes were not those counted, or not within the limit: the file
  // changed.
  bool changed = false;
  bool out_of_memory = false;
  // Under the chunk rule, where the text it left begins and ends.
  ChunkEdges edges = {};
  // For tests: how often the buffer had to grow (counting sizes it for the
  // longest line, so an unchanged source grows none), and how many long
  // lines were kept in the buffer they were read into.
  unsigned buffers_grown = 0;
  unsigned kept_in_place = 0;
};

// Makes the part's lines into its share, which counting sized: any other
// number of lines, or of bytes, means the file changed meanwhile. Under
// the chunk rule the share may be left part empty. A long line is read on
// up to `threads` threads.
void make_share(const ByteSource &source, const Part &part, const Count &count,
                unsigned threads, const ShareOrder &order, Made *made);

// Makes all the source's lines in one pass into `block`, which grows as
// they come: for a reading on one thread, which counting the lines first
// would only slow. No zero byte was looked for, so the chunk rule applies
// from the first that comes (it changes nothing before it). `size` is
// what the source is expected to hold; more than `limit` bytes leave the
// making changed.
void make_all(const ByteSource &source, std::uint64_t size, std::uint64_t limit,
              LineBlock *block, Made *made);
