// How a text splits into the editor's lines, worked out apart from the
// editor's code: cut at every newline, blank lines dropped. Loading and
// the editing fuzzer both hold the editor to it.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> lines_split_from(const std::string &text);
