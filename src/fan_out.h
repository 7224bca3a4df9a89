// Work shared over threads, beside the loading: running one piece of work
// for each of several parts side by side, cutting a range into equal
// shares, and how many threads a file's size and the processors this
// process may run on are worth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

// The processors this process may run on: its affinity mask, cut down to
// the CPU quota of the control group its container runs in. On one,
// threads would only take turns.
unsigned usable_processors();
// The parts of that, for tests to give the files' contents. The processors
// a cgroup's cpu.max ("QUOTA PERIOD" in microseconds, or
// "max PERIOD") allows, rounded up; 0 for no quota or a file that says
// none:
unsigned processors_in_cpu_max(const std::string &cpu_max);
// A quota caps the processors, never adds to them (0: no quota).
unsigned capped_by_quota(unsigned processors, unsigned quota);
// Loading takes a thread for every MiB, as far as there are processors to
// run them, up to 8: each takes its share of the page faults that making
// the lines costs.
unsigned loading_threads(std::uint64_t size);
