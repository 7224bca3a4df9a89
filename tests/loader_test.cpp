// Loading: the chunk rule for zero bytes, streams longer or shorter than
// expected, and a read that fails part-way.
#include "loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A stream over a string that fails with EIO once `fail_after` bytes have
// been read, if that is set.
struct Source {
  std::string bytes;
  std::size_t fail_after = std::string::npos;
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

Loaded load(Source &source, std::uint64_t hint) {
  cookie_io_functions_t functions{};
  functions.read = read_source;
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

TEST(LoaderTest, ReadErrorIsNeverTakenForTheEnd) {
  std::string file(100000, 'x');
  for (std::size_t fail_after : {std::size_t{0}, std::size_t{5000}}) {
    SCOPED_TRACE("fails after " + std::to_string(fail_after) + " bytes");
    Source source{file, fail_after};
    Loaded loaded = load(source, file.size());
    EXPECT_EQ(loaded.failure, LoadFailure::read_error);
    EXPECT_EQ(loaded.error, EIO);
    EXPECT_EQ(loaded.lines, nullptr);
  }
}

// The size known beforehand is only a hint: the file may have changed.
TEST(LoaderTest, StreamLongerOrShorterThanExpected) {
  std::string file;
  for (int i = 0; i < 30000; ++i) file += "line " + std::to_string(i) + "\n";
  for (std::uint64_t hint :
       {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{file.size()},
        std::uint64_t{file.size() * 2}}) {
    SCOPED_TRACE("expected " + std::to_string(hint) + " bytes");
    Source source{file};
    Loaded loaded = load(source, hint);
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(lines_of(loaded), lines_in(file));
  }
}

// A large text is split part by part; lines that straddle the parts, and
// a line longer than a part, come out whole.
TEST(LoaderTest, LargeTextIsSplitWhole) {
  std::string file;
  std::mt19937 random(11);
  while (file.size() < 9'000'000) {
    file += std::string(random() % 90, static_cast<char>('a' + random() % 26));
    file += random() % 7 == 0 ? "\n\n" : "\n";
    if (file.size() > 3'000'000 && file.size() < 3'000'100)
      file += std::string(5'000'000, 'L') + "\n";
  }
  Source source{file};
  Loaded loaded = load(source, file.size());
  ASSERT_EQ(loaded.failure, LoadFailure::none);
  EXPECT_EQ(lines_of(loaded), lines_in(file));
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
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Source source{c.file};
    Loaded loaded = load(source, c.file.size());
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(lines_of(loaded), lines_in(c.text));
  }
}

}  // namespace
