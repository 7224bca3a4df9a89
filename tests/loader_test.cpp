// Loading: the chunk rule for zero bytes, streams longer or shorter than
// expected, and a read that fails part-way.
#include "loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A stream over a string that fails with EIO once `fail_after` bytes have
// been read, if that is set. A seekable one may be read again from the
// start, and may then hold other bytes, as a file that changed.
struct Source {
  std::string bytes;
  std::size_t fail_after = std::string::npos;
  bool seekable = true;
  std::optional<std::string> bytes_when_read_again = std::nullopt;
  std::size_t fail_after_when_read_again = std::string::npos;
  std::size_t at = 0;
};

ssize_t read_source(void *cookie, char *buffer, std::size_t size) {
  auto *source = static_cast<Source *>(cookie);
  if (source->at >= source->fail_after) {
    errno = EIO;
    return -1;
  }
  std::size_t end =
      std::min({source->bytes.size(), source->fail_after, source->at + size});
  std::memcpy(buffer, source->bytes.data() + source->at, end - source->at);
  std::size_t got = end - source->at;
  source->at = end;
  return static_cast<ssize_t>(got);
}

int seek_source(void *cookie, off64_t *offset, int whence) {
  auto *source = static_cast<Source *>(cookie);
  if (whence == SEEK_CUR && *offset == 0) {
    *offset = static_cast<off64_t>(source->at);
    return 0;
  }
  if (whence != SEEK_SET || *offset != 0) return -1;
  if (source->bytes_when_read_again)
    source->bytes = *source->bytes_when_read_again;
  source->fail_after = source->fail_after_when_read_again;
  source->at = 0;
  return 0;
}

Loaded load(Source &source, std::uint64_t hint) {
  cookie_io_functions_t functions{};
  functions.read = read_source;
  if (source.seekable) functions.seek = seek_source;
  std::FILE *stream = fopencookie(&source, "r", functions);
  Loaded loaded = load_stream(stream, hint);
  std::fclose(stream);
  return loaded;
}

// The lines loaded, checked to be exact-size strings, and released.
std::vector<std::string> lines_of(Loaded &loaded) {
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < loaded.line_count; ++i) {
    DynStr &line = loaded.lines[i];
    EXPECT_EQ(line.len, line.capacity);
    EXPECT_EQ(line.data[line.len], '\0');
    lines.emplace_back(line.data, line.len);
    str_dealloc(&line);
  }
  std::free(loaded.lines);
  return lines;
}

// What splitting a text at newlines gives, blank lines dropped.
std::vector<std::string> lines_in(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
    } else if (!line.empty()) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A seekable file is read twice, first to count its lines; a stream that
// cannot be is read whole into memory. Both ways give the same.
const bool both_ways[] = {true, false};

std::string way(bool seekable) {
  return seekable ? "read twice" : "read once, whole";
}

TEST(LoaderTest, ReadErrorIsNeverTakenForTheEnd) {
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
      {"part-way through the second reading", never, 1'500'000},
  };
  for (bool seekable : both_ways) {
    for (const Case &c : cases) {
      SCOPED_TRACE(way(seekable) + ", fails " + c.name);
      Source source{file, c.fail_after, seekable, std::nullopt,
                    c.fail_after_when_read_again};
      Loaded loaded = load(source, file.size());
      if (!seekable && c.fail_after == never) {
        EXPECT_EQ(loaded.failure, LoadFailure::none);  // read only once
        lines_of(loaded);
        continue;
      }
      EXPECT_EQ(loaded.failure, LoadFailure::read_error);
      EXPECT_EQ(loaded.error, EIO);
      EXPECT_EQ(loaded.lines, nullptr);
    }
  }
}

// A file that changes between the two readings gives what the second saw,
// whole, however many lines the first counted.
TEST(LoaderTest, FileChangedBetweenReadingsGivesWhatWasReadLast) {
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
      {"more lines", lines(0, 1000, "a"), lines(0, 400000, "b")},
      {"fewer lines", lines(0, 400000, "a"), lines(0, 1000, "b")},
      {"now empty", lines(0, 10, "a"), ""},
      {"one-byte lines now", lines(0, 1000, "long line "),
       std::string(3'000'000, '\n') + lines(0, 1'000'000, "")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Source source{c.first, std::string::npos, true, c.second};
    Loaded loaded = load(source, c.first.size());
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(lines_of(loaded), lines_in(c.second));
  }
}

// The size known beforehand is only a hint: the file may have changed.
TEST(LoaderTest, StreamLongerOrShorterThanExpected) {
  std::string file;
  for (int i = 0; i < 30000; ++i) file += "line " + std::to_string(i) + "\n";
  for (bool seekable : both_ways) {
    for (std::uint64_t hint :
         {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{file.size()},
          std::uint64_t{file.size() * 2}}) {
      SCOPED_TRACE(way(seekable) + ", expected " + std::to_string(hint) +
                   " bytes");
      Source source{file, std::string::npos, seekable};
      Loaded loaded = load(source, hint);
      ASSERT_EQ(loaded.failure, LoadFailure::none);
      EXPECT_EQ(lines_of(loaded), lines_in(file));
    }
  }
}

// A large text is read and split part by part; lines that straddle the
// parts, and a line longer than a part, come out whole.
TEST(LoaderTest, LargeTextIsSplitWhole) {
  std::string file;
  std::mt19937 random(11);
  while (file.size() < 9'000'000) {
    file += std::string(random() % 90, static_cast<char>('a' + random() % 26));
    file += random() % 7 == 0 ? "\n\n" : "\n";
    if (file.size() > 3'000'000 && file.size() < 3'000'100)
      file += std::string(5'000'000, 'L') + "\n";
  }
  for (bool seekable : both_ways) {
    SCOPED_TRACE(way(seekable));
    Source source{file, std::string::npos, seekable};
    Loaded loaded = load(source, file.size());
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(lines_of(loaded), lines_in(file));
  }
}

TEST(LoaderTest, ZeroByteEndsWhatItsChunkGives) {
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
  for (bool seekable : both_ways) {
    for (const Case &c : cases) {
      SCOPED_TRACE(way(seekable) + ", " + c.name);
      Source source{c.file, std::string::npos, seekable};
      Loaded loaded = load(source, c.file.size());
      ASSERT_EQ(loaded.failure, LoadFailure::none);
      EXPECT_EQ(lines_of(loaded), lines_in(c.text));
    }
  }
}

}  // namespace
