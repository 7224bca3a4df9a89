// Work shared over threads; see fan_out.h.
#include "reading/fan_out.h"

#include <atomic>
#include <exception>
#include <new>
#include <thread>
#include <vector>

void on_each(std::size_t count, unsigned startable,
             const std::function<void(std::size_t)> &work) {
  if (count == 0) return;
  std::atomic<bool> out_of_memory = false;
  auto guarded = [&work, &out_of_memory](std::size_t k) {
    try {
      work(k);
    } catch (const std::bad_alloc &) {
      out_of_memory = true;
    }
  };
  // Room for every thread first: a vector that cannot grow must not
  // strand a thread that is already running.
  std::vector<std::thread> helpers;
  helpers.reserve(count);
  std::size_t k = 1;
  for (; k < count && k - 1 < startable; ++k) {
    try {
      helpers.emplace_back(guarded, k);
    } catch (const std::exception &) {
      break;  // no thread to be had: the caller does the rest
    }
  }
  guarded(0);
  for (; k < count; ++k) guarded(k);
  for (std::thread &helper : helpers) helper.join();
  if (out_of_memory) throw std::bad_alloc();
}

Share share_of(std::uint64_t length, std::size_t count, std::size_t k) {
  return {length / count * k,
          k + 1 == count ? length : length / count * (k + 1)};
}
