// The chunk rule for zero bytes, inside the reading: line-by-line reading,
// by which a text with a zero byte is loaded, reads it in chunks of at
// most 1023 bytes, each ending after a newline, and a zero byte ends the
// bytes a chunk contributes (its newline too, which joins its line to the
// next). Chunks begin at every line's start, so the rule applies line by
// line, and parts read apart are joined where a line runs across them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dynstr.h"

// Rewrites bytes[0, size) in place by the rule and gives the new size.
std::size_t keep_chunks_up_to_zero(char *bytes, std::size_t size);

// The rule applied to a file's bytes as they come, in blocks of any size,
// from the file's start: where the bytes stand in their chunk.
struct ChunkState {
  std::size_t at = 0;     // bytes of the chunk so far
  bool dropping = false;  // a zero byte stood among them
};
// What the rule leaves of the next block: the block itself where it drops
// nothing, else its kept bytes, written to `into` (room for `size`).
std::string_view keep_chunks_as_they_come(ChunkState *state, const char *bytes,
                                          std::size_t size, char *into);

// Where the text the rule left of a part stands: the text may begin or end
// inside a line that runs on from the part before or into the next.
struct ChunkEdges {
  bool has_text = false;  // the rule left some of the part's bytes
  bool begins_inside = false;
  bool ends_inside = false;
};

// The lines a part made, in its share of the block, and its edges.
struct PartLines {
  DynStr *lines;
  std::uint32_t count;
  ChunkEdges edges;
};

// Moves the parts' lines down to the block's start, closing the gaps their
// shares left (the rule only takes lines away), and joins each line that
// one part's text ends inside to the one that the next part's text begins
// inside. Gives the count of lines.
std::uint32_t close_up(std::span<const PartLines> parts, DynStr *block);
