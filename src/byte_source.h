// Where a file's bytes come from, beside the loading, at its ground: reads
// at an offset, from several threads at once, each read bounded and each
// looking first at whether the reading must stop, so that nothing waits
// long for a reading that is no longer wanted; and the stamp by which a
// change to the file shows.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stop_token>

// Why a reading gives no lines.
enum class LoadFailure {
  none,
  cannot_open,    // missing, unreadable, or not a regular file
  too_large,      // more than the size limit
  read_error,     // a read failed part-way; the error says why
  kept_changing,  // every reading found the file changed while it was read
  abandoned,      // told to stop: what it made is left to the process's end
};

// What a change to the file changes: its identity, its size and its times.
// Two readings between which the stamp stayed the same read one version of
// the file.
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
  // The source's stamp now, once a change to it would show in the stamp.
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

// The most bytes one read asks for: a reading looks at the stop between
// reads, so this bounds how long a stop waits.
constexpr std::size_t most_per_read = 8 * 1024 * 1024;

// Whether reading must stop, for either cause.
bool must_stop(const ByteSource &source);
// One read of at most most_per_read bytes, tried again when a signal
// interrupts it. Once reading must stop, every read fails with ECANCELED.
ssize_t read_from(const ByteSource &source, char *into, std::size_t size,
                  std::uint64_t offset);
// Why the last read failed; a source that set no errno is taken to have
// had an I/O error.
int read_error();
