// Reading a long stretch side by side; see side_by_side.h.
#include "reading/side_by_side.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "memory.h"
#include "reading/fan_out.h"
#include "reading/sizes.h"
#include "reading/source.h"

namespace {

// Fresh memory that a read is about to fill is made ready in one call: a
// page fault for each of its pages costs more.
void make_ready(char *bytes, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(page_size());
  auto from =
      (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) / page * page;
  auto to = (reinterpret_cast<std::uintptr_t>(bytes) + size) / page * page;
  if (to > from)
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
}

// One share of a read side by side: its place in the read, and what came.
struct ReadShare {
  std::size_t from, size, got = 0;
  int error = 0;
};

// Alone, the memory of each read is made ready first; side by side, each
// thread takes the page faults of its share faster than that would. Each
// read is bounded, so that a stop waits for one at most.
void read_share(const ByteSource &source, char *into, std::uint64_t offset,
                bool alone, ReadShare *share) {
  while (share->got < share->size) {
    char *at = into + share->from + share->got;
    std::size_t want = std::min(share->size - share->got, most_per_read);
    if (alone) make_ready(at, want);
    ssize_t n = read_from(source, at, want, offset + share->from + share->got);
    if (n < 0) share->error = read_error();
    if (n <= 0) return;
    share->got += static_cast<std::size_t>(n);
  }
}

// How many bytes the shares brought in a row from the start (0 at the
// end), or -1 with errno set where the first share that came short failed.
ssize_t bytes_in_a_row(const std::vector<ReadShare> &shares) {
  std::size_t got = 0;
  for (const ReadShare &share : shares) {
    if (share.error != 0 && got == share.from) {
      errno = share.error;
      return got > 0 ? static_cast<ssize_t>(got) : -1;
    }
    got = share.from + share.got;
    if (share.got < share.size) break;
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

ssize_t read_side_by_side(const ByteSource &source, char *into,
                          std::size_t size, std::uint64_t offset,
                          unsigned threads) {
  if (size < least_share) return read_from(source, into, size, offset);
  std::size_t count =
      std::clamp<std::size_t>(size / least_share, 1, std::max(threads, 1u));
  std::vector<ReadShare> shares;
  for (std::size_t k = 0; k < count; ++k) {
    Share share = share_of(size, count, k);
    shares.push_back({.from = static_cast<std::size_t>(share.from),
                      .size = static_cast<std::size_t>(share.to - share.from)});
  }
  on_each(count, source.startable_threads, [&](std::size_t k) {
    read_share(source, into, offset, count == 1, &shares[k]);
  });
  return bytes_in_a_row(shares);
}
