// The allocator's set-up with the C library's own allocator, which has
// nothing to set up; see allocator.h.
#include "allocator.h"

void prepare_allocator(char ** /*argv*/) {}
