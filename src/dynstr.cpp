// Counted, growable byte strings; see dynstr.h. Memory is exact rather than
// amortised: a full string grows by one byte for each byte added.
#include "dynstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "memory.h"
#include "scan.h"

DynStr str_with_capacity(std::int32_t capacity) {
  auto cap = static_cast<std::uint32_t>(capacity);
  auto *data = static_cast<char *>(checked_calloc(std::size_t{cap} + 1, 1));
  return DynStr{.len = 0, .capacity = cap, .data = data};
}

DynStr str_new() { return str_with_capacity(1); }

DynStr str_from_chars(const char *text) {
  auto size = static_cast<std::int32_t>(std::strlen(text));
  DynStr s = str_with_capacity(size);
  std::memcpy(s.data, text, static_cast<std::size_t>(size));
  s.len = static_cast<std::uint32_t>(size);
  return s;
}

DynStr str_from_slice(const char *text, std::int32_t size) {
  DynStr s = str_with_capacity(size);
  // Copying stops at a zero byte of the text; the rest stays zero-filled.
  std::size_t copied = strnlen(text, static_cast<std::size_t>(size));
  std::memcpy(s.data, text, copied);
  s.len = static_cast<std::uint32_t>(size);
  return s;
}

std::int32_t str_dealloc(DynStr *s) {
  std::free(s->data);
  *s = DynStr{.len = 0, .capacity = 0, .data = nullptr};
  return 0;
}

void str_dealloc_each(DynStr *strings, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) str_dealloc(&strings[i]);
}

static void grow_by_one(DynStr *s) {
  s->data = static_cast<char *>(
      checked_realloc(s->data, std::size_t{s->capacity} + 2));
  s->capacity += 1;
  s->data[s->capacity] = '\0';
}

std::int32_t str_push(DynStr *s, char c) {
  if (s->len >= s->capacity) grow_by_one(s);
  s->data[s->len] = c;
  s->len += 1;
  s->data[s->len] = '\0';
  return 0;
}

char str_pop(DynStr *s) {
  if (s->len == 0) return 0;
  s->len -= 1;
  char last = s->data[s->len];
  s->data[s->len] = '\0';
  return last;
}

std::int32_t str_insert(DynStr *s, std::int32_t pos, char c) {
  // A negative position reads as a huge unsigned one and is refused too.
  auto at = static_cast<std::uint32_t>(pos);
  if (at > s->len) return -1;
  if (s->len == s->capacity) grow_by_one(s);
  std::memmove(s->data + at + 1, s->data + at, s->len - at);
  s->data[at] = c;
  s->len += 1;
  s->data[s->len] = '\0';
  return 0;
}

std::int32_t str_remove(DynStr *s, std::int32_t pos) {
  auto at = static_cast<std::uint32_t>(pos);
  if (at >= s->len) return -1;
  s->len -= 1;
  std::memmove(s->data + at, s->data + at + 1, s->len - at);
  s->data[s->len] = '\0';
  return 0;
}

// Room for `total` bytes: a string that lacks it grows to exactly that.
static void make_room(DynStr *s, std::uint32_t total) {
  if (total > s->capacity) str_resize_exact(s, s->len, total);
}

void str_append(DynStr *s, const DynStr *tail) {
  std::uint32_t first = s->len;
  std::uint32_t total = first + tail->len;
  bool itself = tail == s;
  make_room(s, total);
  // Read the tail only now: appending a string to itself may have moved it.
  std::memcpy(s->data + first, itself ? s->data : tail->data, total - first);
  s->len = total;
  s->data[total] = '\0';
}

void str_insert_bytes(DynStr *s, std::uint32_t pos, const char *bytes,
                      std::size_t count) {
  if (count == 0) return;
  auto total = static_cast<std::uint32_t>(s->len + count);
  make_room(s, total);
  std::memmove(s->data + pos + count, s->data + pos, s->len - pos);
  std::memcpy(s->data + pos, bytes, count);
  s->len = total;
  s->data[total] = '\0';
}

