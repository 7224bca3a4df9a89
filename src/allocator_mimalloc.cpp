// The C++ allocation functions, where the editor is linked with mimalloc,
// an allocator made for the millions of small blocks that the lines of a
// large file are. mimalloc's own `new` ends the program when memory runs
// out; these give std::bad_alloc instead, which the editor turns into its
// message. Large OS pages are left off: on a machine whose fresh huge
// pages are slow to clear, loading took two to three times as long with
// them, at the median and in the tail.
#include <cstdlib>
#include <new>

namespace {

void *allocated(std::size_t size) {
  void *block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void *operator new(std::size_t size) { return allocated(size); }
void *operator new[](std::size_t size) { return allocated(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
