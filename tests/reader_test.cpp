// Reading a file's lines: the chunk rule for zero bytes, streams longer or
// shorter than expected, reads that fail part-way or are interrupted, the
// size limit, a file that changes while it is read, how many times a file
// is read and on how many threads, and the start of a file read at once.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "line_model.h"
#include "reading/checking.h"
#include "reading/reading.h"

namespace {

// A file's stand-in: a string, read at offsets, that fails with EIO from
// offset `fail_after` on, if that is set. Once a read finds its end (the
// first reading has read it through: on one thread the whole reading, on
// several the counting of its lines) it may hold other bytes, as a file
// that changed, and its stamp changes with them, or fail elsewhere. Read
// from several threads.
struct Source {
  std::string bytes;
  std::size_t fail_after = std::string::npos;
  std::optional<std::string> bytes_when_read_again = std::nullopt;
  std::size_t fail_after_when_read_again = std::string::npos;
  bool read_again = false;
  int error = EIO;  // what a read that fails sets errno to
  // The most bytes one read gives, as a pipe or a slow disk may.
  std::size_t most_per_read = std::string::npos;
  std::uint64_t bytes_read = 0;
  // Reads that a signal interrupts (EINTR) before any byte is read.
  int interruptions = 0;
  // Memory runs out (std::bad_alloc) for reads from this offset on, before
  // the change or after it.
  std::size_t no_memory_after = std::string::npos;
  std::size_t no_memory_after_when_read_again = std::string::npos;
  // A file whose times never keep still: its stamp is another at every
  // look, its bytes the same.
  bool restless = false;
  // A file rewritten in place after every read: its first bytes count the
  // reads, so that no two readings find it the same.
  bool rewritten_after_each_read = false;
  // A file that a line is appended to after each of its first 100 reads,
  // as a busy log is while it is read: slower than it is read, so that the
  // reading comes to its end.
  bool grows_after_each_read = false;
  // The change comes after this many reads instead, where set.
  int change_after_reads = -1;
  // The size its stamp says, where that is not its own.
  std::optional<std::uint64_t> stamped_size = std::nullopt;
  // A read that fails once with EIO: the `fail_once_on`-th read that takes
  // the byte at `fail_once_at`.
  std::size_t fail_once_at = std::string::npos;
  int fail_once_on = 1;
  int reads_at_fail = 0;
  // How the change shows in the stamp: in both its times (a write), in the
  // change time alone (a copy that sets the modification time back), or in
  // neither (a write through a mapping).
  enum class Shows { both_times, change_time, nothing };
  Shows shows = Shows::both_times;
  // The change comes instead just before the `change_on`-th read that
  // takes the byte at `change_at`: between counting and making, say.
  std::size_t change_at = std::string::npos;
  int change_on = 2;
  int reads_at_change = 0;
  // A source that goes on past its end without end, its bytes over and
  // over, as a file the system makes as it is read may.
  bool endless = false;
  std::int64_t version = 0;  // its modification time
  std::int64_t changes = 0;  // its change time
  int reads = 0;
  std::mutex lock{};
};

void change(Source *source) {
  source->read_again = true;
  if (source->bytes_when_read_again) {
    source->bytes = *source->bytes_when_read_again;
    if (source->shows != Source::Shows::nothing) source->changes += 1;
    if (source->shows == Source::Shows::both_times) source->version += 1;
  }
  source->fail_after = source->fail_after_when_read_again;
  source->no_memory_after = source->no_memory_after_when_read_again;
}

ssize_t read_source(void *context, char *into, std::size_t size,
                    std::uint64_t offset) {
  auto *source = static_cast<Source *>(context);
  std::lock_guard<std::mutex> hold(source->lock);
  ++source->reads;
  if (offset >= source->no_memory_after) throw std::bad_alloc();
  if (offset >= source->fail_after) {
    errno = source->error;
    return -1;
  }
  if (source->interruptions > 0 && offset > 0) {
    --source->interruptions;
    errno = EINTR;
    return -1;
  }
  if (offset <= source->fail_once_at &&
      source->fail_once_at - offset < std::min(size, source->most_per_read) &&
      ++source->reads_at_fail == source->fail_once_on) {
    errno = EIO;
    return -1;
  }
  if (!source->read_again && offset <= source->change_at &&
      source->change_at - offset < std::min(size, source->most_per_read) &&
      ++source->reads_at_change == source->change_on)
    change(source);
  if (source->endless) {
    std::size_t n = std::min(size, source->most_per_read);
    for (std::size_t i = 0; i < n; ++i)
      into[i] = source->bytes[(offset + i) % source->bytes.size()];
    return static_cast<ssize_t>(n);
  }
  if (offset >= source->bytes.size()) {
    // The change comes at once, before the stamp is looked at again.
    if (!source->read_again && source->change_after_reads < 0 &&
        source->change_at == std::string::npos)
      change(source);
    return 0;
  }
  std::size_t end = std::min({source->bytes.size(), source->fail_after,
                              static_cast<std::size_t>(offset) +
                                  std::min(size, source->most_per_read)});
  std::memcpy(into, source->bytes.data() + offset, end - offset);
  source->bytes_read += end - offset;
  if (!source->read_again && source->reads == source->change_after_reads)
    change(source);
  if (source->grows_after_each_read && source->reads <= 100) {
    source->bytes += "appended line " + std::to_string(source->reads) + "\n";
    source->version += 1;
  }
  if (source->rewritten_after_each_read) {
    const std::string count = std::to_string(1'000'000 + source->reads);
    source->bytes.replace(0, count.size(), count);
    source->version += 1;
  }
  return static_cast<ssize_t>(end - offset);
}

FileStamp stamp_source(void *context) {
  auto *source = static_cast<Source *>(context);
  std::lock_guard<std::mutex> hold(source->lock);
  if (source->restless) source->version += 1;
  return FileStamp{.size = source->stamped_size.value_or(source->bytes.size()),
                   .modified_ns = source->version,
                   .changed_ns = source->changes};
}

ByteSource source_of(Source &source, unsigned startable_threads = ~0u) {
  return ByteSource{.read_at = read_source,
                    .stamp = stamp_source,
                    .context = &source,
                    .startable_threads = startable_threads};
}

Loaded load(Source &source, unsigned threads,
            std::uint64_t limit = max_text_size,
            unsigned startable_threads = ~0u) {
  return read_lines(source_of(source, startable_threads), threads, limit);
}

// Loading on one thread, and in parts on several, gives the same.
const unsigned thread_counts[] = {1, 4};

std::string on(unsigned threads) {
  return "on " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : "");
}

