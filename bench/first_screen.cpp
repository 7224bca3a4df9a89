// How fast the first screen comes, side by side with vim, nano and cat,
// run by run: each round runs this editor and its peer back to back (in
// turns, which goes first), and each figure is the median and the 90th
// percentile, of the times and of the ratios of each round's pair. Also
// the start-up on a one-line file, a held Down and a resize at 200x60,
// and the first screen against the file's size, drawn with gnuplot.
//
// Usage: first_screen EDITOR_BINARY [ROUNDS] [SVG_PATH]
//   (default 11 rounds; with SVG_PATH, the size plot is drawn there)
// FIRST_SCREEN_ONLY=shapes,loads,start,keys,sizes runs only those parts;
// FIRST_SCREEN_AGAINST=OTHER_BINARY puts another build in the peers' place.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pty_program.h"

namespace {

namespace fs = std::filesystem;

// The first screen is complete when the output has been still this long.
constexpr auto settle = std::chrono::milliseconds(400);

// A file and what its first screen shows.
struct TestFile {
  std::string name;
  std::string (*make)(std::size_t);
  std::size_t size;
};

// One 100 MB line: C-like text with its newlines made spaces.
std::string one_long_line(std::size_t size) {
  std::string text = c_like_text(size - 1);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text + "\n";
}

// C-like text with a zero byte every 100 bytes, at the 100th.
std::string zero_every_100(std::size_t size) {
  std::string text = c_like_text(size);
  for (std::size_t at = 99; at < text.size(); at += 100) text[at] = '\0';
  return text;
}

std::string one_line_program(std::size_t) {
  return "int main(void) { return 0; }\n";
}

// Writes the file and gives the text its first screen begins with: the
// first line's start, whose gutter vim and nano do not show.
std::string write_file(const fs::path &path, const TestFile &file) {
  std::string text = file.make(file.size);
  std::ofstream(path, std::ios::binary) << text;
  return text.substr(0, std::min<std::size_t>(text.find('\n'), 20));
}

// From the start of the program to the last output of its first screen;
// with `act` set, a key sent as soon as the first screen shows (Insert
// mode's, or Down where the program has none), to the last output once
// it has acted: once the whole file is loaded.
double first_screen_ms(const Program &p, const fs::path &dir,
                       const std::string &shown, RunOn on, bool act = false) {
  auto start = Clock::now();
  Terminal t = spawn(p, dir, on);
  const bool inserts = act && !p.insert_keys.empty();
  if (act) {
    while (screen_text(t).find(shown) == std::string::npos) pump(t, 20);
    send(t, inserts ? p.insert_keys : key_down);
  }
  wait_for_screen(t, shown, p.name,
                  act ? std::chrono::milliseconds(1500) : settle);
  double ms = ms_between(start, *t.last_output);
  send(t, inserts ? p.insert_quit : p.quit_keys);
  wait_exit(t);
  return ms;
}

// The floor: the file read once by cat, nothing drawn.
double cat_ms(const fs::path &dir, RunOn on) {
  const Program cat{
      "cat", {"sh", "-c", "exec cat somecode.c > /dev/null"}, "", "", ""};
  auto start = Clock::now();
  run_to_end(cat, dir, on);
  return ms_between(start, Clock::now());
}

using Timed = std::function<double()>;

struct Paired {
  std::vector<double> ours, peer, ratio;
};

// `rounds` rounds of the two, back to back, taking turns going first.
Paired paired(const Timed &ours, const Timed &peer, int rounds) {
  Paired p;
  for (int round = 0; round < rounds; ++round) {
    double a = 0, b = 0;
    if (round % 2 == 0) {
      a = ours();
      b = peer();
    } else {
      b = peer();
      a = ours();
    }
    p.ours.push_back(a);
    p.peer.push_back(b);
    p.ratio.push_back(a / b);
  }
  return p;
}

void print_paired(const std::string &what, const std::string &peer_name,
                  const Paired &p, const char *goal) {
  std::printf("| %s | %.1f / %.1f | %s %.1f / %.1f | %.2f / %.2f | %s |\n",
              what.c_str(), median(p.ours), percentile(p.ours, 0.9),
              peer_name.c_str(), median(p.peer), percentile(p.peer, 0.9),
              median(p.ratio), percentile(p.ratio, 0.9), goal);
  std::fflush(stdout);
}

struct Peers {
  Program ours, vim, nano;
};

// The first screen of files of every shape, against the peer each goal
// names.
void shapes(const Peers &peers, const fs::path &dir, int rounds,
            bool first_screens, bool loads) {
  if (first_screens)
    std::printf(
        "| first screen, 80x24 | ours ms p50 / p90 | peer ms p50 / p90 | "
        "ours/peer p50 / p90 | goal |\n|---|---:|---:|---:|---|\n");
  const fs::path path = dir / "somecode.c";
  struct Case {
    TestFile file;
    const Program *peer;
    unsigned processors;
    const char *goal;
  };
  const TestFile c_like{"100 MB C-like", c_like_text, 100'000'000};
  const Case cases[] = {
      {c_like, &peers.vim, 0, "<= 0.15 / 0.2"},
      {c_like, &peers.vim, 2, "<= 0.35 / 0.5"},
      {c_like, &peers.vim, 1, "p90 <= 1"},
      {{"one 100 MB line", one_long_line, 100'000'000},
       &peers.nano,
       0,
       "p90 <= 0.5"},
      {{"100 MB of one-byte lines", one_byte_lines, 100'000'000},
       &peers.vim,
       0,
       "<= 0.25"},
      {{"100 MB, a zero byte every 100", zero_every_100, 100'000'000},
       &peers.vim,
       0,
       "p90 <= 0.5"},
  };
  std::string written;
  std::string shown;
  std::vector<std::pair<std::string, Paired>> ready;
  for (const Case &c : cases) {
    if (written != c.file.name) shown = write_file(path, c.file);
    written = c.file.name;
    RunOn on{.processors = c.processors};
    std::string what =
        c.file.name + ", " +
        (c.processors == 0 ? std::string("all processors")
                           : std::to_string(c.processors) + " processor" +
                                 (c.processors > 1 ? "s" : ""));
    if (first_screens)
      print_paired(
          what, c.peer->name,
          paired([&] { return first_screen_ms(peers.ours, dir, shown, on); },
                 [&] { return first_screen_ms(*c.peer, dir, shown, on); },
                 rounds),
          c.goal);
    if (!loads) continue;
    // The whole load: a key sent once the first screen shows acts once
    // it is done.
    ready.emplace_back(
        what + ", " + c.peer->name,
        paired(
            [&] { return first_screen_ms(peers.ours, dir, shown, on, true); },
            [&] { return first_screen_ms(*c.peer, dir, shown, on, true); },
            std::max(3, rounds / 2)));
  }
  if (!loads) return;
  std::printf(
      "\n| until a key sent at the first screen acts (loaded) | ours ms p50 / "
      "p90 | "
      "peer ms p50 / p90 | ours/peer p50 / p90 | "
      "|\n|---|---:|---:|---:|---|\n");
  for (const auto &[what, p] : ready) {
    std::string peer = what.substr(what.rfind(", ") + 2);
    print_paired(what.substr(0, what.rfind(", ")), peer, p, "");
  }
}

// The start-up: a one-line file, against nano.
void start_up(const Peers &peers, const fs::path &dir, int rounds) {
  const std::string shown =
      write_file(dir / "somecode.c", {"one line", one_line_program, 0});
  Paired p = paired([&] { return first_screen_ms(peers.ours, dir, shown, {}); },
                    [&] { return first_screen_ms(peers.nano, dir, shown, {}); },
                    rounds * 3);
  print_paired("start-up, a one-line file", "nano", p, "p50 <= 1");
}

struct Step {
  std::vector<double> ms, bytes;
};

// Sends `act` and takes the output until it has been still a while: the
// time to its last output, and its bytes.
void time_step(Terminal &t, const std::function<void()> &act, Step *step) {
  std::size_t before = t.bytes_seen;
  auto start = Clock::now();
  t.last_output.reset();
  act();
  wait_still(t, std::chrono::milliseconds(40));
  step->bytes.push_back(static_cast<double>(t.bytes_seen - before));
  step->ms.push_back(t.last_output ? ms_between(start, *t.last_output) : 0);
}

// A held Down at the bottom row and resizes, at 200x60 on a 1 MB file.
void keys_at_200x60(const Program &p, const fs::path &dir, Step *down,
                    Step *resized) {
  constexpr int rows = 60, cols = 200, steps = 40;
  Terminal t = spawn(p, dir, {.rows = rows, .cols = cols});
  wait_for_screen(t, "static int", p.name, settle);
  std::string to_the_bottom = p.insert_keys;
  for (int i = 0; i < rows - 2; ++i) to_the_bottom += key_down;
  send(t, to_the_bottom);
  wait_still(t, std::chrono::milliseconds(300));
  for (int i = 0; i < steps; ++i)
    time_step(
        t, [&] { send(t, key_down); }, down);
  for (int i = 0; i < steps; ++i)
    time_step(
        t,
        [&] {
          resize(t, i % 2 == 0 ? rows - 1 : rows, i % 2 == 0 ? cols - 1 : cols);
        },
        resized);
  send(t, p.insert_quit);
  wait_exit(t);
}

void keys(const Peers &peers, const fs::path &dir, int rounds) {
  write_file(dir / "somecode.c", {"1 MB C-like", c_like_text, 1'000'000});
  // vim also with its line numbers, a gutter as this editor has; another
  // build in vim's place runs twice.
  Program numbered = peers.vim;
  if (numbered.name == "vim") {
    numbered.name = "vim with numbers";
    numbered.argv.insert(numbered.argv.end() - 1, {"-c", "set number"});
  }
  const Program *programs[3] = {&peers.ours, &peers.vim, &numbered};
  Step down[3], resized[3];
  for (int round = 0; round < std::max(1, rounds / 3); ++round)
    for (int k = 0; k < 3; ++k) {
      int p = (k + round) % 3;
      keys_at_200x60(*programs[p], dir, &down[p], &resized[p]);
    }
  std::printf(
      "\n| at 200x60, per step | program | ms p50 / p90 | bytes | time, ours / "
      "its | bytes, ours / its |\n|---|---|---:|---:|---:|---:|\n");
  const char *names[2] = {"held Down at the bottom row",
                          "resize by a row and a column"};
  for (int s = 0; s < 2; ++s) {
    const Step *steps = s == 0 ? down : resized;
    for (int p = 0; p < 3; ++p)
      std::printf("| %s | %s | %.2f / %.2f | %.0f | %.2f | %.2f |\n", names[s],
                  programs[p]->name.c_str(), median(steps[p].ms),
                  percentile(steps[p].ms, 0.9), median(steps[p].bytes),
                  median(steps[0].ms) / median(steps[p].ms),
                  median(steps[0].bytes) / median(steps[p].bytes));
  }
  std::printf("(goal: no slower than vim per step, at most 1.1x its bytes)\n");
  std::fflush(stdout);
}

// The first screen against the file's size, for each program, and the
// 1 GB one against cat's reading. Writes gnuplot's data and draws it.
void sizes(const Peers &peers, const fs::path &dir, int rounds,
           const std::string &svg) {
  const std::size_t megabytes[] = {1, 10, 100, 1000};
  const Program *editors[3] = {&peers.ours, &peers.vim, &peers.nano};
  // The figures go beside the picture, where they can be drawn again.
  const fs::path data =
      svg.empty() ? dir / "sizes.dat" : fs::path(svg).replace_extension(".dat");
  std::ofstream out(data);
  out << "# MB ours vim nano cat (ms, medians)\n";
  std::printf(
      "\n| first screen by size (medians) | ours ms | vim ms | nano ms | cat "
      "ms |\n|---|---:|---:|---:|---:|\n");
  Paired gigabyte;
  for (std::size_t mb : megabytes) {
    const std::string shown =
        write_file(dir / "somecode.c", {"C-like", c_like_text, mb * 1'000'000});
    // The slow peers take seconds on a gigabyte: fewer runs of them.
    int peer_runs = mb >= 1000 ? 3 : 5;
    std::vector<double> ms[4];
    for (int run = 0; run < peer_runs; ++run)
      for (int k = 0; k < 3; ++k)
        ms[k].push_back(first_screen_ms(*editors[k], dir, shown, {}));
    if (mb >= 1000) {
      gigabyte =
          paired([&] { return first_screen_ms(peers.ours, dir, shown, {}); },
                 [&] { return cat_ms(dir, {}); }, rounds);
      ms[3] = gigabyte.peer;
    } else {
      for (int run = 0; run < peer_runs; ++run)
        ms[3].push_back(cat_ms(dir, {}));
    }
    out << mb;
    for (auto &m : ms) out << ' ' << median(m);
    out << '\n';
    std::printf("| %zu MB | %.1f | %.1f | %.1f | %.1f |\n", mb, median(ms[0]),
                median(ms[1]), median(ms[2]), median(ms[3]));
    std::fflush(stdout);
  }
  out.close();
  std::printf("\n");
  print_paired("1 GB C-like, against cat's reading of it", "cat", gigabyte,
               "< 0.3");
  if (svg.empty()) return;
  const std::string script =
      "set terminal svg size 720,440 dynamic font 'sans,13'; "
      "set output '" +
      svg +
      "'; "
      "set logscale xy; set grid; set key top left; "
      "set xlabel 'file size (MB, C-like text)'; "
      "set ylabel 'time to the first screen (ms, median)'; "
      "set xtics ('1' 1, '10' 10, '100' 100, '1000' 1000); "
      "plot '" +
      data.string() +
      "' using 1:2 with linespoints pt 7 lw 3 title 'this editor', "
      "'' using 1:3 with linespoints pt 5 lw 2 title 'vim', "
      "'' using 1:4 with linespoints pt 9 lw 2 title 'nano', "
      "'' using 1:5 with linespoints pt 13 lw 1 title 'cat (reading only)'";
  const std::string command = "gnuplot -e \"" + script + "\"";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "gnuplot could not draw %s\n", svg.c_str());
  else
    std::printf("drawn: %s\n", svg.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s EDITOR_BINARY [ROUNDS] [SVG_PATH]\n",
                 argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  const std::string svg = argc > 3 ? argv[3] : "";
  Peers peers{
      {"this editor", {fs::absolute(argv[1]).string()}, "q", "i", "\x1bq"},
      {"vim",
       {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "somecode.c"},
       ":q!\r",
       "i",
       "\x1b:q!\r"},
      {"nano", {"nano", "--ignorercfiles", "somecode.c"}, "\x18", "", ""}};
  // Another build of this editor in the peers' place: two ways of building
  // it, side by side.
  if (const char *other = std::getenv("FIRST_SCREEN_AGAINST")) {
    peers.vim = peers.ours;
    peers.vim.name = "other build";
    peers.vim.argv = {fs::absolute(other).string()};
    peers.nano = peers.vim;
  }
  const fs::path dir =
      fs::temp_directory_path() / ("first-screen-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const char *only = std::getenv("FIRST_SCREEN_ONLY");
  auto wanted = [&](const char *part) {
    return only == nullptr || std::string(only).find(part) != std::string::npos;
  };
  if (wanted("shapes") || wanted("loads"))
    shapes(peers, dir, rounds, wanted("shapes"), wanted("loads"));
  if (wanted("start")) start_up(peers, dir, rounds);
  if (wanted("keys")) keys(peers, dir, rounds);
  if (wanted("sizes")) sizes(peers, dir, rounds, svg);
  fs::remove_all(dir);
  return 0;
}
