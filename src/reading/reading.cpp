// Reading a whole file's lines: one reading's phases in order (cut into
// parts, count them side by side, one block of exactly that many records,
// make each part's lines into its share, join the parts where the chunk
// rule runs a line across them; or, on one thread, one pass), and a
// reading done again where it did not hold one version of the file; see
// reading.h.
#include "reading/reading.h"

#include <new>
#include <vector>

#include "reading/checking.h"
#include "reading/chunk_rule.h"
#include "reading/counting.h"
#include "reading/fan_out.h"
#include "reading/making.h"
#include "reading/parts.h"
#include "reading/source.h"

namespace {

// One reading, whether what it made was not what it counted, and how many
// of the file's bytes it made its lines of.
struct Reading {
  Loaded loaded;
  bool changed = false;
  std::uint64_t bytes = 0;
};

Reading failed(LoadFailure why, int error) {
  return {.loaded = no_lines(why, error)};
}

// A read that failed because reading must stop is no failure of the file.
Reading failed_to_read(const ByteSource &source, int error) {
  if (must_stop(source)) return failed(LoadFailure::abandoned, 0);
  return failed(LoadFailure::read_error, error);
}

// A reading that must stop leaves what it made in its block, for the
// process's end, which takes it back at once.
Reading abandoned(LineBlock block) {
  return {.loaded = Loaded{.failure = LoadFailure::abandoned,
                           .error = 0,
                           .block = block,
                           .count = 0}};
}

std::vector<Count> count_parts(const ByteSource &source,
                               const std::vector<Part> &parts,
                               std::uint64_t size, unsigned threads,
                               std::uint64_t limit) {
  std::vector<Count> counts(parts.size());
  on_each(parts.size(), source.startable_threads, [&](std::size_t k) {
    unsigned stretches = stretches_for(parts[k], size, parts.size(), threads);
    counts[k] = count_part(source, parts[k], size, stretches, limit);
  });
  return counts;
}

Count all_of(const std::vector<Count> &counts) {
  Count all;
  for (const Count &count : counts) {
    all.lines += count.lines;
    all.bytes += count.bytes;
    all.has_zero = all.has_zero || count.has_zero;
    if (all.error == 0) all.error = count.error;
  }
  return all;
}

// A part's making: what it was handed, what it handed back.
struct PartMaking {
  ShareOrder order;
  Made made;
};

// Each part makes its lines into its share of the block, side by side,
// from the bytes counted and no more: a file that grew since (a log being
// written) gives the lines it held when it was counted. Memory that runs
// out is marked on the part, so that the others finish and every line
// made can be given back.
std::vector<PartMaking> make_parts(const ByteSource &source,
                                   const std::vector<Part> &parts,
                                   const std::vector<Count> &counts,
                                   const LineBlock &block, bool has_zero,
                                   unsigned threads) {
  std::vector<PartMaking> makings(parts.size());
  std::uint64_t offset = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    makings[k].order = {block.lines + offset, has_zero};
    offset += counts[k].lines;
  }
  on_each(parts.size(), source.startable_threads, [&](std::size_t k) {
    const Part counted{parts[k].from, parts[k].from + counts[k].bytes};
    try {
      make_share(source, counted, counts[k], threads, makings[k].order,
                 &makings[k].made);
    } catch (const std::bad_alloc &) {
      makings[k].made.out_of_memory = true;
    }
  });
  return makings;
}

// What the makings came to, gathered in one place.
struct Gathered {
  bool out_of_memory = false;
  bool changed = false;
  int error = 0;
  LoadProbe probe;
};

Gathered gathered(const std::vector<PartMaking> &makings) {
  Gathered all;
  for (const PartMaking &making : makings) {
    const Made &made = making.made;
    all.out_of_memory = all.out_of_memory || made.out_of_memory;
    all.changed = all.changed || made.changed;
    if (all.error == 0) all.error = made.error;
    all.probe.buffers_grown += made.buffers_grown;
    all.probe.long_lines_in_place += made.kept_in_place;
  }
  return all;
}

void release_made(const std::vector<PartMaking> &makings, LineBlock *block) {
  for (const PartMaking &making : makings)
    str_dealloc_each(making.order.slots, making.made.lines);
  block_free(block);
}

// The block's lines in order: under the chunk rule, the parts' lines
// closed up and joined, the block cut to their count.
std::uint32_t lines_in_order(const std::vector<PartMaking> &makings,
                             const Count &all, LineBlock *block) {
  if (!all.has_zero) return static_cast<std::uint32_t>(all.lines);
  std::vector<PartLines> parts;
  for (const PartMaking &making : makings)
    parts.push_back({.lines = making.order.slots,
                     .count = making.made.lines,
                     .edges = making.made.edges});
  std::uint32_t count = close_up(parts, block->lines);
  block_resize(block, count);
  return count;
}