// The lines loaded, checked to be exact-size strings, and released.
std::vector<std::string> lines_in(DynStr *lines, std::uint32_t count) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    DynStr &line = lines[i];
    EXPECT_EQ(line.len, line.capacity);
    EXPECT_EQ(line.data[line.len], '\0');
    out.emplace_back(line.data, line.len);
  }
  return out;
}

std::vector<std::string> lines_of(Loaded &loaded) {
  std::vector<std::string> lines = lines_in(loaded.block.lines, loaded.count);
  release_loaded(&loaded);
  return lines;
}

std::vector<std::string> lines_of(FileStart &start) {
  std::vector<std::string> lines = lines_in(start.block.lines, start.count);
  str_dealloc_each(start.block.lines, start.count);
  block_free(&start.block);
  return lines;
}

// Where two lists of lines first part, with the index, or nothing when they
// are the same: a failure prints that, not a million lines.
std::string first_difference(const std::vector<std::string> &got,
                             const std::vector<std::string> &want) {
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
    if (got[i] != want[i])
      return "line " + std::to_string(i) + " is \"" + got[i].substr(0, 80) +
             "\", not \"" + want[i].substr(0, 80) + "\"";
  if (got.size() != want.size())
    return std::to_string(got.size()) + " lines, not " +
           std::to_string(want.size());
  return "";
}

