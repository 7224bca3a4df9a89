// Checking a text against its file; see checking.h.
#include "reading/checking.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "reading/chunk_rule.h"
#include "reading/sizes.h"
#include "reading/source.h"

namespace {

// The lines met in order as the text's bytes come.
struct Meeting {
  const DynStr *lines;
  std::uint32_t count;
  std::uint32_t line = 0;  // the line being met
  std::uint32_t at = 0;    // how many of its bytes were met
  bool differs = false;
};

// The run of bytes up to the next newline, or all of them, meets the line.
std::size_t meet_run(Meeting *m, std::string_view bytes) {
  if (m->line >= m->count) {
    m->differs = true;
    return bytes.size();
  }
  const DynStr &line = m->lines[m->line];
  const std::size_t run = std::min(bytes.find('\n'), bytes.size());
  if (run > line.len - m->at ||
      std::memcmp(bytes.data(), line.data + m->at, run) != 0) {
    m->differs = true;
    return bytes.size();
  }
  m->at += static_cast<std::uint32_t>(run);
  if (run == bytes.size()) return run;
  // A newline ends the line, which must end there too.
  m->differs = m->at != line.len;
  m->line += 1;
  m->at = 0;
  return run + 1;
}

void meet(Meeting *m, std::string_view bytes) {
  while (!bytes.empty() && !m->differs) {
    // An empty line makes no line.
    if (m->at == 0 && bytes.front() == '\n') {
      bytes.remove_prefix(
          std::min(bytes.find_first_not_of('\n'), bytes.size()));
      continue;
    }
    bytes.remove_prefix(meet_run(m, bytes));
  }
}

bool met_all(const Meeting &m) {
  if (m.differs) return false;
  // The last line may end without a newline.
  if (m.at > 0) return m.at == m.lines[m.line].len && m.line + 1 == m.count;
  return m.line == m.count;
}

}  // namespace

bool source_gives(const ByteSource &source, std::uint64_t size,
                  const DynStr *lines, std::uint32_t count) {
  Meeting meeting{.lines = lines, .count = count};
  ChunkState chunks;
  auto bytes = std::make_unique_for_overwrite<char[]>(block_size);
  auto kept = std::make_unique_for_overwrite<char[]>(block_size);
  for (std::uint64_t at = 0; at < size && !meeting.differs;) {
    auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(block_size, size - at));
    ssize_t got = read_from(source, bytes.get(), want, at);
    // A read that fails, or an end before the size, is no proof.
    if (got <= 0) return false;
    meet(&meeting,
         keep_chunks_as_they_come(&chunks, bytes.get(),
                                  static_cast<std::size_t>(got), kept.get()));
    at += static_cast<std::uint64_t>(got);
  }
  return met_all(meeting);
}
