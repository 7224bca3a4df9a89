// The file to edit as a source of bytes, beside the loading: only a
// regular file is opened, and deciding that never blocks, so a named pipe
// or a device cannot trap the editor; the size limit; and its stamp.
#pragma once

#include <cstdint>

#include "byte_source.h"

// The file the editor opens, in the current directory.
constexpr const char *file_name = "somecode.c";

// The largest text a string can hold: lengths travel as signed 32-bit.
constexpr std::uint64_t max_text_size = 0x7fffffff;

// A file opened to be loaded, or why it cannot be.
struct OpenedFile {
  LoadFailure failure;
  int fd;
  FileStamp stamp;  // as it was opened
};

// Opens the file, if it is a regular file no larger than a text may be.
OpenedFile open_file(const char *name);
// The file as a source of bytes; reading stops once `stop_fd` is readable
// (-1: never).
ByteSource file_source(OpenedFile *file, int stop_fd);
void close_file(OpenedFile *file);

// The stamp of an open file as it is now.
FileStamp stamp_of(int fd);
