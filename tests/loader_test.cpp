// Loading: the chunk rule for zero bytes, streams longer or shorter than
// expected, and a read that fails part-way.
#include "loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

std::string text_of(Loaded &loaded) {
  EXPECT_EQ(loaded.text.len, loaded.text.capacity);
  EXPECT_EQ(loaded.text.data[loaded.text.len], '\0');
  std::string text(loaded.text.data, loaded.text.len);
  str_dealloc(&loaded.text);
  return text;
}

TEST(LoaderTest, ReadErrorIsNeverTakenForTheEnd) {
  std::string file(100000, 'x');
  for (std::size_t fail_after : {std::size_t{0}, std::size_t{5000}}) {
    SCOPED_TRACE("fails after " + std::to_string(fail_after) + " bytes");
    Source source{file, fail_after};
    Loaded loaded = load(source, file.size());
    EXPECT_EQ(loaded.failure, LoadFailure::read_error);
    EXPECT_EQ(loaded.error, EIO);
    EXPECT_EQ(loaded.text.data, nullptr);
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
    EXPECT_EQ(text_of(loaded), file);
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
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Source source{c.file};
    Loaded loaded = load(source, c.file.size());
    ASSERT_EQ(loaded.failure, LoadFailure::none);
    EXPECT_EQ(text_of(loaded), c.text);
  }
}

}  // namespace
