// Fuzzes the byte strings: the input drives a sequence of operations on a
// few strings, and after each one every string is checked against a plain
// model: its bytes, and the capacity that the one-byte growth rule gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dynstr.h"

namespace {

// With three slots, two indices taken from the input often name the same string, so merging,
// appending and slicing also run with one string as both operand and target.
constexpr int slots = 3;
// Merging a string with itself doubles it; keep strings small.
constexpr std::size_t max_bytes = 1 << 14;

// Capacity is kept apart from the bytes because popping and removing shorten a string without
// giving room back. It leaves out the terminating zero.
struct Model {
  std::string bytes;
  std::uint32_t capacity;
};

// Reads the fuzz input a byte at a time; zeros once it runs out.
struct Input {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t pos = 0;
  bool done() const { return pos >= size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

// Lengths are compared first, so memcmp stays inside the model's bytes. Comparing by length also
// covers zero bytes in the middle of a string.
void check(const DynStr &s, const Model &m) {
  if (s.len != m.bytes.size() || s.capacity != m.capacity ||
      std::memcmp(s.data, m.bytes.data(), s.len) != 0 || s.data[s.len] != '\0')
    std::abort();
}

// The text that splitting sees ends at the first zero byte.
std::vector<std::string> model_split(const std::string &bytes, char sep) {
  std::string text = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> pieces;
  std::string run;
  for (char c : text) {
    if (c == sep) {
      // Empty runs give no piece: "a,,b" split at a comma is "a" and "b", and ",," gives nothing.
      if (!run.empty()) pieces.push_back(run);
      run.clear();
    } else {
      run += c;
    }
  }
  if (!run.empty()) pieces.push_back(run);
  return pieces;
}

void check_split(DynStr *s, const Model &m, char sep, bool lines) {
  // Starts at a value no split can give, so a count left unset fails the comparison below.
  std::int32_t count = -1;
  DynStr *pieces = lines ? str_lines(s, &count) : str_split(s, &count, sep);
  std::vector<std::string> expected = model_split(m.bytes, lines ? '\n' : sep);
  if (count != static_cast<std::int32_t>(expected.size())) std::abort();
  for (std::int32_t i = 0; i < count; ++i) {
    // A piece must fit exactly, its capacity equal to its length.
    check(pieces[i], Model{expected[static_cast<std::size_t>(i)],
                           static_cast<std::uint32_t>(
                               expected[static_cast<std::size_t>(i)].size())});
    // Each piece owns its buffer, apart from the array that holds the pieces, so both have to be
    // freed.
    str_dealloc(&pieces[i]);
  }
  std::free(pieces);
}

// The new string must own a buffer of its own and be complete before the call, since the old
// buffer, which it may have been copied from, is freed here.
void replace(DynStr *s, DynStr with) {
  str_dealloc(s);
  *s = with;
}

void grow_model(Model &m) {
  // Call this before adding the byte to the model. A full string of capacity 1 goes to 2, while
  // one with room left by a pop keeps its capacity.
  if (m.bytes.size() == m.capacity) m.capacity += 1;
}

void step(Input &in, DynStr *strs, Model *models) {
  std::uint8_t op = in.byte();
  int a = in.byte() % slots;
  int b = in.byte() % slots;
  DynStr *s = &strs[a];
  Model &m = models[a];
  auto len = static_cast<std::int32_t>(m.bytes.size());
  switch (op % 12) {
    case 0: {
      char c = static_cast<char>(in.byte());
      if (str_push(s, c) != 0) std::abort();
      grow_model(m);
      m.bytes += c;
      break;
    }
    case 1: {
      // Popping an empty string gives zero, just as popping a real zero byte does; the length
      // check after the step tells them apart.
      char expected = m.bytes.empty() ? '\0' : m.bytes.back();
      if (str_pop(s) != expected) std::abort();
      if (!m.bytes.empty()) m.bytes.pop_back();
      break;
    }
    case 2: {
      // Positions around the valid range, negative ones included.
      std::int32_t pos = static_cast<std::int8_t>(in.byte());
      char c = static_cast<char>(in.byte());
      // Inserting at len is valid and appends, whereas removing at len is refused. An input byte
      // of 255 becomes position -1.
      bool valid = pos >= 0 && pos <= len;
      if (str_insert(s, pos, c) != (valid ? 0 : -1)) std::abort();
      if (valid) {
        grow_model(m);
        m.bytes.insert(static_cast<std::size_t>(pos), 1, c);
      }
      break;
    }
    case 3: {
      std::int32_t pos = static_cast<std::int8_t>(in.byte());
      bool valid = pos >= 0 && pos < len;
      if (str_remove(s, pos) != (valid ? 0 : -1)) std::abort();
      if (valid) m.bytes.erase(static_cast<std::size_t>(pos), 1);
      break;
    }
    case 4: {
      if (m.bytes.size() + models[b].bytes.size() > max_bytes) break;
      DynStr merged = str_merge(s, &strs[b]);
      // Joined before m is overwritten, because models[b] may be m itself.
      std::string bytes = m.bytes + models[b].bytes;
      replace(s, merged);
      m = Model{bytes, static_cast<std::uint32_t>(bytes.size())};
      break;
    }
    case 5: {
      // Both ends stay in range: with len 5, bytes 8 and 7 give start 8 % 6 = 2 and end 2 + 7 % 4
      // = 5.
      std::int32_t start = len == 0 ? 0 : in.byte() % (len + 1);
      std::int32_t end =
          start + (len - start == 0 ? 0 : in.byte() % (len - start + 1));
      DynStr slice = str_slice(&strs[a], start, end);
      std::string bytes = m.bytes.substr(static_cast<std::size_t>(start),
                                         static_cast<std::size_t>(end - start));
      // The slice is already a copy, so this also holds when a equals b and the string becomes a
      // part of itself.
      replace(&strs[b], slice);
      models[b] = Model{bytes, static_cast<std::uint32_t>(bytes.size())};
      break;
    }
    case 6:
      // The separator may be zero; the text stops before the first zero, so it then comes back as
      // one piece.
      check_split(s, m, static_cast<char>(in.byte()), false);
      break;
    case 7:
      check_split(s, m, '\n', true);
      break;
    case 8: {
      std::string text;
      for (int n = in.byte() % 16; n > 0; --n)
        text += static_cast<char>(in.byte());
      replace(s, str_from_chars(text.c_str()));
      std::string bytes = text.substr(0, text.find('\0'));
      // Empty text gives capacity 0 here, not the 1 of str_new.
      m = Model{bytes, static_cast<std::uint32_t>(bytes.size())};
      break;
    }
    case 9: {
      std::string text;
      for (int n = in.byte() % 16; n > 0; --n)
        text += static_cast<char>(in.byte());
      auto size = static_cast<std::int32_t>(in.byte() % 20);
      // The text must be readable up to the size or its zero byte.
      std::string readable =
          text + std::string(static_cast<std::size_t>(size) + 1, '\0');
      replace(s, str_from_slice(readable.c_str(), size));
      std::string bytes = readable.substr(0, static_cast<std::size_t>(size));
      // The length stays at size even when the text ends early: "ab", a zero, then "cd" with size
      // 5 gives "ab" and three zeros.
      std::size_t zero = bytes.find('\0');
      if (zero != std::string::npos)
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(zero),
                  bytes.end(), '\0');
      m = Model{bytes, static_cast<std::uint32_t>(size)};
      break;
    }
    case 10: {
      if (m.bytes.size() + models[b].bytes.size() > max_bytes) break;
      str_append(s, &strs[b]);
      m.bytes += models[b].bytes;
      // Growth goes straight to the total: lengths 3 and 3 with capacity 4 give 6, while 2 and 1
      // leave it at 4.
      if (m.bytes.size() > m.capacity)
        m.capacity = static_cast<std::uint32_t>(m.bytes.size());
      break;
    }
    default: {
      auto capacity = static_cast<std::int32_t>(in.byte() % 8);
      replace(s, capacity == 0 ? str_new() : str_with_capacity(capacity));
      m = Model{"", static_cast<std::uint32_t>(capacity == 0 ? 1 : capacity)};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  Input in{data, size};
  DynStr strs[slots];
  Model models[slots];
  for (int i = 0; i < slots; ++i) {
    strs[i] = str_new();
    models[i] = Model{"", 1};
  }
  for (int ops = 0; !in.done() && ops < 4096; ++ops) {
    step(in, strs, models);
    // All slots are checked, not just the one operated on, so a write that spills into another
    // string is noticed.
    for (int i = 0; i < slots; ++i) check(strs[i], models[i]);
  }
  for (DynStr &s : strs) str_dealloc(&s);
  return 0;
}
