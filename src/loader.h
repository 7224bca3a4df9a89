// Loading the file to edit: only a regular file is read, and deciding that
// never blocks, so a named pipe or a device cannot trap the editor. The
// result is the file's lines, or the reason it could not be loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dynstr.h"
#include "ending.h"
#include "line_reader.h"

// The file the editor opens, in the current directory.
constexpr const char *file_name = "somecode.c";

// The largest text a string can hold: lengths travel as signed 32-bit.
constexpr std::uint64_t max_text_size = 0x7fffffff;

// How much of a file its first lines are taken from: a screen of any size
// seldom shows more. A file no larger is simply loaded.
constexpr std::size_t first_lines_size = 256 * 1024;

// A file opened to be loaded, or why it cannot be.
struct OpenedFile {
  LoadFailure failure;
  int fd;
  std::uint64_t size;
  // Reading stops, with the read error ECANCELED, once it is readable
  // (-1: never).
  int stop_fd;
};

// Opens the file, if it is a regular file no larger than a text may be.
OpenedFile open_file(const char *name, int stop_fd);
// Whether the file is large enough that its first lines are worth showing
// before the rest is read.
bool has_first_lines(const OpenedFile *file);
// The whole lines among the file's first `first_lines_size` bytes: the
// lines the whole file begins with.
Loaded load_first_lines(OpenedFile *file);
// The file's lines.
Loaded load_lines(OpenedFile *file);
// The file as a source of bytes, for reading it elsewhere.
ByteSource file_source(OpenedFile *file);
void close_file(OpenedFile *file);

// How a run ends when its file gave no lines, and the detail its message
// needs: the one place a load's failure becomes a way out. A read that a
// signal cut short ends it by the signal, where one came.
Outcome ending_of_load(LoadFailure failure, int error,
                       std::optional<int> signal);

// The processors this process may run on: its affinity mask, cut down to
// the CPU quota of the control group its container runs in. On one,
// threads would only take turns.
unsigned usable_processors();
// The parts of that, for tests to give the files' contents. The processors
// a cgroup's cpu.max ("QUOTA PERIOD" in microseconds, or
// "max PERIOD") allows, rounded up; 0 for no quota or a file that says
// none:
unsigned processors_in_cpu_max(const std::string &cpu_max);
// A quota caps the processors, never adds to them (0: no quota).
unsigned capped_by_quota(unsigned processors, unsigned quota);
// Loading takes a thread for every MiB, as far as there are processors to
// run them, up to 8: each takes its share of the page faults that making
// the lines costs.
unsigned loading_threads(std::uint64_t size);
