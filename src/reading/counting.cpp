// Counting a part's lines; see counting.h.
#include "reading/counting.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "reading/fan_out.h"
#include "reading/sizes.h"
#include "reading/source.h"
#include "scan.h"

namespace {

// Counts [from, to) a block at a time.
Count count_stretch(const ByteSource &source, std::uint64_t from,
                    std::uint64_t to, std::uint64_t limit) {
  Count count;
  auto buffer = std::make_unique_for_overwrite<char[]>(block_size);
  // The limit is tested between blocks, so the count may pass it by up to a block, which still
  // shows that it was passed.
  for (std::uint64_t at = from; at < to && count.bytes <= limit;) {
    auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_size, to - at));
    ssize_t got = read_from(source, buffer.get(), want, at);
    if (got < 0) {
      count.error = read_error();
      break;
    }
    // The source may end before `to`; that is no error, and the count holds what came.
    if (got == 0) break;
    count_block(buffer.get(), static_cast<std::size_t>(got), &count);
    at += static_cast<std::uint64_t>(got);
  }
  return count;
}

}  // namespace

// The block must not be empty, since its first byte is read. "ab\ncd" then "ef\n" gives 2 runs,
// then 1 less the one that goes on: 2 lines, the second 4 bytes long.
void count_block(const char *bytes, std::size_t size, Count *count) {
  count->lines += count_runs(bytes, size, '\n');
  // A run that goes on from the block before is counted once.
  if (count->tail > 0 && bytes[0] != '\n') count->lines -= 1;
  const void *first = std::memchr(bytes, '\n', size);
  if (first == nullptr) {
    if (!count->has_newline) count->head += size;
    count->tail += size;
    count->longest = std::max(count->longest, count->tail);
  } else {
    auto before =
        static_cast<std::size_t>(static_cast<const char *>(first) - bytes);
    if (!count->has_newline) count->head += before;
    count->longest = std::max(count->longest, count->tail + before);
    count->tail = size - after_last_newline(bytes, size);
    count->has_newline = true;
  }
  count->has_zero =
      count->has_zero || std::memchr(bytes, '\0', size) != nullptr;
  count->bytes += size;
}

Count followed_by(const Count &a, const Count &b) {
  Count c;
  // A run cut by the seam was counted on both sides: "ab\ncd" and "ef\ngh" make 2 + 2 - 1 = 3
  // lines, and the joined run of 2 + 2 bytes may be the longest.
  c.lines = a.lines + b.lines - (a.tail > 0 && b.head > 0 ? 1 : 0);
  c.bytes = a.bytes + b.bytes;
  c.longest = std::max({a.longest, b.longest, a.tail + b.head});
  c.head = a.has_newline ? a.head : a.bytes + b.head;
  c.tail = b.has_newline ? b.tail : a.tail + b.bytes;
  c.has_newline = a.has_newline || b.has_newline;
  c.has_zero = a.has_zero || b.has_zero;
  c.error = a.error != 0 ? a.error : b.error;
  return c;
}

unsigned stretches_for(const Part &part, std::uint64_t size, std::size_t parts,
                       unsigned threads) {
  // At least 1, as a source with fewer bytes than parts would otherwise make the divisions below
  // divide by zero.
  const std::uint64_t fair = std::max<std::uint64_t>(size / parts, 1);
  std::uint64_t length = std::clamp(size, part.from, part.to) - part.from;
  // With 4 parts of a 100 MB source, a part of 75 MB gets 75 / 25 = 3 stretches, fewer if they
  // would fall below the least share or outnumber the threads. A part past the source's end has
  // length 0 and still gets one.
  return static_cast<unsigned>(std::clamp<std::uint64_t>(
      std::min(length / fair, length / least_share), 1, std::max(threads, 1u)));
}

Count count_part(const ByteSource &source, const Part &part, std::uint64_t size,
                 unsigned stretches, std::uint64_t limit) {
  const std::uint64_t length = std::clamp(size, part.from, part.to) - part.from;
  std::vector<Count> counts(stretches);
  // Each stretch writes only its own slot, so the threads need no lock.
  on_each(stretches, source.startable_threads, [&](std::size_t k) {
    Share share = share_of(length, stretches, k);
    // The last stretch goes on to the part's end, wherever that is.
    std::uint64_t to = k + 1 == stretches ? part.to : part.from + share.to;
    counts[k] = count_stretch(source, part.from + share.from, to, limit);
  });
  Count all = counts[0];
  // Joining runs in file order and stops at the first error, so the earliest failing stretch gives
  // the part's error.
  for (std::size_t k = 1; k < counts.size() && all.error == 0; ++k)
    all = followed_by(all, counts[k]);
  return all;
}
