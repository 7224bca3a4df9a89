// The allocator's set-up with mimalloc; see allocator.h.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "allocator.h"
#include "loader.h"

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
  return stat(file_name, &info) == 0 && S_ISREG(info.st_mode) &&
         info.st_size >= large_file_size;
}

// Whether a path names the running program's own file.
bool is_this_program(const std::string &path) {
  struct stat named {
  }, running{};
  return stat(path.c_str(), &named) == 0 &&
         stat("/proc/self/exe", &running) == 0 &&
         named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

// The path the user started the program by: the name it was run as, or
// where a name without a slash lies on PATH, as the shell found it. Empty
// when that does not lead to this program.
std::string path_run_by(const char *name) {
  if (name == nullptr || *name == '\0') return "";
  if (std::strchr(name, '/') != nullptr)
    return is_this_program(name) ? name : "";
  const char *search = std::getenv("PATH");
  for (std::string dirs = search != nullptr ? search : "";;) {
    std::size_t colon = dirs.find(':');
    std::string dir = dirs.substr(0, colon);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (is_this_program(candidate)) return candidate;
    if (colon == std::string::npos) return "";
    dirs.erase(0, colon + 1);
  }
}

// mimalloc's own `new` ends the program when memory runs out; these give
// std::bad_alloc instead, which the editor turns into its message.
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

void prepare_allocator(char **argv) {
  // The option in the environment is the sign of the second start: there
  // is at most one.
  if (std::getenv(large_pages_option) != nullptr || under_valgrind() ||
      !large_file_to_open())
    return;
  if (setenv(large_pages_option, "1", 1) != 0) return;
  setenv(commit_delay_option, "0", 0);  // the user's own setting stands
  // The process takes its name (what ps and top show) from the path it is
  // started by: the one the user ran, a link of another name included, as
  // long as it leads to this very program; otherwise its own path, which
  // at least keeps the program's name where /proc/self/exe would give
  // "exe".
  if (std::string path = path_run_by(argv[0]); !path.empty())
    execv(path.c_str(), argv);
  char path[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
  if (size <= 0) return;
  path[size] = '\0';
  execv(path, argv);
  // Starting again failed: go on as things are.
}
