// Test support: the line-splitting model; see line_model.h.
#include "line_model.h"

#include <algorithm>

// Two plain passes over a string predict a load: text_read_in_chunks drops what zero bytes take,
// then lines_split_from cuts the rest, so a line that lost its newline joins the next.
std::vector<std::string> lines_split_from(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
    } else if (!line.empty()) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string text_read_in_chunks(const std::string &text) {
  constexpr std::size_t chunk_size = 1023;
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(at + chunk_size, text.size());
    std::size_t newline = text.find('\n', at);
    if (newline != std::string::npos && newline < end) end = newline + 1;
    std::string chunk = text.substr(at, end - at);
    // Without a zero byte, find gives npos and the whole chunk stays; "ab\0cd\n" leaves "ab".
    kept += chunk.substr(0, chunk.find('\0'));
    at = end;
  }
  return kept;
}
