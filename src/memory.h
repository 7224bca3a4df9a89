// Heap memory for the editor's own blocks, on the floor of the strings:
// allocations that never give a null pointer, and the huge-page advice for
// the large blocks that loading makes.
#pragma once

#include <cstddef>

// A refused request throws std::bad_alloc, so no null pointer is ever used
// as a buffer.
void *checked_calloc(std::size_t count, std::size_t size);
void *checked_realloc(void *block, std::size_t size);

// Asks for huge pages behind a large block, where the kernel offers them:
// far fewer page faults, and a faster exit.
void prefer_huge_pages(void *start, std::size_t size);