// What the making came to. A making that failed gives back what it made,
// unless reading must stop.
Reading made(const ByteSource &source, const std::vector<PartMaking> &makings,
             const Count &all, LineBlock block) {
  const Gathered results = gathered(makings);
  if (results.out_of_memory || results.error != 0 || results.changed) {
    if (must_stop(source)) return abandoned(block);
    release_made(makings, &block);
  }
  if (results.out_of_memory) throw std::bad_alloc();
  if (results.error != 0) return failed_to_read(source, results.error);
  if (results.changed)
    return {.loaded = no_lines(LoadFailure::none, 0), .changed = true};
  std::uint32_t count = lines_in_order(makings, all, &block);
  return {.loaded = Loaded{.failure = LoadFailure::none,
                           .error = 0,
                           .block = block,
                           .count = count,
                           .probe = results.probe},
          .changed = false,
          .bytes = all.bytes};
}

// A reading on one thread, in one pass: counting the lines first would
// only read the source twice.
Reading read_in_one_pass(const ByteSource &source, std::uint64_t size,
                         std::uint64_t limit) {
  constexpr std::uint64_t bytes_a_line = 32;  // about, in code
  LineBlock block = block_of(size / bytes_a_line + 1);
  Made made;
  try {
    make_all(source, size, limit, &block, &made);
  } catch (const std::bad_alloc &) {
    str_dealloc_each(block.lines, made.lines);
    block_free(&block);
    throw;
  }
  if (made.error == 0 && !made.changed) {
    block_resize(&block, made.lines);
    LoadProbe probe{.buffers_grown = made.buffers_grown,
                    .long_lines_in_place = made.kept_in_place};
    return {.loaded = Loaded{.failure = LoadFailure::none,
                             .error = 0,
                             .block = block,
                             .count = made.lines,
                             .probe = probe},
            .changed = false,
            .bytes = made.bytes};
  }
  if (must_stop(source)) return abandoned(block);
  str_dealloc_each(block.lines, made.lines);
  block_free(&block);
  // A making with nothing to grow out of changes only past the limit.
  if (made.error != 0) return failed_to_read(source, made.error);
  return failed(LoadFailure::too_large, 0);
}

// One reading of the source: its phases in order.
Reading read_once(const ByteSource &source, std::uint64_t size,
                  unsigned threads, std::uint64_t limit) {
  if (threads <= 1) return read_in_one_pass(source, size, limit);
  int error = 0;
  std::vector<Part> parts = cut_into_parts(source, size, threads, &error);
  if (error != 0) return failed_to_read(source, error);
  std::vector<Count> counts = count_parts(source, parts, size, threads, limit);
  Count all = all_of(counts);
  if (all.error != 0) return failed_to_read(source, all.error);
  // Too large is too large, zero bytes or not.
  if (all.bytes > limit) return failed(LoadFailure::too_large, 0);
  LineBlock block = block_of(all.lines);
  std::vector<PartMaking> makings =
      make_parts(source, parts, counts, block, all.has_zero, threads);
  return made(source, makings, all, block);
}

// Whether the reading holds one version of the file: its stamp stayed as
// it was, settled before, or else its bytes, read again, give the lines.
// Only the second proves it where the stamp changes without its bytes (a
// log being written, times touched) or changed within a tick.
bool is_one_version(const ByteSource &source, const Settled &before,
                    const Reading &reading, unsigned *checks) {
  if (before.settled && source.stamp(source.context) == before.stamp)
    return true;
  *checks += 1;
  return source_gives(source, reading.bytes, reading.loaded.block.lines,
                      reading.loaded.count);
}

}  // namespace

Loaded no_lines(LoadFailure why, int error) {
  return Loaded{
      .failure = why,
      .error = error,
      .block = LineBlock{.lines = nullptr, .records = 0, .mapped = false},
      .count = 0};
}

void release_loaded(Loaded *loaded) {
  str_dealloc_each(loaded->block.lines, loaded->count);
  if (loaded->block.lines != nullptr) block_free(&loaded->block);
  *loaded = no_lines(LoadFailure::none, 0);
}

Loaded read_lines(const ByteSource &source, unsigned threads,
                  std::uint64_t limit) {
  unsigned checks = 0;
  for (unsigned reading = 1; reading <= max_readings; ++reading) {
    const Settled before = settled_stamp(source);
    Reading r = read_once(source, before.stamp.size, threads, limit);
    if (r.loaded.failure != LoadFailure::none) return r.loaded;
    if (!r.changed && is_one_version(source, before, r, &checks)) {
      r.loaded.probe.readings = reading;
      r.loaded.probe.checks = checks;
      return r.loaded;
    }
    // Another version of the file came while it was read. A reading that
    // must stop leaves its lines for the process's end.
    if (must_stop(source)) {
      r.loaded.failure = LoadFailure::abandoned;
      return r.loaded;
    }
    release_loaded(&r.loaded);
  }
  return no_lines(LoadFailure::kept_changing, 0);
}
