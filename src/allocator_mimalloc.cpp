// The allocator's set-up with mimalloc; see allocator.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "allocator.h"

namespace {

constexpr const char *large_pages_option = "MIMALLOC_LARGE_OS_PAGES";
// Each thread's first block of memory is otherwise committed a small page
// at a time, which keeps huge pages from the threads that load the lines.
constexpr const char *commit_delay_option = "MIMALLOC_EAGER_COMMIT_DELAY";
// Below this size small pages serve better: a huge page is zeroed whole
// however little of it is used, and starting again costs a little too.
constexpr off_t large_file_size = 32 * 1024 * 1024;

// valgrind puts its own allocator in place of mimalloc and would not follow
// the program into a second start.
bool under_valgrind() {
  const char *preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

bool large_file_to_open() {
  struct stat info {};
  return stat("somecode.c", &info) == 0 && S_ISREG(info.st_mode) &&
         info.st_size >= large_file_size;
}

}  // namespace

void prepare_allocator(char **argv) {
  if (std::getenv(large_pages_option) != nullptr || under_valgrind() ||
      !large_file_to_open())
    return;
  setenv(large_pages_option, "1", 1);
  setenv(commit_delay_option, "0", 0);  // the user's own setting stands
  execv("/proc/self/exe", argv);
  // Starting again failed: go on as things are.
}
