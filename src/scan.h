// Counting the pieces of a text between separators: the pass that sizes a
// split before any piece is made. A vector path serves machines that have
// AVX2; the portable path gives the same count everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>

// Maximal runs of bytes in text[0, size) that hold no separator.
std::uint64_t count_runs(const char *text, std::size_t size, char separator);

// How many bytes at the start of text[0, size) are the separator: a run of
// them (empty lines) is passed over eight bytes a step.
std::size_t separators_at_start(const char *text, std::size_t size,
                                char separator);

// Offsets just past the first or the last newline of text[0, size); 0
// when it holds none.
std::size_t after_first_newline(const char *text, std::size_t size);
std::size_t after_last_newline(const char *text, std::size_t size);

// The two paths, for the tests and benchmarks that compare them.
std::uint64_t count_runs_portable(const char *text, std::size_t size,
                                  char separator);
bool vector_path_available();
// Only to be called where vector_path_available() is true.
std::uint64_t count_runs_vector(const char *text, std::size_t size,
                                char separator);
