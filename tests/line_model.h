// How a text becomes the editor's lines, worked out apart from the
// editor's code: cut at every newline, blank lines dropped. Loading and
// the editing fuzzer both hold the editor to it. And what reading a file
// line by line through a buffer of 1024 bytes keeps of its text.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> lines_split_from(const std::string &text);

// The text read in chunks of at most 1023 bytes, each ending after a
// newline, each kept up to its first zero byte: a zero byte takes the
// rest of its chunk, its newline too.
std::string text_read_in_chunks(const std::string &text);
