// Cutting a file into parts; see parts.h.
#include "reading/parts.h"

#include <algorithm>
#include <memory>

#include "reading/fan_out.h"
#include "reading/sizes.h"
#include "reading/source.h"
#include "scan.h"

namespace {

// Where the part that should begin at `offset` begins: just after the
// first newline from offset - 1 on, where one stands before `until`
// (found), or where the source ends (at_the_end).
struct PartStart {
  std::uint64_t at = 0;
  bool found = true;
  bool at_the_end = false;
  int error = 0;
};

PartStart part_start(const ByteSource &source, std::uint64_t offset,
                     std::uint64_t until) {
  if (offset == 0) return {};
  auto buffer = std::make_unique_for_overwrite<char[]>(search_size);
  for (std::uint64_t at = offset - 1; at < until;) {
    auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(search_size, until - at));
    ssize_t got = read_from(source, buffer.get(), want, at);
    if (got <= 0)
      return {.at = at,
              .found = false,
              .at_the_end = true,
              .error = got < 0 ? read_error() : 0};
    if (std::size_t after =
            after_first_newline(buffer.get(), static_cast<std::size_t>(got)))
      return {.at = at + after, .found = true, .at_the_end = false};
    at += static_cast<std::uint64_t>(got);
  }
  return {.at = until, .found = false, .at_the_end = false};
}

// Each part's start, from the searches: one that found no newline before
// the next search begins starts where the next does, and past the last
// newline every part starts at the end.
void place_parts(std::vector<PartStart> *starts, std::vector<Part> *parts) {
  const std::size_t n = parts->size();
  for (std::size_t k = n - 1; k >= 1; --k) {
    PartStart &start = (*starts)[k];
    if (!start.found && !start.at_the_end) start = (*starts)[k + 1];
  }
  bool at_the_end = false;
  for (std::size_t k = 1; k < n; ++k) {
    std::uint64_t start = (*parts)[k - 1].from;
    if (!at_the_end) start = std::max(start, (*starts)[k].at);
    at_the_end = at_the_end || (*starts)[k].at_the_end;
    (*parts)[k - 1].to = start;
    (*parts)[k].from = start;
  }
}

}  // namespace

std::vector<Part> cut_into_parts(const ByteSource &source, std::uint64_t size,
                                 unsigned count, int *error) {
  std::vector<Part> parts(std::max(count, 1u));
  const std::size_t n = parts.size();
  auto offset = [&](std::size_t k) { return size / n * k; };
  std::vector<PartStart> starts(n);
  on_each(n - 1, source.startable_threads, [&](std::size_t k) {
    std::uint64_t until = k + 2 < n ? offset(k + 2) - 1 : to_the_end;
    starts[k + 1] = part_start(source, offset(k + 1), until);
  });
  for (const PartStart &start : starts)
    if (start.error != 0 && *error == 0) *error = start.error;
  place_parts(&starts, &parts);
  return parts;
}
