// The start of a file, read at once, beside the loading: the lines there
// are among its first bytes, which a large file's first screen is drawn
// from while the rest is read, and which for a small file are all it has.
// The start is read in one go and its stamp taken around it, or it is
// read again and found the same, so that it is always the start of one
// version of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_source.h"
#include "line_block.h"

struct FileStart {
  LoadFailure failure;
  int error;  // errno of a read error
  // The lines, each an exact-size string, in a block of exactly `count`.
  LineBlock block;
  std::uint32_t count;
  // The file ends among the bytes read: these are all its lines.
  bool whole_file;
  // Otherwise the last line may be only the start of its line.
  bool last_is_partial;
  bool zero_byte;   // a zero byte stands among the bytes read
  FileStamp stamp;  // of the version read
};

// The lines among the source's first `most` bytes, or all of a smaller
// source's. Where the file goes on, they are the whole lines, those that no
// byte after them can change (up to the last newline the chunk rule
// leaves, where a zero byte stands: a line whose newline it takes joins
// the next), then the start of the line after them. A source whose bytes
// change on every reading fails as kept_changing. A small source is read in one
// read: its stamp says where it ends.
FileStart read_start(const ByteSource &source, std::size_t most);
