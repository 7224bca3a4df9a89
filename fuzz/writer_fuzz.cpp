// The screen writer against a terminal emulator: chains of frames made
// from the fuzzer's bytes (rows that move up or down, rows that change,
// wide characters and combining marks, new sizes, the cursor anywhere) go
// through the writer into libvterm, for each terminal description the
// writer is held to (a padded one, one without a scrolling region, one
// without moves to a row or a column alone), and after every frame the
// emulator must show it, every cell and the cursor.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "writer_check.h"

namespace {

constexpr int most_rows = 8;
constexpr int most_cols = 24;

const std::vector<Description> &descriptions() {
  static const std::vector<Description> all = writer_descriptions();
  return all;
}

// A row of pieces, as many as fit in `cols` cells, picked by `seed`.
std::string row_of(std::uint32_t seed, int cols) {
  static const char *const pieces[] = {
      "ab",       "    ",     "x",     "\xE4\xB8\xAD",     "e\xCC\x81",
      "^A",       "<FF>",     "12345", "\xF0\x9F\x98\x80", "zz z",
      "\xC3\xA9", "[Insert]", "1    "};
  std::minstd_rand random(seed);
  std::string row;
  int used = 0;
  while (random() % 5 != 0) {
    const char *piece = pieces[random() % std::size(pieces)];
    int cells = static_cast<int>(frame_of(99, {piece}).rows[0].cells);
    if (used + cells > cols) break;
    row += piece;
    used += cells;
  }
  return row;
}

struct Screen {
  int rows, cols;
  std::vector<std::string> now;
};

// One step of the chain, from two of the fuzzer's bytes.
void step(Screen *s, Terminal *t, std::uint8_t op, std::uint8_t arg,
          std::uint32_t seed) {
  std::vector<std::string> &now = s->now;
  switch (op % 5) {
    case 0:  // up by some rows, new ones coming in below
      now.erase(now.begin(), now.begin() + std::min<int>(1 + arg % 3, s->rows));
      while (static_cast<int>(now.size()) < s->rows)
        now.push_back(row_of(seed++, s->cols));
      break;
    case 1:  // down by a row
      now.insert(now.begin(), row_of(seed, s->cols));
      now.pop_back();
      break;
    case 2:  // a new size
      s->rows = 1 + arg % most_rows;
      s->cols = 1 + arg / most_rows % most_cols;
      resize_terminal(t, s->rows, s->cols);
      now.assign(static_cast<std::size_t>(s->rows), "");
      [[fallthrough]];
    default:  // some rows change
      for (std::string &row : now)
        if (seed++ % 3 == 0) row = row_of(seed, s->cols);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 3) return 0;
  const Description &d = descriptions()[data[0] % descriptions().size()];
  Screen s{1 + data[1] % most_rows, 1 + data[2] % most_cols, {}};
  s.now.assign(static_cast<std::size_t>(s.rows), "");
  Terminal t = terminal(s.rows, s.cols);
  ShownScreen shown = cleared_screen(
      d.codes,
      {static_cast<std::uint32_t>(s.rows), static_cast<std::uint32_t>(s.cols)});
  for (std::size_t i = 3; i + 1 < size; i += 2) {
    step(&s, &t, data[i], data[i + 1], static_cast<std::uint32_t>(i));
    auto y = static_cast<std::uint32_t>(data[i + 1] % s.rows);
    auto x = static_cast<std::uint32_t>(data[i] % s.cols);
    Frame frame = frame_of(static_cast<std::uint32_t>(s.cols), s.now);
    if (!send(&shown, t, frame, y, x).empty()) std::abort();
  }
  free_terminal(&t);
  return 0;
}
