// The chunk rule for zero bytes; see chunk_rule.h.
#include "reading/chunk_rule.h"

#include <algorithm>
#include <cstring>

#include "scan.h"

namespace {

// The chunk size of line-by-line reading: a 1024-byte buffer less its zero.
constexpr std::size_t chunk_limit = 1023;

}  // namespace

std::size_t keep_chunks_up_to_zero(char *bytes, std::size_t size) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < size;) {
    std::size_t limit = std::min(size - at, chunk_limit);
    std::size_t chunk = after_first_newline(bytes + at, limit);
    if (chunk == 0) chunk = limit;
    std::size_t keep = strnlen(bytes + at, chunk);
    std::memmove(bytes + kept, bytes + at, keep);
    kept += keep;
    at += chunk;
  }
  return kept;
}

namespace {

// The block's bytes one at a time, as the rule takes them.
std::size_t keep_byte_by_byte(ChunkState *state, const char *bytes,
                              std::size_t size, char *into) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char byte = bytes[i];
    if (byte == '\n') {
      if (!state->dropping) into[kept++] = byte;
      *state = {};
      continue;
    }
    state->dropping = state->dropping || byte == '\0';
    if (!state->dropping) into[kept++] = byte;
    if (++state->at == chunk_limit) *state = {};
  }
  return kept;
}

}  // namespace

std::string_view keep_chunks_as_they_come(ChunkState *state, const char *bytes,
                                          std::size_t size, char *into) {
  if (state->dropping || std::memchr(bytes, '\0', size) != nullptr)
    return {into, keep_byte_by_byte(state, bytes, size, into)};
  // Nothing is dropped: only where the last chunk has got to changes.
  const std::size_t after = after_last_newline(bytes, size);
  state->at = ((after > 0 ? 0 : state->at) + size - after) % chunk_limit;
  return {bytes, size};
}

std::uint32_t close_up(std::span<const PartLines> parts, DynStr *block) {
  std::uint32_t count = 0;
  bool last_runs_on = false;
  for (const PartLines &part : parts) {
    if (!part.edges.has_text) continue;
    DynStr *lines = part.lines;
    std::uint32_t made = part.count;
    if (last_runs_on && part.edges.begins_inside && made > 0) {
      str_append(&block[count - 1], &lines[0]);
      str_dealloc(&lines[0]);
      ++lines;
      --made;
    }
    std::memmove(block + count, lines, sizeof(DynStr) * made);
    count += made;
    last_runs_on = part.edges.ends_inside;
  }
  return count;
}
