// Behaviour of the counted byte strings: edits and their refusals, the
// one-byte growth rule, and how texts are cut into pieces.
#include "dynstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory.h"

namespace {

// The counted content, zero bytes included.
std::string content(const DynStr &s) { return std::string(s.data, s.len); }

// Owns a string for the length of a test.
struct Owned {
  DynStr s;
  explicit Owned(DynStr str) : s(str) {}
  ~Owned() { str_dealloc(&s); }
  // A copy would hold the same buffer, and both destructors would free it.
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
};

// Copies the pieces into std::strings and frees everything str_split handed over: first each
// piece's buffer, then the block that holds the pieces.
std::vector<std::string> split(const std::string &text, char sep) {
  Owned src(
      str_from_slice(text.data(), static_cast<std::int32_t>(text.size())));
  std::int32_t count = -1;
  DynStr *pieces = str_split(&src.s, &count, sep);
  std::vector<std::string> out;
  for (std::int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(pieces[i].len, pieces[i].capacity);
    // The terminator lies just past the capacity, which does not count it. Even a string of
    // capacity 0 has one readable byte.
    EXPECT_EQ(pieces[i].data[pieces[i].len], '\0');
    out.push_back(content(pieces[i]));
    str_dealloc(&pieces[i]);
  }
  std::free(pieces);
  return out;
}

TEST(DynStrConstruction, SizesAreExact) {
  Owned fresh(str_new());
  EXPECT_EQ(fresh.s.len, 0u);
  // A new string starts with room for one byte, while one made from "" has none. The growth test
  // relies on this: its first push fits without growing.
  EXPECT_EQ(fresh.s.capacity, 1u);
  EXPECT_STREQ(to_chars(&fresh.s), "");

  Owned empty(str_from_chars(""));
  EXPECT_EQ(empty.s.len, 0u);
  EXPECT_EQ(empty.s.capacity, 0u);
  EXPECT_EQ(empty.s.data[0], '\0');

  Owned roomy(str_with_capacity(7));
  EXPECT_EQ(roomy.s.len, 0u);
  EXPECT_EQ(roomy.s.capacity, 7u);
  for (int i = 0; i <= 7; ++i) EXPECT_EQ(roomy.s.data[i], '\0');

  Owned word(str_from_chars("word"));
  EXPECT_EQ(word.s.len, 4u);
  EXPECT_EQ(word.s.capacity, 4u);
  EXPECT_STREQ(to_chars(&word.s), "word");
  EXPECT_EQ(str_len(&word.s), 4u);
}

TEST(DynStrConstruction, FromSliceKeepsSizeAndStopsAtZero) {
  Owned part(str_from_slice("abcdef", 3));
  EXPECT_EQ(content(part.s), "abc");
  EXPECT_EQ(part.s.capacity, 3u);

  // Asked for more than the text holds: the size stands, the rest is zero.
  Owned padded(str_from_slice("ab", 5));
  EXPECT_EQ(padded.s.len, 5u);
  EXPECT_EQ(padded.s.capacity, 5u);
  // The length is given because a std::string built from the literal alone would end at the first
  // zero.
  EXPECT_EQ(content(padded.s), std::string("ab\0\0\0", 5));
  EXPECT_STREQ(to_chars(&padded.s), "ab");

  const char with_zero[] = {'x', '\0', 'y'};
  Owned cut(str_from_slice(with_zero, 3));
  // Copying ends at the zero byte, so the y after it is lost, yet the length stays at the 3 asked
  // for.
  EXPECT_EQ(content(cut.s), std::string("x\0\0", 3));
}

TEST(DynStrGrowth, FullStringGrowsOneByteAtATime) {
  Owned s(str_new());
  struct Step {
    char c;
    std::uint32_t capacity;
    const char *text;
  };
  // The first byte fits the initial capacity of 1. The second and third each find the string full
  // and add exactly one byte, giving 2 and then 3.
  const Step steps[] = {{'a', 1, "a"}, {'b', 2, "ab"}, {'c', 3, "abc"}};
  for (const Step &step : steps) {
    EXPECT_EQ(str_push(&s.s, step.c), 0);
    EXPECT_EQ(s.s.capacity, step.capacity);
    EXPECT_STREQ(to_chars(&s.s), step.text);
  }

  // A string with room takes a byte without growing.
  Owned roomy(str_with_capacity(4));
  str_push(&roomy.s, 'x');
  str_insert(&roomy.s, 0, 'y');
  EXPECT_EQ(roomy.s.capacity, 4u);
  EXPECT_STREQ(to_chars(&roomy.s), "yx");

  Owned full(str_from_chars("ab"));
  EXPECT_EQ(str_insert(&full.s, 1, 'X'), 0);
  EXPECT_EQ(full.s.len, 3u);
  EXPECT_EQ(full.s.capacity, 3u);
  // Position 3 equals the length, which an insert accepts as appending.
  EXPECT_EQ(str_insert(&full.s, 3, 'Y'), 0);
  EXPECT_EQ(full.s.capacity, 4u);
  EXPECT_STREQ(to_chars(&full.s), "aXbY");
}

// An insert takes positions 0 to len, a remove only 0 to len - 1. For "abc", position 3 therefore
// appends on insert but is refused with -1 on remove.
TEST(DynStrEdits, InsertAndRemoveAtEachPosition) {
  struct Case {
    const char *start;
    bool insert;
    std::int32_t pos;
    std::int32_t result;
    const char *text;
  };
  const Case cases[] = {
      {"abc", true, 0, 0, "Xabc"},  {"abc", true, 1, 0, "aXbc"},
      {"abc", true, 3, 0, "abcX"},  {"abc", true, 4, -1, "abc"},
      {"abc", true, -1, -1, "abc"}, {"", true, 0, 0, "X"},
      {"", true, 1, -1, ""},        {"abc", false, 0, 0, "bc"},
      {"abc", false, 1, 0, "ac"},   {"abc", false, 2, 0, "ab"},
      {"abc", false, 3, -1, "abc"}, {"abc", false, -1, -1, "abc"},
      {"", false, 0, -1, ""},       {"a", false, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.insert ? "insert " : "remove ") + c.start +
                 " at " + std::to_string(c.pos));
    Owned s(str_from_chars(c.start));
    // The string starts full, so a successful insert has to grow it. That is why the capacity
    // check below leaves those cases out.
    std::uint32_t capacity = s.s.capacity;
    std::int32_t result =
        c.insert ? str_insert(&s.s, c.pos, 'X') : str_remove(&s.s, c.pos);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(to_chars(&s.s), c.text);
    EXPECT_EQ(s.s.len, std::strlen(c.text));
    // Refusals change nothing; a remove never shrinks the buffer.
    if (result == -1 || !c.insert) {
      EXPECT_EQ(s.s.capacity, capacity);
    }
  }
}

