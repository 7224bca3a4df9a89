// Heap memory; see memory.h.
#include "memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t huge_page_size = 2 * 1024 * 1024;

}  // namespace

void *checked_calloc(std::size_t count, std::size_t size) {
  void *block = std::calloc(count, size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void *checked_realloc(void *block, std::size_t size) {
  void *grown = std::realloc(block, size);
  if (grown == nullptr) throw std::bad_alloc();
  return grown;
}

void prefer_huge_pages(void *start, std::size_t size) {
  if (size < huge_page_size) return;
  // madvise takes whole pages; a block from the allocator may not start on
  // one. Where huge pages are not offered this is a no-op.
  auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(start);
  std::uintptr_t first = (begin + page - 1) / page * page;
  std::uintptr_t last = (begin + size) / page * page;
  if (last > first)
    madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}
