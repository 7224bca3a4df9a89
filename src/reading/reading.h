// Reading a file's lines, beside the loading: the one face of the reading,
// whose phases stay private in this folder. A file's lines are its runs of
// bytes between newlines, empty ones dropped, each made an exact-size
// string in one block of exactly as many records, which the text adopts;
// where a zero byte stands, the rule of line-by-line reading through a
// 1024-byte buffer applies first (chunk_rule.h). The text read is always
// that of one version of the file, however it changes while it is read.
// Here: where bytes come from and the stamp that shows a change, the
// reasons a reading fails, the start of a file read at once, the whole
// read, what a file is worth to read, and what tests observe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include "line_block.h"

// Why a reading gives no lines.
enum class LoadFailure {
  none,
  cannot_open,    // missing, unreadable, or not a regular file
  too_large,      // more than the size limit
  read_error,     // a read failed part-way; the error says why
  kept_changing,  // the file's bytes changed on every reading
  abandoned,      // told to stop: what it made is left to the process's end
};

// What a change to the file changes: its identity, its size and its times.
// Two readings between which the stamp stayed the same, settled before,
// read one version of the file.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp &) const = default;
};

struct ByteSource {
  // Reads up to `size` bytes at `offset` into `into`, giving how many were
  // read (0 at the end) or -1 with errno set. Called from several threads.
  ssize_t (*read_at)(void *context, char *into, std::size_t size,
                     std::uint64_t offset);
  // The source's stamp now.
  FileStamp (*stamp)(void *context);
  void *context;
  // Readable once reading must stop: an ending signal came (-1: never).
  int stop_fd = -1;
  // Asked once the reading is no longer wanted.
  std::stop_token stop = {};
  // For tests: how many threads the system lets start, standing in for
  // one that refuses them, when the calling thread must read every part.
  unsigned startable_threads = ~0u;
};

// A stamp taken before a reading, and whether any change after it would
// show: a file's times are kept to the tick of a coarse clock, so a change
// within the tick in which it last changed leaves them as they are.
struct Settled {
  FileStamp stamp;
  bool settled;
};
// The source's stamp once the tick of its last change has passed, waiting
// at most a few ticks: a file that changes again and again within them (a
// log being written) gives the stamp it has then, not settled, and its
// reading must prove otherwise that it read one version of it.
Settled settled_stamp(const ByteSource &source);

// The file the editor opens, in the current directory.
constexpr const char *file_name = "somecode.c";

// The largest text a string can hold: lengths travel as signed 32-bit.
constexpr std::uint64_t max_text_size = 0x7fffffff;

// A file opened to be loaded, or why it cannot be.
struct OpenedFile {
  LoadFailure failure;
  int fd;
  FileStamp stamp;  // as it was opened
};

// Opens the file, if it is a regular file no larger than a text may be.
// Deciding that never blocks: a named pipe or a device cannot trap the
// editor.
OpenedFile open_file(const char *name);
// The file as a source of bytes; reading stops once `stop_fd` is readable
// (-1: never).
ByteSource file_source(OpenedFile *file, int stop_fd);
void close_file(OpenedFile *file);

// The start of a file, read at once: the lines among its first bytes,
// which a large file's first screen is drawn from while the rest is read,
// and which for a small file are all it has.
struct FileStart {
  LoadFailure failure;
  int error;  // errno of a read error
  // The lines, each an exact-size string, in a block of exactly `count`.
  LineBlock block;
  std::uint32_t count;
  // The file ends among the bytes read: these are all its lines.
  bool whole_file;
  // Otherwise the last line may be only the start of its line.
  bool last_is_partial;
  bool zero_byte;   // a zero byte stands among the bytes read
  FileStamp stamp;  // of the version read
};

// The lines among the source's first `most` bytes, or all of a smaller
// source's. Where the file goes on, they are the whole lines, those that no
// byte after them can change (up to the last newline the chunk rule
// leaves, where a zero byte stands: a line whose newline it takes joins
// the next), then the start of the line after them. A small source is
// read in one read: its stamp says where it ends. The start is always
// that of one version of the file; a source whose bytes change on every
// reading fails as kept_changing.
FileStart read_start(const ByteSource &source, std::size_t most);

// What tests see of a reading.
struct LoadProbe {
  // How many times the source was read through (counted, then made): once
  // for a file that does not change.
  unsigned readings = 0;
  // How many readings were checked against the file read again, their
  // stamp having changed or being too fresh to tell.
  unsigned checks = 0;
  // How often a buffer that makes lines had to grow: counting sizes it for
  // the longest line, so an unchanged source grows none.
  unsigned buffers_grown = 0;
  // How many long lines were kept in the buffer they were read into, so
  // read once into the block that holds them: every line of at least
  // 256 KiB, where no zero byte stands in the source.
  unsigned long_lines_in_place = 0;
};

// The lines of a whole source. No lines, and no block, unless `failure` is
// none; but a reading abandoned part-way leaves what it made in its block.
struct Loaded {
  LoadFailure failure;
  int error;  // errno of a read error, 0 otherwise
  LineBlock block;
  std::uint32_t count;
  LoadProbe probe = {};
};

// A reading that gave no lines: why, and the errno where a read failed.
Loaded no_lines(LoadFailure why, int error);
// Gives the lines and their block back.
void release_loaded(Loaded *loaded);

// How many times a file whose bytes keep changing is read before its load
// fails.
constexpr unsigned max_readings = 4;

// Reads the source to its end in up to `threads` parts: a file that only
// grows meanwhile gives its bytes up to a size it had. Its stamp says how
// large it is; it may turn out longer or shorter. More than `limit` bytes
// are too large. Memory that runs out is thrown as std::bad_alloc.
Loaded read_lines(const ByteSource &source, unsigned threads,
                  std::uint64_t limit);

// What a file is worth to read: a thread for every MiB, as far as there
// are processors to run them, up to 8; each takes its share of the page
// faults that making the lines costs.
unsigned loading_threads(std::uint64_t size);
// The processors this process may run on: its affinity mask, cut down to
// the CPU quota of the control group its container runs in. On one,
// threads would only take turns.
unsigned usable_processors();
// The parts of that, for tests to give the files' contents. The processors
// a cgroup's cpu.max ("QUOTA PERIOD" in microseconds, or "max PERIOD")
// allows, rounded up; 0 for no quota or a file that says none:
unsigned processors_in_cpu_max(const std::string &cpu_max);
// A quota caps the processors, never adds to them (0: no quota).
unsigned capped_by_quota(unsigned processors, unsigned quota);