TEST(DynStrEdits, PopReturnsBytesLastToFirst) {
  Owned s(str_from_chars("ab"));
  EXPECT_EQ(str_pop(&s.s), 'b');
  EXPECT_STREQ(to_chars(&s.s), "a");
  EXPECT_EQ(str_pop(&s.s), 'a');
  EXPECT_STREQ(to_chars(&s.s), "");
  // Popping an empty string gives a zero byte and leaves the length at 0. As a zero byte may also
  // be content, the result alone does not tell a caller that the string was empty.
  EXPECT_EQ(str_pop(&s.s), '\0');
  EXPECT_EQ(s.s.len, 0u);
  EXPECT_EQ(s.s.capacity, 2u);
}

TEST(DynStrWhole, MergeCopiesCountedBytes) {
  // A zero byte inside the content, with a byte after it that a copy up to
  // the first zero would lose.
  Owned a(str_from_chars("a?b"));
  // Written after construction, because str_from_chars would have ended the string there. The
  // length stays 3.
  a.s.data[1] = '\0';
  Owned b(str_from_chars("cd"));
  Owned ab(str_merge(&a.s, &b.s));
  EXPECT_EQ(content(ab.s), std::string("a\0bcd", 5));
  EXPECT_EQ(ab.s.capacity, 5u);
  EXPECT_EQ(content(a.s).size(), 3u);  // operands untouched

  Owned twice(str_merge(&b.s, &b.s));
  EXPECT_EQ(content(twice.s), "cdcd");

  Owned e1(str_from_chars("")), e2(str_from_chars(""));
  Owned none(str_merge(&e1.s, &e2.s));
  EXPECT_EQ(none.s.len, 0u);
  EXPECT_EQ(none.s.capacity, 0u);
  EXPECT_STREQ(to_chars(&none.s), "");
}

