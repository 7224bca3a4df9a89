// Loading the file to edit; see loader.h.
#include "loader.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include "line_reader.h"
#include "memory.h"
#include "scan.h"

namespace {

// The chunk size of line-by-line reading: a 1024-byte buffer less its zero.
constexpr std::size_t chunk_limit = 1023;
// A stream of unknown size starts with this much room, then doubles.
constexpr std::size_t first_room = 64 * 1024;
// Reads go straight into the text, this much at a time.
constexpr std::size_t read_step = 8 * 1024 * 1024;
// Loading takes a thread for every this many bytes, up to a limit.
constexpr std::uint64_t bytes_per_thread = 1024 * 1024;
constexpr std::uint64_t max_threads = 8;
// The text is split into lines this much at a time, and each part is
// given back once its lines are made, so the text and the lines do not
// take their full room together.
constexpr std::size_t split_step = 4 * 1024 * 1024;

std::size_t page_size() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t round_up(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}

// The file's bytes, in memory of their own rather than the heap's, so that
// what has been split into lines can be given back to the system at once.
struct RawText {
  char *bytes = nullptr;
  std::size_t len = 0;
  std::size_t room = 0;      // bytes mapped
  std::size_t released = 0;  // bytes at the start already given back
};

RawText map_text(std::size_t room) {
  RawText text;
  text.room = round_up(std::max<std::size_t>(room, 1), page_size());
  void *bytes = mmap(nullptr, text.room, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  text.bytes = static_cast<char *>(bytes);
  prefer_huge_pages(text.bytes, text.room);
  return text;
}

void grow_text(RawText *text) {
  std::size_t room =
      round_up(std::max(text->room * 2, first_room), page_size());
  void *bytes = mremap(text->bytes, text->room, room, MREMAP_MAYMOVE);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  text->bytes = static_cast<char *>(bytes);
  text->room = room;
  prefer_huge_pages(text->bytes, text->room);
}

// Gives back the whole pages of the text before `end`.
void release_before(RawText *text, std::size_t end) {
  std::size_t upto = end / page_size() * page_size();
  if (upto <= text->released) return;
  munmap(text->bytes + text->released, upto - text->released);
  text->released = upto;
}

void release_all(RawText *text) {
  if (text->bytes != nullptr && text->room > text->released)
    munmap(text->bytes + text->released, text->room - text->released);
  *text = RawText{};
}

enum class ReadResult { whole, failed, too_large };

// Reads the source to its end; errno tells why a read failed.
ReadResult read_all(ByteSource source, RawText *text, std::uint64_t cap) {
  while (true) {
    std::size_t limit = std::min<std::size_t>(text->room, cap);
    if (text->len == limit) {
      // As long as expected, or as the limit allows: the file may have
      // grown, and only reading on tells.
      char next = 0;
      ssize_t got = read_from(source, &next, 1, text->len);
      if (got < 0) return ReadResult::failed;
      if (got == 0) return ReadResult::whole;
      if (limit == cap) return ReadResult::too_large;
      grow_text(text);
      text->bytes[text->len++] = next;
      continue;
    }
    std::size_t want = std::min(limit - text->len, read_step);
    ssize_t got = read_from(source, text->bytes + text->len, want, text->len);
    if (got < 0) return ReadResult::failed;
    if (got == 0) return ReadResult::whole;
    text->len += static_cast<std::size_t>(got);
  }
}

// Splits the text at newlines into exact-size lines, giving the text back
// part by part as its lines are made.
Loaded split_into_lines(RawText *text) {
  std::uint64_t count = count_runs(text->bytes, text->len, '\n');
  std::size_t bytes = sizeof(DynStr) * std::max<std::size_t>(count, 1);
  auto *lines = static_cast<DynStr *>(checked_realloc(nullptr, bytes));
  prefer_huge_pages(lines, bytes);
  std::uint32_t made = 0;
  for (std::size_t at = 0; at < text->len;) {
    std::size_t end = std::min(text->len, at + split_step);
    // Each part ends after a newline, so that no line is cut in two.
    std::size_t after =
        after_first_newline(text->bytes + end - 1, text->len - end + 1);
    end = after != 0 ? end - 1 + after : text->len;
    made += fill_pieces(text->bytes + at, end - at, '\n', lines + made);
    release_before(text, end);
    at = end;
  }
  release_all(text);
  return Loaded{LoadFailure::none, 0, lines, made, false, {2}};
}

// Reads the whole text into memory of its own, then splits it: for a text
// with zero bytes, whose chunk rule rewrites the text before it is split.
Loaded load_whole_text(ByteSource source, std::uint64_t size_hint,
                       std::uint64_t limit) {
  RawText text = map_text(std::min<std::uint64_t>(size_hint, limit));
  errno = 0;
  ReadResult read = read_all(source, &text, limit);
  if (read != ReadResult::whole) {
    int error = errno != 0 ? errno : EIO;
    release_all(&text);
    return read == ReadResult::too_large
               ? no_lines(LoadFailure::too_large)
               : no_lines(LoadFailure::read_error, error);
  }
  if (std::memchr(text.bytes, '\0', text.len) != nullptr)
    text.len = keep_chunks_up_to_zero(text.bytes, text.len);
  return split_into_lines(&text);
}

ssize_t read_file_at(void *context, char *into, std::size_t size,
                     std::uint64_t offset) {
  return pread(*static_cast<int *>(context), into, size,
               static_cast<off_t>(offset));
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The smallest quota of the process's own control group and those above
// it, which all hold it to theirs; 0 when none sets one.
unsigned quota_processors() {
  constexpr const char *root = "/sys/fs/cgroup";
  std::string group = own_cgroup(file_text("/proc/self/cgroup"));
  unsigned smallest = 0;
  for (std::string at = group;; at = at.substr(0, at.rfind('/'))) {
    unsigned quota = processors_in_cpu_max(file_text(root + at + "/cpu.max"));
    if (quota > 0 && (smallest == 0 || quota < smallest)) smallest = quota;
    if (at.empty()) break;
  }
  return smallest;
}

}  // namespace

std::string own_cgroup(const std::string &proc_self_cgroup) {
  // The unified hierarchy's line is "0::/path"; "/" is the root.
  std::istringstream lines(proc_self_cgroup);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0::", 0) != 0) continue;
    std::string path = line.substr(3);
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path.find("..") == std::string::npos ? path : "";
  }
  return "";
}

unsigned processors_in_cpu_max(const std::string &cpu_max) {
  std::istringstream in(cpu_max);
  std::string quota;
  unsigned long long period = 0;
  if (!(in >> quota >> period) || period == 0 || quota == "max") return 0;
  char *end = nullptr;
  unsigned long long allowed = std::strtoull(quota.c_str(), &end, 10);
  if (end == quota.c_str() || *end != '\0' || allowed == 0) return 0;
  // Part of a processor's time still takes a whole one to run on.
  return static_cast<unsigned>((allowed + period - 1) / period);
}

unsigned capped_by_quota(unsigned processors, unsigned quota) {
  return quota > 0 ? std::min(processors, quota) : processors;
}

unsigned usable_processors() {
  unsigned usable = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    usable = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return capped_by_quota(usable, quota_processors());
}

unsigned loading_threads(std::uint64_t size) {
  std::uint64_t wanted = std::max<std::uint64_t>(1, size / bytes_per_thread);
  // A small file is read on one thread whatever the machine.
  if (wanted == 1) return 1;
  return static_cast<unsigned>(
      std::min<std::uint64_t>({wanted, usable_processors(), max_threads}));
}

namespace {

// Opens without blocking (a named pipe would wait for a writer) and then
// looks at what was opened, not at the name, so nothing can be swapped in
// between. Gives -1 for anything but a regular file.
int open_regular_file(const char *name, struct stat *info) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::size_t keep_chunks_up_to_zero(char *bytes, std::size_t size) {
  std::size_t kept = 0;
  for (std::size_t at = 0; at < size;) {
    std::size_t limit = std::min(size - at, chunk_limit);
    std::size_t chunk = after_first_newline(bytes + at, limit);
    if (chunk == 0) chunk = limit;
    std::size_t keep = strnlen(bytes + at, chunk);
    std::memmove(bytes + kept, bytes + at, keep);
    kept += keep;
    at += chunk;
  }
  return kept;
}

Loaded load_source(ByteSource source, std::uint64_t size, unsigned threads,
                   std::uint64_t limit) {
  Loaded read = read_lines(source, size, threads, limit);
  return read.zero_byte ? load_whole_text(source, size, limit) : read;
}

Loaded load_file(const char *name, int stop_fd, FirstLines first) {
  struct stat info {};
  int fd = open_regular_file(name, &info);
  if (fd < 0) return no_lines(LoadFailure::cannot_open);
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_text_size) {
    close(fd);
    return no_lines(LoadFailure::too_large);
  }
  ByteSource source{read_file_at, &fd, stop_fd};
  if (first.take != nullptr && size > first_lines_size) {
    Loaded lines = first_lines_of(source, first_lines_size);
    if (lines.count > 0) first.take(first.context, lines.lines, lines.count);
  }
  Loaded loaded = load_source(source, size, loading_threads(size));
  close(fd);
  return loaded;
}
