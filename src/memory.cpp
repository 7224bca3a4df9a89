// Heap memory; see memory.h.
#include "memory.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

void *checked_calloc(std::size_t count, std::size_t size) {
  void *block = std::calloc(count, size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

std::size_t page_size() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void *checked_realloc(void *block, std::size_t size) {
  void *grown = std::realloc(block, size);
  // When realloc refuses a nonzero size, the old block stays allocated and unchanged, so a caller
  // that catches the throw still owns it.
  if (grown == nullptr) throw std::bad_alloc();
  return grown;
}
