// How the text's line array is kept, on the floor of the text, under the
// edits: the one module that indexes the array or counts its records. It
// holds the lines in order in one block, and where lines are typed it
// leaves room after them, which a paste's later blocks of input fill, so
// that the lines after the cursor move a few times for a paste, not once
// for each block. The room stays until the array must change elsewhere
// (lines typed at another place, a join, a line after the last), so that
// typing at the same place again moves nothing either. Lines that joins
// remove leave their records at the end, each with an empty string of its
// own, until the array next grows or shrinks. The store keeps the count of
// lines: every change of the array changes it, so that no call is handed
// a count that no longer holds.
#pragma once

#include <cstdint>
#include <span>

#include "dynstr.h"
#include "line_block.h"

struct LineStore {
  LineBlock block;
  std::uint32_t count;  // the lines of the text
  // The room: `room_size` records from `room_at` on hold nothing, and line
  // room_at and those after it lie that far on. room_at stays where the
  // last lines typed ended, room or none, until typing stops.
  std::uint32_t room_at;
  std::uint32_t room_size;
  // For tests: how many times the lines after the room moved, to widen it
  // or to close it.
  unsigned moves;
};

// A store that takes over a block of exactly its `count` lines.
LineStore store_adopting(LineBlock block, std::uint32_t count);
// Gives back every string (vacated records' included) and the block.
void store_release(LineStore *store);

// How many lines the text has.
std::uint32_t store_count(const LineStore *store);
// Line `row`, which must be one of the text's.
DynStr *store_line(const LineStore *store, std::uint32_t row);

// Records for `added` lines typed before line `at`, where the caller puts
// them: gives the first, the others follow it. The lines from `at` on move
// on, unless room is left there already. A lone line typed at a place
// gets exactly its room, as a lone Enter needs no more; several at once (a
// paste), or lines typed right after others there, get room for an eighth
// of the text more, so that a long run of typed lines moves the lines
// after it about once.
DynStr *store_insert(LineStore *store, std::uint32_t at, std::uint32_t added);
// Records for `added` lines after the last, the array grown to exactly
// the new count, the room given back; gives the first.
DynStr *store_append(LineStore *store, std::uint32_t added);
// Line `at`, whose string the caller has taken, leaves the array, the
// room given back: the lines after it move up, and the record vacated at
// the end gets an empty string of its own.
void store_remove(LineStore *store, std::uint32_t at);

// The records in use, the room aside: the lines and the vacated records.
std::uint32_t store_records(const LineStore *store);
// The records of the room.
std::uint32_t store_room(const LineStore *store);
// The vacated records, after the lines.
std::span<const DynStr> store_vacated(const LineStore *store);
