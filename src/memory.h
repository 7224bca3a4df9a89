// Heap memory for the editor's own blocks, on the floor of the strings:
// allocations that never give a null pointer.
#pragma once

#include <cstddef>

// A refused request throws std::bad_alloc, so no null pointer is ever used
// as a buffer.
void *checked_calloc(std::size_t count, std::size_t size);
void *checked_realloc(void *block, std::size_t size);
// The system's page: what it maps, makes ready and gives back at a time.
std::size_t page_size();
