// Reading a file's lines; see line_reader.h.
#include "line_reader.h"

#include <cerrno>
#include <new>
#include <vector>

#include "checking.h"
#include "chunk_rule.h"
#include "counting.h"
#include "fan_out.h"
#include "file_parts.h"
#include "line_making.h"

namespace {

// One reading, whether what it made was not what it counted, and how many
// of the file's bytes it made its lines of.
struct Reading {
  Loaded loaded;
  bool changed = false;
  std::uint64_t bytes = 0;
};

Reading failed(LoadFailure why, int error) { return {no_lines(why, error)}; }

// A read that failed because reading must stop is no failure of the file.
Reading failed_to_read(const ByteSource &source, int error) {
  if (must_stop(source)) return failed(LoadFailure::abandoned, 0);
  return failed(LoadFailure::read_error, error);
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

// Each part makes its lines into its share of the block, side by side.
// Memory that runs out is marked on the part, so that the others finish
// and every line made can be given back.
std::vector<Making> make_parts(const ByteSource &source,
                               const std::vector<Part> &parts,
                               const std::vector<Count> &counts,
                               const LineBlock &block, bool has_zero,
                               unsigned threads) {
  std::vector<Making> makings(parts.size());
  std::uint64_t offset = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    makings[k].slots = block.lines + offset;
    makings[k].keeps_chunks = has_zero;
    offset += counts[k].lines;
  }
  on_each(parts.size(), source.startable_threads, [&](std::size_t k) {
    // The bytes counted, and no more: a file that grew since (a log being
    // written) gives the lines it held when it was counted.
    const Part counted{parts[k].from, parts[k].from + counts[k].bytes};
    try {
      make_share(source, counted, counts[k], threads, &makings[k]);
    } catch (const std::bad_alloc &) {
      makings[k].out_of_memory = true;
    }
  });
  return makings;
}

void release_made(const std::vector<Making> &makings, LineBlock *block) {
  for (const Making &making : makings)
    str_dealloc_each(making.slots, making.made);
  block_free(block);
}

// The block's lines in order: under the chunk rule, the parts' lines
// closed up and joined, the block cut to their count.
std::uint32_t lines_in_order(const std::vector<Making> &makings,
                             std::uint64_t counted, bool has_zero,
                             LineBlock *block) {
  if (!has_zero) return static_cast<std::uint32_t>(counted);
  std::vector<PartLines> parts;
  for (const Making &making : makings)
    parts.push_back({making.slots, making.made, making.edges});
  std::uint32_t count = close_up(parts, block->lines);
  block_resize(block, count);
  return count;
}

LoadProbe probe_of(const std::vector<Making> &makings) {
  LoadProbe probe;
  for (const Making &making : makings) {
    probe.buffers_grown += making.buffers_grown;
    probe.long_lines_in_place += making.kept_in_place;
  }
  return probe;
}

// What the making came to. A making that failed gives back what it made,
// but where reading must stop: then its lines are left in the block for
// the process's end, which takes them back at once.
Reading made(const ByteSource &source, std::vector<Making> &makings,
             const Count &all, LineBlock block) {
  bool out_of_memory = false, changed = false;
  int error = 0;
  for (const Making &making : makings) {
    out_of_memory = out_of_memory || making.out_of_memory;
    changed = changed || making.changed;
    if (error == 0) error = making.error;
  }
  if (out_of_memory || error != 0 || changed) {
    if (must_stop(source)) return {Loaded{LoadFailure::abandoned, 0, block, 0}};
    release_made(makings, &block);
  }
  if (out_of_memory) throw std::bad_alloc();
  if (error != 0) return failed_to_read(source, error);
  if (changed) return {no_lines(LoadFailure::none, 0), true};
  std::uint32_t count =
      lines_in_order(makings, all.lines, all.has_zero, &block);
  return {Loaded{LoadFailure::none, 0, block, count, probe_of(makings)}, false,
          all.bytes};
}

// A reading on one thread, in one pass: counting the lines first would
// only read the source twice.
Reading read_in_one_pass(const ByteSource &source, std::uint64_t size,
                         std::uint64_t limit) {
  constexpr std::uint64_t bytes_a_line = 32;  // about, in code
  LineBlock block = block_of(size / bytes_a_line + 1);
  std::vector<Making> makings(1);
  try {
    make_in_one_pass(source, size, limit, &block, &makings[0]);
  } catch (const std::bad_alloc &) {
    release_made(makings, &block);
    throw;
  }
  const Making &making = makings[0];
  if (making.error == 0 && !making.changed) {
    block_resize(&block, making.made);
    return {Loaded{LoadFailure::none, 0, block, making.made, probe_of(makings)},
            false, making.bytes};
  }
  if (must_stop(source)) return {Loaded{LoadFailure::abandoned, 0, block, 0}};
  release_made(makings, &block);
  // A making with nothing to grow out of changes only past the limit.
  if (making.error != 0) return failed_to_read(source, making.error);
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
  std::vector<Making> makings =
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
  return Loaded{why, error, LineBlock{nullptr, 0, false}, 0};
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
