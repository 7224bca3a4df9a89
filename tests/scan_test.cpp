// Counting pieces between separators: both paths agree with a plain count,
// at every length and alignment around the vector width.
#include "scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::uint64_t plain_count(const std::string &text, char separator) {
  std::uint64_t count = 0;
  bool inside = false;
  for (char c : text) {
    if (c != separator && !inside) ++count;
    inside = c != separator;
  }
  return count;
}

TEST(ScanTest, BothPathsCountEveryRun) {
  std::mt19937 random(7);
  // Mostly newlines, mostly letters, and runs across block edges.
  for (int density : {2, 5, 40}) {
    for (std::size_t size = 0; size < 200; ++size) {
      std::string text(size + 3, 'x');
      for (char &c : text) c = random() % density == 0 ? '\n' : 'a';
      for (std::size_t offset : {0, 1, 3}) {
        std::string part = text.substr(offset, size);
        SCOPED_TRACE(testing::Message() << "size " << size << ", offset "
                                        << offset << ", density " << density);
        std::uint64_t want = plain_count(part, '\n');
        EXPECT_EQ(count_runs_portable(text.data() + offset, size, '\n'), want);
        if (vector_path_available()) {
          EXPECT_EQ(count_runs_vector(text.data() + offset, size, '\n'), want);
        }
        EXPECT_EQ(count_runs(text.data() + offset, size, '\n'), want);
      }
    }
  }
}

TEST(ScanTest, HighByteSeparatorsAndEdgeShapes) {
  const std::string cases[] = {"",
                               "\n",
                               "\n\n\n",
                               "a",
                               "a\n",
                               "\na",
                               std::string(64, '\n') + "a",
                               "a" + std::string(64, '\n'),
                               std::string(100, 'a')};
  for (const std::string &text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(count_runs(text.data(), text.size(), '\n'),
              plain_count(text, '\n'));
  }
  std::string high =
      "a\xFF"
      "b\xFF\xFF"
      "c";
  EXPECT_EQ(count_runs(high.data(), high.size(), '\xFF'), 3u);
  if (vector_path_available()) {
    std::string padded = std::string(40, '\xFF') + high;
    EXPECT_EQ(count_runs_vector(padded.data(), padded.size(), '\xFF'), 3u);
  }
}

}  // namespace
