// Work shared over threads, inside the reading: one piece of work for each
// of several parts side by side, and a range cut into equal shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Runs work(k) for every k below `count`, on threads of its own but for
// k = 0, which the caller's thread takes. Where no thread can be had (or
// no more than `startable`), the caller does the rest too. Memory that
// runs out on any of them is thrown as std::bad_alloc on the caller's
// thread, once every one is done.
void on_each(std::size_t count, unsigned startable,
             const std::function<void(std::size_t)> &work);

// Share k of `count` about equal shares of [0, length): where it begins
// and ends, the last taking what division leaves.
struct Share {
  std::uint64_t from, to;
};
Share share_of(std::uint64_t length, std::size_t count, std::size_t k);
