// A block of line records; see line_block.h.
#include "line_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory.h"

// A leak checker finds strings through the heap, the stacks and the
// program's data, but not through a mapping of the program's own: one that
// runs beside the editor is told where a mapped block lies. Without one,
// these stay null.
extern "C" {
[[gnu::weak]] void __lsan_register_root_region(const void *begin,
                                               std::size_t size);
[[gnu::weak]] void __lsan_unregister_root_region(const void *begin,
                                                 std::size_t size);
}

namespace {

// A block this large is mapped on its own: a heap block would be copied
// whole to grow.
constexpr std::size_t mapped_from = 1024 * 1024;

std::size_t bytes_for(std::uint64_t records) {
  return sizeof(DynStr) *
         static_cast<std::size_t>(std::max<std::uint64_t>(records, 1));
}

std::size_t pages_for(std::size_t bytes) {
  const std::size_t page = page_size();
  return (bytes + page - 1) / page * page;
}

void watch_region(const LineBlock &block) {
  if (__lsan_register_root_region != nullptr)
    __lsan_register_root_region(block.lines,
                                pages_for(bytes_for(block.records)));
}

void unwatch_region(const LineBlock &block) {
  if (__lsan_unregister_root_region != nullptr)
    __lsan_unregister_root_region(block.lines,
                                  pages_for(bytes_for(block.records)));
}

LineBlock mapped_block(std::uint64_t records) {
  void *pages =
      mmap(nullptr, pages_for(bytes_for(records)), PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  LineBlock block{.lines = static_cast<DynStr *>(pages),
                  .records = records,
                  .mapped = true};
  watch_region(block);
  return block;
}

// The pages move to where there is room for them; nothing is copied.
void remap(LineBlock *block, std::uint64_t records) {
  void *pages = mremap(block->lines, pages_for(bytes_for(block->records)),
                       pages_for(bytes_for(records)), MREMAP_MAYMOVE);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  unwatch_region(*block);
  block->lines = static_cast<DynStr *>(pages);
  block->records = records;
  watch_region(*block);
}

// A heap block that grows large enough moves into a mapping, once.
void move_into_a_mapping(LineBlock *block, std::uint64_t records) {
  LineBlock moved = mapped_block(records);
  std::memcpy(moved.lines, block->lines,
              bytes_for(std::min(block->records, records)));
  std::free(block->lines);
  *block = moved;
}

}  // namespace

LineBlock block_of(std::uint64_t records) {
  if (bytes_for(records) >= mapped_from) return mapped_block(records);
  return {.lines = static_cast<DynStr *>(
              checked_realloc(nullptr, bytes_for(records))),
          .records = records,
          .mapped = false};
}

LineBlock block_adopting(DynStr *lines, std::uint64_t records) {
  return {.lines = lines, .records = records, .mapped = false};
}

void block_resize(LineBlock *block, std::uint64_t records) {
  if (block->mapped) {
    remap(block, records);
  } else if (bytes_for(records) >= mapped_from) {
    move_into_a_mapping(block, records);
  } else {
    block->lines = static_cast<DynStr *>(
        checked_realloc(block->lines, bytes_for(records)));
    block->records = records;
  }
}

void block_free(LineBlock *block) {
  if (block->mapped) {
    unwatch_region(*block);
    munmap(block->lines, pages_for(bytes_for(block->records)));
  } else {
    std::free(block->lines);
  }
  *block = LineBlock{.lines = nullptr, .records = 0, .mapped = false};
}
