// Counting pieces between separators; see scan.h.
#include "scan.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#if !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#endif

namespace {

// A run starts at each byte that is not a separator and follows one (or
// the start of the text). `after_separator` says whether the byte before
// text[0] was a separator.
std::uint64_t count_starts(const char *text, std::size_t size, char separator,
                           bool after_separator) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    bool is_separator = text[i] == separator;
    count += static_cast<std::uint64_t>(!is_separator && after_separator);
    after_separator = is_separator;
  }
  return count;
}

}  // namespace

std::uint64_t count_runs_portable(const char *text, std::size_t size,
                                  char separator) {
  return count_starts(text, size, separator, true);
}

#if defined(__x86_64__)

// Asked of the C library, which learnt the processor's features as it
// started: the compiler's own way asks the processor again at every start,
// and on a virtual machine each question leaves it for the host. The C
// library's header is C that clang does not take as C++; the fuzzing
// build, which clang makes, asks the compiler's way.
#if defined(__clang__)
bool vector_path_available() { return __builtin_cpu_supports("avx2"); }
#else
bool vector_path_available() { return CPU_FEATURE_ACTIVE(AVX2); }
#endif

// 32 bytes at a time: a mask of the separators, and the bytes that are no
// separator but follow one are the starts of runs.
__attribute__((target("avx2"))) std::uint64_t count_runs_vector(
    const char *text, std::size_t size, char separator) {
  const __m256i wanted = _mm256_set1_epi8(separator);
  std::uint64_t count = 0;
  std::uint32_t before = 1;  // the start counts as after a separator
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    __m256i block =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i));
    auto separators = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, wanted)));
    std::uint32_t follows = (separators << 1) | before;
    count +=
        static_cast<std::uint64_t>(__builtin_popcount(~separators & follows));
    before = separators >> 31;
  }
  return count + count_starts(text + i, size - i, separator, before != 0);
}

#else

bool vector_path_available() { return false; }

std::uint64_t count_runs_vector(const char *text, std::size_t size,
                                char separator) {
  return count_runs_portable(text, size, separator);
}

#endif

std::uint64_t count_runs(const char *text, std::size_t size, char separator) {
  return vector_path_available() ? count_runs_vector(text, size, separator)
                                 : count_runs_portable(text, size, separator);
}

namespace {

// The offset after a byte that memchr or memrchr found, 0 for none.
std::size_t just_after(const void *found, const char *text) {
  return found == nullptr ? 0
                          : static_cast<std::size_t>(
                                static_cast<const char *>(found) - text) +
                                1;
}

}  // namespace

std::size_t separators_at_start(const char *text, std::size_t size,
                                char separator) {
  const std::uint64_t all =
      0x0101010101010101ULL * static_cast<unsigned char>(separator);
  std::size_t at = 0;
  for (std::uint64_t word; at + sizeof word <= size; at += sizeof word) {
    std::memcpy(&word, text + at, sizeof word);
    if (word != all) break;
  }
  while (at < size && text[at] == separator) ++at;
  return at;
}

std::size_t after_first_newline(const char *text, std::size_t size) {
  return just_after(std::memchr(text, '\n', size), text);
}

std::size_t after_last_newline(const char *text, std::size_t size) {
  return just_after(memrchr(text, '\n', size), text);
}
