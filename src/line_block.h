// A block of line records, on the floor of the strings: the array a text's
// lines are kept in, made for an exact number of records. The reading
// fills one and the text adopts it. A large block is mapped from the system on
// its own, so that it grows and shrinks by moving its pages: its records
// are never copied, and never held twice, however many millions there are.
#pragma once

#include <cstdint>

#include "dynstr.h"

struct LineBlock {
  DynStr *lines;
  std::uint64_t records;  // how many records it has room for
  bool mapped;            // its own mapping, not a block of the C heap
};

// A block of `records` records, their contents unset (a block even for
// none). Memory that cannot be had throws std::bad_alloc.
LineBlock block_of(std::uint64_t records);
// A block of the C heap, made by str_lines or malloc, taken over as it is.
LineBlock block_adopting(DynStr *lines, std::uint64_t records);
// Room for exactly `records` records; those that stay keep their contents.
void block_resize(LineBlock *block, std::uint64_t records);
// Gives the block back; its strings are the caller's.
void block_free(LineBlock *block);