void str_replace_head(DynStr *s, std::uint32_t cut, const char *bytes,
                      std::size_t count) {
  const std::uint32_t rest = s->len - cut;
  const auto total = static_cast<std::uint32_t>(rest + count);
  // Grown before the move, cut after it, so that no byte is lost.
  if (total > s->capacity) str_resize_exact(s, s->len, total);
  std::memmove(s->data + count, s->data + cut, rest);
  std::memcpy(s->data, bytes, count);
  s->len = total;
  str_resize_exact(s, total, total);
}

void str_resize_exact(DynStr *s, std::uint32_t len, std::uint32_t capacity) {
  s->data =
      static_cast<char *>(checked_realloc(s->data, std::size_t{capacity} + 1));
  // Bytes that come into use hold zeros, as in a fresh buffer.
  if (len > s->len) std::memset(s->data + s->len, 0, len - s->len);
  s->len = len;
  s->capacity = capacity;
  s->data[len] = '\0';
}

DynStr str_merge(const DynStr *a, const DynStr *b) {
  // Sizes are read before anything is written: a and b may be one string.
  std::uint32_t first = a->len;
  std::uint32_t total = first + b->len;
  DynStr merged = str_with_capacity(static_cast<std::int32_t>(total));
  std::memcpy(merged.data, a->data, first);
  std::memcpy(merged.data + first, b->data, b->len);
  merged.len = total;
  return merged;
}

DynStr str_slice(const DynStr *s, std::int32_t start, std::int32_t end) {
  std::int32_t size = end - start;
  DynStr slice = str_with_capacity(size);
  std::memcpy(slice.data, s->data + start, static_cast<std::size_t>(size));
  slice.len = static_cast<std::uint32_t>(size);
  return slice;
}

// Where the run of bytes that starts at p ends: at the next separator, or
// at the end of the text.
static const char *run_end(const char *p, const char *end, char separator) {
  const void *sep =
      std::memchr(p, separator, static_cast<std::size_t>(end - p));
  return sep != nullptr ? static_cast<const char *>(sep) : end;
}

// A piece holds no zero byte (a split stops at the first one), so it is
// copied whole into a buffer that needs no zero-filling first.
static DynStr piece_of(const char *start, const char *end) {
  auto size = static_cast<std::uint32_t>(end - start);
  auto *data =
      static_cast<char *>(checked_realloc(nullptr, std::size_t{size} + 1));
  std::memcpy(data, start, size);
  data[size] = '\0';
  return DynStr{.len = size, .capacity = size, .data = data};
}

std::uint32_t fill_pieces(const char *text, std::size_t size, char separator,
                          DynStr *pieces) {
  const char *end = text + size;
  std::uint32_t index = 0;
  for (const char *p = text; p < end;) {
    // Separators in a row make no piece: a run of them, as in a file of
    // empty lines, is passed over at once.
    if (*p == separator) {
      p += separators_at_start(p, static_cast<std::size_t>(end - p), separator);
      if (p == end) break;
    }
    const char *stop = run_end(p, end, separator);
    pieces[index++] = piece_of(p, stop);
    p = stop + 1;
  }
  return index;
}

// The scanned text ends at the first zero byte, which the invariant places
// at or before len; both passes see exactly the same runs.
DynStr *str_split(const DynStr *s, std::int32_t *count, char separator) {
  const char *text = s->data;
  std::size_t size = std::strlen(text);
  *count = static_cast<std::int32_t>(count_runs(text, size, separator));
  // Never a null block, even with no piece: the editor resizes and frees it.
  std::size_t bytes = sizeof(DynStr) * static_cast<std::size_t>(*count);
  auto *pieces =
      static_cast<DynStr *>(checked_realloc(nullptr, bytes > 0 ? bytes : 1));
  fill_pieces(text, size, separator, pieces);
  return pieces;
}

DynStr *str_lines(const DynStr *s, std::int32_t *count) {
  return str_split(s, count, '\n');
}

std::uint32_t str_len(const DynStr *s) { return s->len; }

char *to_chars(DynStr *s) { return s->data; }
