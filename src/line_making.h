// Making a part's lines, the loading's third phase: the part is read again
// through a buffer of its own, sized for the longest line counted, and
// each of its lines becomes an exact-size string in the part's share of
// the line block. A line of 256 KiB or more is read once, on several
// threads side by side, into the buffer that then becomes its string: it
// takes no fresh memory twice. Shorter lines are copied out a block of
// input at a time.
#pragma once

#include <cstdint>

#include "byte_source.h"
#include "chunk_rule.h"
#include "counting.h"
#include "dynstr.h"
#include "file_parts.h"
#include "line_block.h"

// One part's making: its share of the block, and what making did there.
struct Making {
  DynStr *slots = nullptr;
  std::uint64_t room = 0;  // the lines counted
  // A block that grows as lines come, where none were counted first.
  LineBlock *block = nullptr;
  bool keeps_chunks = false;  // the text has a zero byte: the chunk rule
  // No lines were counted, so no zero byte was looked for: the chunk rule
  // applies from the first that comes (it changes nothing before it).
  bool finds_zeros = false;
  // The lines made so far, the part's to release should the load fail.
  std::uint32_t made = 0;
  std::uint64_t bytes = 0;
  int error = 0;
  // The bytes were not those counted: the file changed.
  bool changed = false;
  bool out_of_memory = false;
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
                unsigned threads, Making *making);

// Makes all the source's lines in one pass, into `block`, which grows as
// they come: for a reading on one thread, which counting the lines first
// would only slow. `size` is what the source is expected to hold; more
// than `limit` bytes leave the making changed.
void make_in_one_pass(const ByteSource &source, std::uint64_t size,
                      std::uint64_t limit, LineBlock *block, Making *making);
