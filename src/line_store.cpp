// How the text's line array is kept; see line_store.h.
#include "line_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Where the last lines typed ended once typing has stopped: past any line.
constexpr std::uint32_t no_room = std::numeric_limits<std::uint32_t>::max();

// Room for this many lines at least, once more than exact room is left: a
// few Enters typed in a small text move nothing either.
constexpr std::uint32_t least_room = 64;

std::uint32_t record_index(const LineStore *store, std::uint32_t row) {
  return row < store->room_at ? row : row + store->room_size;
}

// The vacated records lie after the lines, and only where there is no
// room: leaving room cuts them off.
void release_vacated(LineStore *store) {
  DynStr *lines = store->block.lines;
  for (std::uint64_t i = store->count + store->room_size;
       i < store->block.records; ++i)
    str_dealloc(&lines[i]);
}

// Makes the room at `at` `room` records: the vacated records go, as when
// the array grows to an exact size, and the lines from `at` on move on.
void widen_room(LineStore *store, std::uint32_t at, std::uint32_t room) {
  release_vacated(store);
  std::uint32_t old_room = store->room_size;
  block_resize(&store->block, std::uint64_t{store->count} + room);
  DynStr *lines = store->block.lines;
  std::memmove(&lines[at + room], &lines[at + old_room],
               sizeof(DynStr) * (store->count - at));
  store->room_at = at;
  store->room_size = room;
  store->moves += 1;
}

// The room is given back: the lines after it move back, and the array
// holds just the lines, as typing key by key leaves it.
void close_room(LineStore *store) {
  std::uint32_t at = std::exchange(store->room_at, no_room);
  if (store->room_size == 0) return;
  DynStr *lines = store->block.lines;
  std::memmove(&lines[at], &lines[at + store->room_size],
               sizeof(DynStr) * (store->count - at));
  store->room_size = 0;
  store->moves += 1;
  block_resize(&store->block, store->count);
}

}  // namespace

LineStore store_adopting(LineBlock block, std::uint32_t count) {
  return LineStore{.block = block,
                   .count = count,
                   .room_at = no_room,
                   .room_size = 0,
                   .moves = 0};
}

void store_release(LineStore *store) {
  DynStr *lines = store->block.lines;
  auto records = static_cast<std::uint32_t>(store->block.records);
  std::uint32_t before = store->room_size == 0 ? records : store->room_at;
  std::uint32_t after = before + store->room_size;
  str_dealloc_each(lines, before);
  str_dealloc_each(lines + after, records - after);
  block_free(&store->block);
  *store = LineStore{};
}

std::uint32_t store_count(const LineStore *store) { return store->count; }

DynStr *store_line(const LineStore *store, std::uint32_t row) {
  return &store->block.lines[record_index(store, row)];
}

DynStr *store_insert(LineStore *store, std::uint32_t at, std::uint32_t added) {
  bool goes_on = store->room_at == at;  // from the last lines typed
  if (!goes_on) close_room(store);
  // More than one line at once is a paste, and more of it may come.
  bool more_to_come = goes_on || added > 1;
  if (store->room_size < added)
    widen_room(
        store, at,
        more_to_come ? std::max({added, store->count / 8, least_room}) : added);
  DynStr *first = &store->block.lines[at];
  store->room_at = at + added;
  store->room_size -= added;
  store->count += added;
  return first;
}

DynStr *store_append(LineStore *store, std::uint32_t added) {
  close_room(store);
  release_vacated(store);
  block_resize(&store->block, std::uint64_t{store->count} + added);
  DynStr *first = &store->block.lines[store->count];
  store->count += added;
  return first;
}

void store_remove(LineStore *store, std::uint32_t at) {
  close_room(store);
  DynStr empty = str_new();
  DynStr *lines = store->block.lines;
  const std::uint32_t count = store->count;
  std::memmove(&lines[at], &lines[at + 1], sizeof(DynStr) * (count - at - 1));
  lines[count - 1] = empty;
  store->count -= 1;
}

std::uint32_t store_records(const LineStore *store) {
  return static_cast<std::uint32_t>(store->block.records) - store->room_size;
}

std::uint32_t store_room(const LineStore *store) { return store->room_size; }

std::span<const DynStr> store_vacated(const LineStore *store) {
  std::uint64_t first = std::uint64_t{store->count} + store->room_size;
  return {store->block.lines + first,
          static_cast<std::size_t>(store->block.records - first)};
}
