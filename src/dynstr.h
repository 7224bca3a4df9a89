// Counted, growable byte strings: the editor keeps the whole file and every
// line in these. Buffers are exact-size C-heap blocks that always end in a
// zero byte; no character encoding is interpreted, one byte is one character.
#pragma once

#include <cstddef>
#include <cstdint>

struct DynStr {
  std::uint32_t len;
  std::uint32_t capacity;
  char *data;
};

// Construction. Every result owns a new buffer; operands are never changed.
DynStr str_with_capacity(std::int32_t capacity);
DynStr str_new();
DynStr str_from_chars(const char *text);
DynStr str_from_slice(const char *text, std::int32_t size);
std::int32_t str_dealloc(DynStr *s);
// Releases `count` strings in a row; the block that holds them stays.
void str_dealloc_each(DynStr *strings, std::uint32_t count);

// Single-byte edits. Insert and remove answer -1 for a refused position.
std::int32_t str_push(DynStr *s, char c);
char str_pop(DynStr *s);
std::int32_t str_insert(DynStr *s, std::int32_t pos, char c);
std::int32_t str_remove(DynStr *s, std::int32_t pos);

// Appends the counted bytes of tail to s, growing s to the exact new size
// when it lacks room: a text built piece by piece in linear time. Loading
// does not build the file's text so: it reads the lines straight from the
// file.
void str_append(DynStr *s, const DynStr *tail);
// Inserts `count` bytes before position `pos` (at most len), growing the
// string to exactly its new length when it lacks room.
void str_insert_bytes(DynStr *s, std::uint32_t pos, const char *bytes,
                      std::size_t count);
// Puts `count` bytes in the place of the first `cut` (at most len), in the
// string's own buffer, which then holds exactly the new length: the bytes
// after them move once, and nothing else is copied.
void str_replace_head(DynStr *s, std::uint32_t cut, const char *bytes,
                      std::size_t count);
// Gives the string the length `len` and a buffer of exactly `capacity`
// (at least len) bytes and its zero: a cut keeps the bytes before `len`,
// a longer string is filled with zero bytes.
void str_resize_exact(DynStr *s, std::uint32_t len, std::uint32_t capacity);

// Whole-string operations.
DynStr str_merge(const DynStr *a, const DynStr *b);
DynStr str_slice(const DynStr *s, std::int32_t start, std::int32_t end);
DynStr *str_split(const DynStr *s, std::int32_t *count, char separator);
DynStr *str_lines(const DynStr *s, std::int32_t *count);
// The second pass of a split, for callers that split a text in parts:
// writes the pieces of text[0, size) into `pieces`, which has room for all
// of them (scan.h counts them), and gives how many it wrote.
std::uint32_t fill_pieces(const char *text, std::size_t size, char separator,
                          DynStr *pieces);

std::uint32_t str_len(const DynStr *s);
char *to_chars(DynStr *s);
