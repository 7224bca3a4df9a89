// Counting pieces between separators: both paths agree with a plain count,
// at every length and alignment around the vector width; and the run of
// separators a text begins with, a word at a time.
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

// Texts of every length up to 200 at three alignments, mostly newlines,
// mostly letters, and runs across block edges; `check` gets each with its
// plain count.
template <typename Check>
void for_each_text(Check check) {
  std::mt19937 random(7);
  for (int density : {2, 5, 40}) {
    for (std::size_t size = 0; size < 200; ++size) {
      std::string text(size + 3, 'x');
      for (char &c : text) c = random() % density == 0 ? '\n' : 'a';
      for (std::size_t offset : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", offset "
                                        << offset << ", density " << density);
        check(text.data() + offset, size,
              plain_count(text.substr(offset, size), '\n'));
      }
    }
  }
}

TEST(ScanTest, PortablePathCountsEveryRun) {
  for_each_text([](const char *text, std::size_t size, std::uint64_t want) {
    EXPECT_EQ(count_runs_portable(text, size, '\n'), want);
    EXPECT_EQ(count_runs(text, size, '\n'), want);
  });
}

// A run of separators at every length up to a few words, from every
// alignment, ended by another byte or by the text's end.
TEST(ScanTest, SeparatorsAtTheStartAreCountedAcrossWords) {
  for (std::size_t run = 0; run < 40; ++run) {
    for (std::size_t offset : {0, 1, 5}) {
      for (const char *after : {"", "a", "a\n"}) {
        std::string text =
            std::string(offset, 'x') + std::string(run, '\n') + after;
        SCOPED_TRACE(testing::Message()
                     << "run " << run << ", offset " << offset << ", then \""
                     << after << "\"");
        EXPECT_EQ(separators_at_start(text.data() + offset,
                                      text.size() - offset, '\n'),
                  run);
      }
    }
  }
  const std::string high = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFz";
  EXPECT_EQ(separators_at_start(high.data(), high.size(), '\xFF'), 9u);
}

// Skipped, and said so, where the processor has no AVX2.
TEST(ScanTest, VectorPathCountsEveryRun) {
  if (!vector_path_available())
    GTEST_SKIP() << "no AVX2 on this processor: the vector path is untested";
  for_each_text([](const char *text, std::size_t size, std::uint64_t want) {
    EXPECT_EQ(count_runs_vector(text, size, '\n'), want);
  });
  std::string high = std::string(40, '\xFF') +
                     "a\xFF"
                     "b\xFF\xFF"
                     "c";
  EXPECT_EQ(count_runs_vector(high.data(), high.size(), '\xFF'), 3u);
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
}

}  // namespace