// A file that does not change is read through once, counting and then
// making the lines, on texts that sit on every boundary of the parts and
// of the blocks they are read in: reading again is for files that change,
// and must never hide a fault of the first reading.
TEST(ReaderTest, UnchangedFileIsReadOnce) {
  auto repeated = [](const std::string &line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  struct Case {
    const char *name;
    std::string text;
  };
  const Case cases[] = {
      // 256 KiB blocks: lines of 1000 bytes run across them.
      {"lines across read blocks",
       repeated(std::string(999, 'x') + "\n", 3000)},
      // 400,000 bytes in four parts: each part but the first starts just
      // after a newline.
      {"parts that start after a newline",
       repeated(std::string(99, 'y') + "\n", 4000)},
      {"a line longer than a part",
       "a\n" + std::string(1'000'000, 'L') + "\nb\n"},
      {"a last line without newline",
       repeated("line\n", 100'000) + "no newline"},
      {"one byte per line", repeated("a\n", 700'000)},
      {"blank lines everywhere", repeated("\n\n\nab\n\n", 100'000)},
  };
  for (unsigned threads : thread_counts) {
    for (const Case &c : cases) {
      SCOPED_TRACE(on(threads) + ", " + c.name);
      Source source{c.text};
      Loaded loaded = load(source, threads);
      ASSERT_EQ(loaded.failure, LoadFailure::none);
      EXPECT_EQ(loaded.probe.readings, 1u) << "the text was read again";
      EXPECT_EQ(loaded.probe.buffers_grown, 0u)
          << "counting missed the longest line";
      EXPECT_EQ(first_difference(lines_of(loaded), lines_split_from(c.text)),
                "");
    }
  }
}

// The size limit holds the text of exactly that many bytes, and refuses one
// byte more, on the way of lines in parts and on that of a text with a zero
// byte alike.
TEST(ReaderTest, SizeLimitHoldsItsLastByte) {
  const std::uint64_t limit = 100'000;
  for (unsigned threads : thread_counts) {
    for (bool zero : {false, true}) {
      for (std::uint64_t size : {limit, limit + 1}) {
        SCOPED_TRACE(on(threads) + ", " + std::to_string(size) + " bytes" +
                     (zero ? " with a zero byte" : ""));
        std::string text(size, 'z');
        for (std::size_t at = 99; at < text.size(); at += 100) text[at] = '\n';
        if (zero) text[50] = '\0';
        Source source{text};
        Loaded loaded = load(source, threads, limit);
        EXPECT_EQ(loaded.failure,
                  size <= limit ? LoadFailure::none : LoadFailure::too_large);
        if (loaded.failure == LoadFailure::none) lines_of(loaded);
      }
    }
  }
}

// A read that a signal interrupts is tried again, on both ways of reading.
TEST(ReaderTest, InterruptedReadsAreTriedAgain) {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "line " + std::to_string(i) + "\n";
  for (unsigned threads : thread_counts) {
    for (bool zero : {false, true}) {
      SCOPED_TRACE(on(threads) + (zero ? ", with a zero byte" : ""));
      std::string file = text;
      if (zero) file[7] = '\0';
      Source source{file};
      source.interruptions = 5;
      Loaded loaded = load(source, threads);
      ASSERT_EQ(loaded.failure, LoadFailure::none);
      EXPECT_EQ(source.interruptions, 0);
      EXPECT_EQ(first_difference(lines_of(loaded),
                                 lines_split_from(text_read_in_chunks(file))),
                "");
    }
  }
}

// Where the system lets fewer threads start than there are parts, the
// calling thread reads the parts left: no line is lost, and the file is
// still read once.
TEST(ReaderTest, PartsNoThreadTookAreReadAllTheSame) {
  std::string text;
  for (int i = 0; i < 200'000; ++i) text += "line " + std::to_string(i) + "\n";
  for (unsigned startable : {0u, 1u, 2u}) {
    SCOPED_TRACE(std::to_string(startable) + " threads may start");
    Source source{text};
    Loaded loaded = load(source, 4, max_text_size, startable);
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(loaded.probe.readings, 1u);
    EXPECT_EQ(first_difference(lines_of(loaded), lines_split_from(text)), "");
  }
}

// Memory that runs out on any thread, counting or making the lines, fails
// the whole load with std::bad_alloc (which the editor reports as "Out of
// memory"), and the lines made so far are given back: no partial text.
TEST(ReaderTest, MemoryThatRunsOutFailsTheWholeLoad) {
  std::string text;
  for (int i = 0; i < 200'000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::size_t never = std::string::npos;
  struct Case {
    const char *name;
    std::size_t first, second;
  };
  const Case cases[] = {
      {"while reading, in the last part", 2'000'000, never},
      {"while making the lines, in the first part", never, 100'000},
      {"while making the lines, in the last part", never, 2'000'000}};
  for (unsigned threads : thread_counts) {
    for (const Case &c : cases) {
      // One thread makes the lines as it reads them: it has no second pass.
      if (threads == 1 && c.first == never) continue;
      SCOPED_TRACE(on(threads) + ", " + c.name);
      Source source{text};
      source.no_memory_after = c.first;
      source.no_memory_after_when_read_again = c.second;
      EXPECT_THROW(load(source, threads), std::bad_alloc);
    }
  }
}

// On one processor, loading takes one thread: more would only take turns.
TEST(ReaderTest, ThreadsFollowTheProcessorsAllowed) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_processors(), 1u);
  EXPECT_EQ(loading_threads(100'000'000), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(ReaderTest, ReadErrorIsNeverTakenForTheEnd) {
  std::string file;
  for (int i = 0; i < 300000; ++i) file += "line " + std::to_string(i) + "\n";
  const std::size_t never = std::string::npos;
  struct Case {
    const char *name;
    std::size_t fail_after;
    std::size_t fail_after_when_read_again;
  };
  const Case cases[] = {
      {"at once", 0, never},
      {"part-way", 5000, never},
      {"past the first block", 3'000'000, never},
      {"while making the lines", never, 1'500'000},
  };
  // The same on the way a text with a zero byte takes. A read that fails
  // where the text should end is no end either: only a read that gives
  // nothing is.
  std::string with_zero = file;
  with_zero[3] = '\0';
  const Case zero_cases[] = {
      {"while counting", 5000, never},
      {"while making the lines", never, 1'000'000},
      {"just where the whole text should end", with_zero.size(), never},
  };
  for (unsigned threads : thread_counts) {
    for (bool zero : {false, true}) {
      for (const Case &c : zero ? std::span<const Case>(zero_cases)
                                : std::span<const Case>(cases)) {
        // The system's reason is kept, whatever it is.
        for (int error : {EIO, ENXIO}) {
          // One thread makes the lines as it reads them: no second pass.
          if (threads == 1 && c.fail_after == never) continue;
          SCOPED_TRACE(on(threads) + (zero ? ", a text with a zero byte" : "") +
                       ", fails " + c.name + " with " + std::strerror(error));
          const std::string &text = zero ? with_zero : file;
          Source source{text, c.fail_after, std::nullopt,
                        c.fail_after_when_read_again};
          source.error = error;
          Loaded loaded = load(source, threads);
          EXPECT_EQ(loaded.failure, LoadFailure::read_error);
          EXPECT_EQ(loaded.error, error);
          EXPECT_EQ(loaded.block.lines, nullptr);
        }
      }
    }
  }
}

// A file that changes while it is read, between counting its lines and
// making them, is read again: the lines are always those of one version
// of it, whole, however many the first reading counted. A change may keep
// every line's length, so that only the file's stamp shows it: the lines
// are then checked against the file read again. Times that change while
// the bytes stay give the file all the same; a file whose bytes change on
// every reading fails.
TEST(ReaderTest, FileChangedWhileReadGivesOneVersionWhole) {
  auto lines = [](int from, int count, const char *shape) {
    std::string text;
    for (int i = from; i < from + count; ++i)
      text += shape + std::to_string(i) + "\n";
    return text;
  };
  struct Case {
    const char *name;
    std::string first, second;
  };
  const Case cases[] = {
      {"more lines", lines(0, 1000, "a"), lines(0, 400000, "longer b")},
      {"fewer lines", lines(0, 400000, "a"), lines(0, 1000, "b")},
      {"now empty", lines(0, 10000, "a"), ""},
      {"one-byte lines now", lines(0, 1000, "long line "),
       std::string(3'000'000, '\n') + lines(0, 1'000'000, "")},
      {"rewritten in place, every line as long", lines(0, 400000, "OLD "),
       lines(0, 400000, "NEW ")},
  };
  for (unsigned threads : thread_counts) {
    for (const Case &c : cases) {
      SCOPED_TRACE(on(threads) + ", " + c.name);
      Source source{c.first, std::string::npos, c.second};
      Loaded loaded = load(source, threads);
      ASSERT_EQ(loaded.failure, LoadFailure::none);
      EXPECT_GE(loaded.probe.readings + loaded.probe.checks, 2u)
          << "the change went unseen";
      EXPECT_EQ(first_difference(lines_of(loaded), lines_split_from(c.second)),
                "");
    }
    {
      SCOPED_TRACE(on(threads) + ", times never still");
      Source source{lines(0, 100'000, "a")};
      source.restless = true;
      Loaded loaded = load(source, threads);
      ASSERT_EQ(loaded.failure, LoadFailure::none);
      EXPECT_EQ(loaded.probe.readings, 1u);
      EXPECT_EQ(loaded.probe.checks, 1u);
      EXPECT_EQ(
          first_difference(lines_of(loaded), lines_split_from(source.bytes)),
          "");
    }
    SCOPED_TRACE(on(threads) + ", bytes never still");
    Source source{lines(0, 100'000, "a")};
    source.rewritten_after_each_read = true;
    Loaded loaded = load(source, threads);
    EXPECT_EQ(loaded.failure, LoadFailure::kept_changing);
    EXPECT_EQ(loaded.block.lines, nullptr);
  }
}

// A read that fails once is a file that cannot be read: while a middle
// part is counted, and while a part's start is looked for, it fails the
// load with the system's reason. Inside one long line read side by side,
// a share that failed is read again, after the shares before it, and the
// file loads whole.
TEST(ReaderTest, AReadThatFailsOnceFailsTheLoadUnlessReadAgainInPlace) {
  std::string lines;
  while (lines.size() < 4'000'000)
    lines +=
        "line " + std::to_string(lines.size()) + std::string(80, '.') + "\n";
  const std::string long_line = "a\n" + std::string(20'000'000, 'L') + "\nb\n";
  struct Case {
    const char *name;
    const std::string &text;
    std::size_t at;
    int on;  // the how-manyth read of that byte fails
    bool loads;
  };
  const Case cases[] = {
      {"counting a middle part", lines, 2'500'000, 1, false},
      {"looking for a part's start", lines, 2'000'010, 1, false},
      // Looked through for parts' starts, counted, then read for the line.
      {"a later share of a long line", long_line, 12'000'000, 3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Source source{c.text};
    source.fail_once_at = c.at;
    source.fail_once_on = c.on;
    Loaded loaded = load(source, 4);
    EXPECT_GE(source.reads_at_fail, c.on) << "no read failed";
    if (!c.loads) {
      EXPECT_EQ(loaded.failure, LoadFailure::read_error);
      EXPECT_EQ(loaded.error, EIO);
      EXPECT_EQ(loaded.block.lines, nullptr);
      continue;
    }
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(first_difference(lines_of(loaded), lines_split_from(c.text)), "");
  }
}

// A change that no time shows (a write through a mapping, turning a
// newline into another byte between counting and making) is found by the
// lines the making finds, in any part: the file is read again, and the
// lines are the new version's. A rewrite that sets the modification time
// back still moves the change time: the lines are checked, and found to
// be another version's.
TEST(ReaderTest, ChangesNoTimeShowsAreFoundAllTheSame) {
  std::string old_text;
  for (int i = 0; old_text.size() < 4'000'000; ++i)
    old_text += "OLD line " + std::to_string(1'000'000 + i) + "\n";
  // The byte it changes, read once by counting and again by making.
  std::size_t taken = 0;
  auto newline_taken_at = [&](std::size_t at) {
    std::string text = old_text;
    taken = text.find('\n', at);
    text[taken] = 'X';
    return text;
  };
  std::string rewritten = old_text;
  for (std::size_t at = 0;
       (at = rewritten.find("OLD", at)) != std::string::npos;)
    rewritten.replace(at, 3, "NEW");
  struct Case {
    const char *name;
    std::string now;
    std::size_t change_at;  // npos: once the file is read to its end
    Source::Shows shows;
    unsigned threads;
  };
  const Case cases[] = {
      {"a newline taken in the first part", newline_taken_at(10), taken,
       Source::Shows::nothing, 4},
      {"a newline taken in a middle part", newline_taken_at(2'100'000), taken,
       Source::Shows::nothing, 4},
      {"a newline taken in the last part", newline_taken_at(3'900'000), taken,
       Source::Shows::nothing, 4},
      {"rewritten, its modification time set back", rewritten,
       std::string::npos, Source::Shows::change_time, 1},
      {"the same, read in parts", rewritten, std::string::npos,
       Source::Shows::change_time, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Source source{old_text, std::string::npos, c.now};
    source.shows = c.shows;
    source.change_at = c.change_at;
    Loaded loaded = load(source, c.threads);
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(first_difference(lines_of(loaded), lines_split_from(c.now)), "");
  }
}

// A file that a line is appended to after every read loads all the same,
// and its lines are those of a version it held: its bytes up to a size it
// had, each as it was then.
TEST(ReaderTest, FileThatOnlyGrowsGivesAVersionItHeld) {
  for (unsigned threads : thread_counts) {
    SCOPED_TRACE(on(threads));
    std::string text;
    for (int i = 0; text.size() < 3'000'000; ++i)
      text += "line " + std::to_string(i) + "\n";
    Source source{text};
    source.grows_after_each_read = true;
    Loaded loaded = load(source, threads);
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_GE(loaded.probe.checks, 1u) << "a stamp that changed was trusted";
    std::vector<std::string> lines = lines_of(loaded);
    const std::vector<std::string> all = lines_split_from(source.bytes);
    ASSERT_GE(lines.size(), lines_split_from(text).size());
    ASSERT_LE(lines.size(), all.size());
    EXPECT_EQ(first_difference(
                  lines,
                  std::vector<std::string>(
                      all.begin(),
                      all.begin() + static_cast<std::ptrdiff_t>(lines.size()))),
              "");
  }
}

// A source that goes on past the size its stamp gives, without end (a
// file the system makes as it is read), is too large once it passes the
// limit, and the reading ends.
TEST(ReaderTest, SourceThatGoesOnWithoutEndIsTooLarge) {
  for (unsigned threads : thread_counts) {
    SCOPED_TRACE(on(threads));
    Source source{"an endless line of text\n"};
    source.endless = true;
    source.stamped_size = 3'000'000;
    Loaded loaded = load(source, threads, 10'000'000);
    EXPECT_EQ(loaded.failure, LoadFailure::too_large);
    EXPECT_EQ(loaded.block.lines, nullptr);
  }
}

// The size the stamp gives is only where the parts are cut: the file is
// read to its end, wherever that is.
TEST(ReaderTest, StreamLongerOrShorterThanStamped) {
  std::string file;
  for (int i = 0; i < 30000; ++i) file += "line " + std::to_string(i) + "\n";
  for (unsigned threads : thread_counts) {
    for (std::uint64_t hint :
         {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{file.size()},
          std::uint64_t{file.size() * 2}}) {
      SCOPED_TRACE(on(threads) + ", stamped " + std::to_string(hint) +
                   " bytes");
      Source source{file};
      source.stamped_size = hint;
      Loaded loaded = load(source, threads);
      ASSERT_EQ(loaded.failure, LoadFailure::none);
      EXPECT_EQ(first_difference(lines_of(loaded), lines_split_from(file)), "");
    }
  }
}

// A large text is read and split part by part; lines that straddle the
// parts, and a line longer than a part, come out whole.
TEST(ReaderTest, LargeTextIsSplitWhole) {
  std::string file;
  std::mt19937 random(11);
  while (file.size() < 9'000'000) {
    file += std::string(random() % 90, static_cast<char>('a' + random() % 26));
    file += random() % 7 == 0 ? "\n\n" : "\n";
    if (file.size() > 3'000'000 && file.size() < 3'000'100)
      file += std::string(5'000'000, 'L') + "\n";
  }
  for (unsigned threads : {1u, 4u, 15u}) {
    SCOPED_TRACE(on(threads));
    Source source{file};
    Loaded loaded = load(source, threads);
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(first_difference(lines_of(loaded), lines_split_from(file)), "");
  }
}

// A line of 256 KiB or more is read into the block that then holds it,
// once, and on several threads where it is long enough to share: reads
// that give little at a time, the end of the source inside such a line,
// several long lines among short ones, and a read that fails inside one.
// A text with a zero byte takes the chunk rule's way instead.
TEST(ReaderTest, LongLinesAreReadIntoTheirOwnBlocks) {
  using namespace std::string_literals;
  const std::string huge(10'000'000, 'H');
  const std::string shorts = "short\nlines\n\n";
  struct Case {
    const char *name;
    std::string text;
    unsigned in_place;
    std::size_t most_per_read = std::string::npos;
    std::size_t fail_after = std::string::npos;
  };
  const Case cases[] = {
      {"one line of 10 MB", huge + "\n", 1},
      {"one line without its newline", huge, 1},
      {"long lines among short ones",
       shorts + std::string(1'000'000, 'a') + "\n" + shorts +
           std::string(300'000, 'b') + "\n" + shorts,
       2},
      {"a line just too short", shorts + std::string(200'000, 's') + "\n", 0},
      {"reads of 100 kB at most", shorts + huge + "\n" + shorts, 1, 100'000},
      {"a read that fails inside the line", huge + "\n", 0, std::string::npos,
       7'000'000},
      {"a zero byte", "\0"s + huge + "\n", 0},
  };
  for (unsigned threads : thread_counts) {
    for (const Case &c : cases) {
      SCOPED_TRACE(on(threads) + ", " + c.name);
      Source source{c.text, std::string::npos, std::nullopt, c.fail_after};
      source.most_per_read = c.most_per_read;
      Loaded loaded = load(source, threads);
      if (c.fail_after != std::string::npos) {
        EXPECT_EQ(loaded.failure, LoadFailure::read_error);
        continue;
      }
      ASSERT_EQ(loaded.failure, LoadFailure::none);
      EXPECT_EQ(loaded.probe.readings, 1u);
      EXPECT_EQ(loaded.probe.long_lines_in_place, c.in_place);
      // Counting, making, and looking for where the parts begin, once: a
      // line that spans the places of several parts is not read through
      // again for each of them.
      EXPECT_LE(source.bytes_read, 3 * c.text.size());
      EXPECT_EQ(first_difference(lines_of(loaded),
                                 lines_split_from(text_read_in_chunks(c.text))),
                "");
    }
  }
}

// The check that a text read while its file's stamp changed is the file
// all the same: the file's bytes up to a size, under the chunk rule, with
// empty lines dropped, are the lines, or they are not; a read that fails
// proves nothing. A long line runs across the blocks the file is read in,
// with a zero byte past them that ends its chunk only where the chunks
// are counted from the line's start.
TEST(ReaderTest, CheckAgainstTheFileFindsEveryDifference) {
  using namespace std::string_literals;
  const std::string across =
      std::string(300'000, 'a') + "\0"s + std::string(2000, 'b') + "\nnext\n";
  struct Case {
    const char *name;
    std::string file;
    std::vector<std::string> lines;
    bool gives;
  };
  const Case cases[] = {
      {"the same", "ab\ncd\n", {"ab", "cd"}, true},
      {"no newline at the end", "ab\ncd", {"ab", "cd"}, true},
      {"empty lines dropped", "\n\nab\n\n\ncd\n\n", {"ab", "cd"}, true},
      {"a line shorter in the file", "a\ncd\n", {"ab", "cd"}, false},
      {"a line longer in the file", "abc\ncd\n", {"ab", "cd"}, false},
      {"a byte another", "ab\ncx\n", {"ab", "cd"}, false},
      {"a line more in the file", "ab\ncd\nef\n", {"ab", "cd"}, false},
      {"a line less in the file", "ab\n", {"ab", "cd"}, false},
      {"the last line shorter", "ab\nc", {"ab", "cd"}, false},
      {"a newline where the text has none", "a\nb\n", {"ab"}, false},
      {"a zero byte joins two lines", "ab\0x\ncd\n"s, {"abcd"}, true},
      {"chunks counted from the line's start", across,
       lines_split_from(text_read_in_chunks(across)), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DynStr> lines;
    for (const std::string &line : c.lines)
      lines.push_back(
          str_from_slice(line.data(), static_cast<std::int32_t>(line.size())));
    Source source{c.file};
    EXPECT_EQ(source_gives(source_of(source), c.file.size(), lines.data(),
                           static_cast<std::uint32_t>(lines.size())),
              c.gives);
    if (c.gives) {
      Source failing{c.file, c.file.size() / 2};
      EXPECT_FALSE(source_gives(source_of(failing), c.file.size(), lines.data(),
                                static_cast<std::uint32_t>(lines.size())))
          << "a read that failed proved it";
    }
    str_dealloc_each(lines.data(), static_cast<std::uint32_t>(lines.size()));
  }
}

TEST(ReaderTest, ZeroByteEndsWhatItsChunkGives) {
  const std::string long_line(2500, 'a');
  struct Case {
    const char *name;
    std::string file;
    std::string text;
  };
  const Case cases[] = {
      {"no zero byte", "ab\ncd\n", "ab\ncd\n"},
      {"rest of the line dropped", std::string("ab\0cd\nef\n", 9), "abef\n"},
      {"zero at the very end", std::string("ab\n\0", 4), "ab\n"},
      {"zero in the third chunk of a long line",
       long_line + std::string("\0z\nnext\n", 8),
       // Chunks of 1023 bytes: the zero sits in the third, whose rest
       // (and newline) is lost.
       long_line + "next\n"},
      {"zero at the start of a chunk", std::string(1023, 'b') + '\0' + "c\n",
       std::string(1023, 'b')},
  };
  // With times that change at every look, the lines are checked against
  // the file read again, under the same rule.
  for (bool touched : {false, true}) {
    for (unsigned threads : thread_counts) {
      for (const Case &c : cases) {
        SCOPED_TRACE(on(threads) + ", " + c.name +
                     (touched ? ", times touched" : ""));
        Source source{c.file};
        source.restless = touched;
        Loaded loaded = load(source, threads);
        ASSERT_EQ(loaded.failure, LoadFailure::none);
        EXPECT_EQ(loaded.probe.checks, touched ? 1u : 0u);
        EXPECT_EQ(lines_of(loaded), lines_split_from(c.text));
      }
    }
  }
}

// Zero bytes in a large text loaded in parts: the rule applies line by
// line in each part, a line whose newline it takes joins the next one even
// in the next part (or several parts on), and the text is still read
// once, and checked against the file once where its times change.
TEST(ReaderTest, ZeroBytesInALargeTextAreLoadedInParts) {
  std::mt19937 random(23);
  // Lines of up to three chunks, blank ones among them, a zero byte in
  // one line of `one_in`, anywhere in it.
  auto lines_with_zeros = [&](std::size_t size, int one_in) {
    std::string text;
    while (text.size() < size) {
      std::string line(random() % 3000, 'a' + static_cast<char>(random() % 26));
      if (random() % one_in == 0)
        line.insert(random() % (line.size() + 1), 1, '\0');
      text += line + "\n";
    }
    return text;
  };
  auto repeated = [](const std::string &line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  using namespace std::string_literals;
  struct Case {
    const char *name;
    std::string text;
  };
  // Four parts of 150,000 bytes: the second begins after the first
  // newline from byte 149,999 on. There a line whose zero byte took its
  // newline, then a blank line, then a line of its own: the second part
  // begins with the blank line, or with the line after it.
  auto at_the_cut = [&](std::size_t blank_lines_before) {
    const std::string piece = "zero\0junk\n"s + "\n";
    std::string text = repeated("filler\n", 20'000);
    std::size_t end = 150'000 - (piece.size() - blank_lines_before);
    text += std::string(end - text.size() - 1, 'g') + "\n" + piece + "AFTER\n";
    text += repeated("filler\n", (600'000 - text.size()) / 7 - 1);
    return text + std::string(600'000 - text.size() - 1, 'h') + "\n";
  };
  const Case cases[] = {
      {"zero bytes here and there", lines_with_zeros(600'000, 8)},
      {"zero bytes in most lines", lines_with_zeros(600'000, 2)},
      {"every newline taken: one line across every part",
       repeated("xy\0\n"s, 150'000)},
      {"lines that leave nothing", repeated("\0abc\n"s, 100'000) + "end\n"},
      {"a part begins with the line after a blank one", at_the_cut(0)},
      {"a part begins with a blank line", at_the_cut(1)},
  };
  for (bool touched : {false, true}) {
    for (unsigned threads : thread_counts) {
      for (const Case &c : cases) {
        SCOPED_TRACE(on(threads) + ", " + c.name +
                     (touched ? ", times touched" : ""));
        std::string kept = text_read_in_chunks(c.text);
        Source source{c.text};
        source.restless = touched;
        Loaded loaded = load(source, threads);
        ASSERT_EQ(loaded.failure, LoadFailure::none);
        EXPECT_EQ(loaded.probe.readings, 1u) << "the text was read again";
        EXPECT_EQ(loaded.probe.checks, touched ? 1u : 0u);
        // The block holds just the lines made: the text takes it over, and
        // room it widens later must give back no string still shown.
        EXPECT_EQ(loaded.block.records, loaded.count);
        std::vector<std::string> lines = lines_of(loaded);
        EXPECT_EQ(first_difference(lines, lines_split_from(kept)), "");
        auto after = std::find(lines.begin(), lines.end(), "AFTER");
        if (std::string(c.name).find("a part begins") == 0) {
          ASSERT_NE(after, lines.end()) << "no line of its own";
          EXPECT_EQ(*(after - 1), "zero");
        }
      }
    }
  }
}

}  // namespace

// The start of a file, its first screen's lines while the rest loads, is
// the whole lines among its first bytes that nothing after them can
// change, and then the start of the next line as far as those bytes go:
// the same as the start of what the whole load gives. A file no longer
// than those bytes is read whole, in one read.
TEST(ReaderTest, StartIsWhatTheWholeLoadBeginsWith) {
  using namespace std::string_literals;
  struct Case {
    const char *name;
    std::string text;
    std::size_t size;  // of the first bytes
    std::vector<std::string> whole;
    std::string partial;  // the start of the line after them, if any
    bool zero_byte;
  };
  const std::string long_line = "a\0"s + std::string(2000, 'b') + "\n";
  const Case cases[] = {
      {"cut inside a line", "ab\ncd\nef\n", 7, {"ab", "cd"}, "e", false},
      {"cut just after a newline", "ab\ncd\nef\n", 6, {"ab", "cd"}, "", false},
      {"blank lines dropped", "\n\nab\n\ncd\n\n", 9, {"ab", "cd"}, "", false},
      {"no whole line", "abcdef\n", 4, {}, "abcd", false},
      {"the whole file", "ab\ncd", 100, {"ab", "cd"}, "", false},
      {"the whole file, as large as the first bytes",
       "ab\ncd",
       5,
       {"ab", "cd"},
       "",
       false},
      {"an empty file", "", 100, {}, "", false},
      // "a\0b\n" gives "a", joined to the next line.
      {"a zero byte takes the last newline",
       "x\ny\nab\0\ncd\n"s,
       9,
       {"x", "y"},
       "abc",
       true},
      {"a zero byte before a kept newline",
       "a\0b\ncd\nef\n"s,
       8,
       {"acd"},
       "e",
       true},
      {"a zero byte after the last newline",
       "ab\ncd\ne\0f\ng\n"s,
       8,
       {"ab", "cd"},
       "e",
       true},
      // Its first chunk leaves "a"; the second is cut by the first bytes'
      // end, and has given 477 of its bytes so far.
      {"a long line with a zero byte",
       long_line,
       1500,
       {},
       "a" + std::string(477, 'b'),
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Source source{c.text};
    FileStart start = read_start(source_of(source), c.size);
    EXPECT_EQ(start.failure, LoadFailure::none);
    EXPECT_EQ(start.zero_byte, c.zero_byte);
    EXPECT_EQ(start.whole_file, c.text.size() <= c.size);
    EXPECT_EQ(start.last_is_partial, !c.partial.empty());
    if (start.whole_file) {
      EXPECT_LE(source.reads, 1) << "read more than once";
    }
    std::vector<std::string> want = c.whole;
    if (!c.partial.empty()) want.push_back(c.partial);
    EXPECT_EQ(lines_of(start), want);
    Source again{c.text};
    Loaded whole = load(again, 1);
    std::vector<std::string> all = lines_of(whole);
    ASSERT_GE(all.size(), want.size());
    all.resize(want.size());
    if (!c.partial.empty()) all.back().resize(c.partial.size());
    EXPECT_EQ(all, want) << "the whole load begins otherwise";
  }
}

// A start that changed while it was read is read again, and gives the
// start of the version it found still; one whose times never keep still
// gives its bytes, once read again the same; one whose bytes never keep
// still fails.
TEST(ReaderTest, StartThatChangedIsReadAgain) {
  const std::string old_text = "old one\nold two\nold three\n";
  const std::string new_text = "new one\nnew two\n";
  Source source{old_text, std::string::npos, new_text};
  source.change_after_reads = 1;
  FileStart start = read_start(source_of(source), 100);
  ASSERT_EQ(start.failure, LoadFailure::none);
  EXPECT_EQ(lines_of(start), lines_split_from(new_text));
  Source touched{old_text};
  touched.restless = true;
  FileStart touched_start = read_start(source_of(touched), 100);
  ASSERT_EQ(touched_start.failure, LoadFailure::none);
  EXPECT_EQ(lines_of(touched_start), lines_split_from(old_text));
  Source never_still{old_text};
  never_still.rewritten_after_each_read = true;
  EXPECT_EQ(read_start(source_of(never_still), 100).failure,
            LoadFailure::kept_changing);
}

namespace {

// A folder of its own for a test's files, removed however the test ends.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string name =
        (std::filesystem::temp_directory_path() / "reader-test-XXXXXX")
            .string();
    if (mkdtemp(name.data()) == nullptr)
      throw std::runtime_error("no temporary folder");
    path = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::int64_t coarse_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// A file's start is read whole where the file is no larger than it, and
// otherwise is the start of the lines the whole file gives.
TEST(ReaderTest, StartOfARealFile) {
  TempFolder folder;
  const std::string line = "a line of text\n";
  const std::size_t first_bytes = 256 * 1024;
  const std::size_t fit = first_bytes / line.size();
  for (std::size_t count : {fit, fit + 1}) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line;
    SCOPED_TRACE(std::to_string(text.size()) + " bytes");
    std::filesystem::path path = folder.path / "text";
    std::ofstream(path, std::ios::binary) << text;
    OpenedFile file = open_file(path.c_str());
    ASSERT_EQ(file.failure, LoadFailure::none);
    ByteSource source = file_source(&file, -1);
    FileStart start = read_start(source, first_bytes);
    EXPECT_EQ(start.whole_file, text.size() <= first_bytes);
    std::vector<std::string> lines = lines_of(start);
    if (text.size() > first_bytes) {
      // The whole lines that fit, and the first bytes of the next.
      ASSERT_EQ(lines.size(), fit + 1);
      EXPECT_EQ(lines.back(), line.substr(0, first_bytes % line.size()));
    } else {
      EXPECT_EQ(lines.size(), count);
    }
    Loaded whole = read_lines(source, 2, max_text_size);
    EXPECT_EQ(lines_of(whole).size(), count);
    close_file(&file);
  }
}

// A file's stamp before a reading is taken once the tick of the clock its
// times are kept by has passed the file's last change: a change within
// that tick would not show. Just written, the file changed in the tick
// that is now. A file that changes within every tick (a log being
// written) is never settled, and the wait for it ends all the same.
TEST(ReaderTest, StampWaitsForTheTickOfTheLastChange) {
  TempFolder folder;
  std::filesystem::path path = folder.path / "fresh";
  for (int round = 0; round < 3; ++round) {
    std::ofstream(path, std::ios::binary) << "changed " << round << "\n";
    OpenedFile file = open_file(path.c_str());
    ASSERT_EQ(file.failure, LoadFailure::none);
    Settled stamp = settled_stamp(file_source(&file, -1));
    EXPECT_TRUE(stamp.settled);
    EXPECT_LT(stamp.stamp.changed_ns, coarse_now_ns())
        << "the stamp was taken in the tick of the change";
    close_file(&file);
  }
  auto changing_now = [](void *) {
    return FileStamp{.changed_ns = coarse_now_ns()};
  };
  ByteSource busy{
      .read_at = nullptr, .stamp = changing_now, .context = nullptr};
  EXPECT_FALSE(settled_stamp(busy).settled);
}

// The size limit is the largest size a string can hold, checked on the
// size the file reports before anything is read: a sparse file of exactly
// that size is taken (reading it stops at once, as after a signal), one
// byte more is refused.
TEST(ReaderTest, FileOfTheLargestSizeIsTaken) {
  TempFolder folder;
  int stop = eventfd(1, EFD_CLOEXEC);  // readable: every read is cancelled
  ASSERT_GE(stop, 0);
  for (std::uint64_t size : {max_text_size, max_text_size + 1}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    std::filesystem::path file = folder.path / "sparse";
    { std::ofstream create(file); }
    std::filesystem::resize_file(file, size);
    OpenedFile opened = open_file(file.c_str());
    if (size == max_text_size) {
      ASSERT_EQ(opened.failure, LoadFailure::none);
      Loaded loaded = read_lines(file_source(&opened, stop), 8, max_text_size);
      close_file(&opened);
      EXPECT_EQ(loaded.failure, LoadFailure::abandoned)
          << "it was refused, not read";
    } else {
      EXPECT_EQ(opened.failure, LoadFailure::too_large);
    }
  }
  close(stop);
}

// A CPU quota caps the loading threads: rounded up to whole processors,
// and never raising the count the affinity mask allows.
TEST(ReaderTest, ProcessorQuotaCapsTheThreads) {
  struct Quota {
    const char *cpu_max;
    unsigned processors;
  };
  for (const Quota &q : {Quota{"max 100000\n", 0}, Quota{"100000 100000\n", 1},
                         Quota{"150000 100000\n", 2}, Quota{"50000 100000", 1},
                         Quota{"400000 100000\n", 4}, Quota{"", 0},
                         Quota{"lots 100000\n", 0}, Quota{"100000 0\n", 0}})
    EXPECT_EQ(processors_in_cpu_max(q.cpu_max), q.processors)
        << "cpu.max \"" << q.cpu_max << "\"";
  EXPECT_EQ(capped_by_quota(8, 2), 2u);
  EXPECT_EQ(capped_by_quota(2, 8), 2u) << "a quota raised the count";
  EXPECT_EQ(capped_by_quota(4, 0), 4u);
}
