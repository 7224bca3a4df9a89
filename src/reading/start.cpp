// The start of a file, read at once, the reading's shortest way: all of a
// small file, the first lines of a large one; see read_start in
// reading.h.
#include <algorithm>
#include <cstring>
#include <memory>

#include "reading/chunk_rule.h"
#include "reading/reading.h"
#include "reading/sizes.h"
#include "reading/source.h"
#include "scan.h"

namespace {

FileStart no_start(LoadFailure why, int error) {
  return FileStart{
      .failure = why,
      .error = error,
      .block = LineBlock{.lines = nullptr, .records = 0, .mapped = false},
      .count = 0,
      .whole_file = false,
      .last_is_partial = false,
      .zero_byte = false,
      .stamp = FileStamp{}};
}

// How much of the start came, and whether the source ends there: a read
// gave nothing, or as many bytes came as the stamp says it holds (the
// stamp taken after the reads says whether it still does).
struct StartRead {
  ssize_t got;  // -1: a read failed
  bool at_end;
};

StartRead read_up_to(const ByteSource &source, char *into, std::size_t want,
                     std::uint64_t expected) {
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = read_from(source, into + got, want - got, got);
    if (n < 0) return {-1, false};
    if (n == 0) return {static_cast<ssize_t>(got), true};
    got += static_cast<std::size_t>(n);
    if (got == expected) return {static_cast<ssize_t>(got), true};
  }
  return {static_cast<ssize_t>(got), false};
}

// The lines of bytes[0, got): at the source's end all of them; otherwise
// the whole ones and the start of the next.
FileStart lines_of_start(char *bytes, std::size_t got, bool at_end) {
  FileStart start = no_start(LoadFailure::none, 0);
  start.whole_file = at_end;
  start.zero_byte = std::memchr(bytes, '\0', got) != nullptr;
  // The chunk rule on the bytes read leaves what it leaves of the whole
  // file's first bytes: a chunk cut short by the end of them keeps their
  // bytes up to any zero, and the whole chunk only more.
  std::size_t text = start.zero_byte ? keep_chunks_up_to_zero(bytes, got) : got;
  std::size_t whole = at_end ? text : after_last_newline(bytes, text);
  auto whole_lines = static_cast<std::uint32_t>(count_runs(bytes, whole, '\n'));
  start.last_is_partial = text > whole;
  start.count = whole_lines + (start.last_is_partial ? 1 : 0);
  start.block = block_of(start.count);
  fill_pieces(bytes, whole, '\n', start.block.lines);
  if (start.last_is_partial)
    start.block.lines[whole_lines] =
        str_from_slice(bytes + whole, static_cast<std::int32_t>(text - whole));
  return start;
}

// Whether the bytes read are the start of one version of the file: its
// stamp stayed as it was, settled before, or they come again the same (a
// log being written, times touched).
bool is_one_version(const ByteSource &source, const Settled &before,
                    const char *bytes, std::size_t size) {
  if (before.settled && source.stamp(source.context) == before.stamp)
    return true;
  auto again =
      std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
  StartRead read = read_up_to(source, again.get(), size, size);
  return read.got == static_cast<ssize_t>(size) &&
         std::memcmp(bytes, again.get(), size) == 0;
}

}  // namespace

FileStart read_start(const ByteSource &source, std::size_t most) {
  for (unsigned reading = 1; reading <= max_readings; ++reading) {
    const Settled before = settled_stamp(source);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(before.stamp.size + 1, least_start), most));
    auto bytes = std::make_unique_for_overwrite<char[]>(want);
    StartRead read = read_up_to(source, bytes.get(), want, before.stamp.size);
    if (read.got < 0)
      return must_stop(source)
                 ? no_start(LoadFailure::abandoned, 0)
                 : no_start(LoadFailure::read_error, read_error());
    const auto got = static_cast<std::size_t>(read.got);
    if (!is_one_version(source, before, bytes.get(), got)) continue;
    FileStart start = lines_of_start(bytes.get(), got, read.at_end);
    start.stamp = before.stamp;
    return start;
  }
  return no_start(LoadFailure::kept_changing, 0);
}
