// What a file is worth to read, beside the size limit: how many threads
// its size and the processors this process may run on are worth; see
// reading.h.
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "reading/reading.h"

namespace {

// Loading takes a thread for every this many bytes, up to a limit.
constexpr std::uint64_t bytes_per_thread = 1024 * 1024;
constexpr std::uint64_t max_threads = 8;

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The quota of the control group at the root of the process's view of
// them: a container's own, where the editor runs in one; 0 when none is
// set. Which group below it the process is in only /proc could say.
unsigned quota_processors() {
  return processors_in_cpu_max(file_text("/sys/fs/cgroup/cpu.max"));
}

}  // namespace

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