TEST(DynStrWhole, AppendGrowsToExactSize) {
  Owned s(str_from_chars("ab"));
  Owned tail(str_from_chars("cde"));
  str_append(&s.s, &tail.s);
  EXPECT_EQ(content(s.s), "abcde");
  EXPECT_EQ(s.s.capacity, 5u);

  // The string is full at 5 of 5 bytes, so this append must grow the very buffer it copies from. A
  // source pointer kept from before the growth, or a length read after it changed, would copy the
  // wrong bytes.
  str_append(&s.s, &s.s);  // a string may be appended to itself
  EXPECT_EQ(content(s.s), "abcdeabcde");

  // The two appends need 6 of the 10 bytes, so the capacity stays as it was; only a string that is
  // too small is resized.
  Owned roomy(str_with_capacity(10));
  str_append(&roomy.s, &tail.s);
  str_append(&roomy.s, &tail.s);
  EXPECT_EQ(content(roomy.s), "cdecde");
  EXPECT_EQ(roomy.s.capacity, 10u);
}

TEST(DynStrWhole, SliceIsAnIndependentExactCopy) {
  Owned s(str_from_chars("hello"));
  // The end is exclusive: 1 to 4 takes the bytes at 1, 2 and 3.
  Owned mid(str_slice(&s.s, 1, 4));
  EXPECT_EQ(content(mid.s), "ell");
  EXPECT_EQ(mid.s.capacity, 3u);

  Owned whole(str_slice(&s.s, 0, 5));
  whole.s.data[0] = 'J';
  EXPECT_STREQ(to_chars(&s.s), "hello");

  Owned empty(str_slice(&s.s, 2, 2));
  EXPECT_EQ(empty.s.len, 0u);
  EXPECT_EQ(empty.s.capacity, 0u);
  // Growth has to work from a capacity of 0 too, where a rule that multiplies the capacity would
  // stay at 0.
  str_insert(&empty.s, 0, 'z');
  EXPECT_EQ(empty.s.capacity, 1u);
  EXPECT_STREQ(to_chars(&empty.s), "z");
}

TEST(DynStrSplit, PiecesBetweenSeparators) {
  using Pieces = std::vector<std::string>;
  struct Case {
    std::string text;
    char sep;
    Pieces pieces;
  };
  // Separators at the ends or in a row make no empty pieces, so ",a,,b," gives a and b. The last
  // two rows cover the zero byte: in the text it ends the splitting, and as separator it leaves
  // the text in one piece.
  const Case cases[] = {
      {"", ',', {}},
      {",,,", ',', {}},
      {"abc", ',', {"abc"}},
      {"a,b", ',', {"a", "b"}},
      {",a,,b,", ',', {"a", "b"}},
      {"a\nb\n", '\n', {"a", "b"}},
      {"\n\na\n\n\nb", '\n', {"a", "b"}},
      {"one\r\ntwo\r\n", '\n', {"one\r", "two\r"}},
      {std::string("ab\0c\nd", 6), '\n', {"ab"}},
      {"x y", '\0', {"x y"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(split(c.text, c.sep), c.pieces);
  }
}

TEST(DynStrSplit, LinesSplitAtNewlineAndLeaveSourceAlone) {
  Owned text(str_from_chars("int x;\n\nreturn x;\n"));
  std::int32_t count = 0;
  DynStr *lines = str_lines(&text.s, &count);
  // Asserted, because the lines below index both pieces.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(to_chars(&lines[0]), "int x;");
  EXPECT_STREQ(to_chars(&lines[1]), "return x;");
  EXPECT_NE(lines[0].data, text.s.data);
  // The split must not write zeros over the separators in its source, as strtok does.
  EXPECT_STREQ(to_chars(&text.s), "int x;\n\nreturn x;\n");
  for (std::int32_t i = 0; i < count; ++i) str_dealloc(&lines[i]);
  std::free(lines);
}

TEST(DynStrSplit, NoPieceStillGivesAResizableBlock) {
  Owned text(str_from_chars("\n\n"));
  // Starts at -1 so that the check for 0 proves str_lines sets the count even when there are no
  // pieces.
  std::int32_t count = -1;
  DynStr *lines = str_lines(&text.s, &count);
  EXPECT_EQ(count, 0);
  ASSERT_NE(lines, nullptr);
  // A caller can grow the array by a line without treating an empty text apart, since the block is
  // a real allocation that realloc and free accept.
  lines = static_cast<DynStr *>(checked_realloc(lines, sizeof(DynStr)));
  lines[0] = str_new();
  str_dealloc(&lines[0]);
  std::free(lines);
}

}  // namespace
