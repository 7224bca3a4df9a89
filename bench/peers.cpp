// This editor side by side with its peers, vim, nano and vis, in pseudo
// terminals, each program as a user runs it, with cat's reading of the
// file as the floor. Its parts:
//   table   the first screen, quitting and peak memory of large files at
//           80x24, pastes, a held Down and keys at the end of a long line,
//           and the figures the editor is held to (medians of runs);
//   shapes  the first screen of 100 MB of every shape, on all, 2 and 1
//           processors, and loads: until a key sent at the first screen
//           acts (both paired run by run, which goes first in turns);
//   start   the start-up on a one-line file, against nano;
//   keys    a held Down and a resize at 200x60 and at 400x120;
//   act     until keys sent at the first screen act (i, Down 40 times, a
//           typed byte on screen), by file size and processors;
//   pastes  4 MiB pasted into a 100 MB file against into a small one, and
//           the peak memory it takes in 100 MB of one-byte lines;
//   ends    q at the first screen of 1 GB, and SIGTERM while one line of
//           2,000,000,000 bytes is read on a busy processor;
//   writers a file a log writer appends to (against vim), one growing by
//           1 MB/s and one whose times are set again and again;
//   waiting q behind keys that wait for the rest of 2 GB, on one
//           processor, and behind a first frame that waits;
//   long    a paste and Enter at the start of a 300 MB line, against the
//           paste into a small file, and SIGTERM in a paste into a 2 GB
//           line;
//   sizes   the first screen, and until keys act, against the file's size,
//           drawn with gnuplot.
// Paired figures are the median and the 90th percentile of the times and
// of the ratios of each round's pair.
//
// Usage: peers EDITOR_BINARY [ROUNDS] [SVG_PATH]
//   (default 11 rounds; the table takes half as many runs; with SVG_PATH,
//   the size plot is drawn there)
// PEERS_ONLY=table,shapes,loads,start,keys,act,pastes,ends,writers,waiting,
// long,sizes runs only
// those parts; PEERS_AGAINST=OTHER_BINARY puts another build in the peers'
// place; PEERS_ACT_ONLY=TEXT keeps only the files of the act part that it
// names.
#include <poll.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "changing.h"
#include "ends.h"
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
  quit_program(t, inserts ? p.insert_quit : p.quit_keys);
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
  Program ours, vim, nano, vis;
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
  const TestFile one_line{"one 100 MB line", one_long_line, 100'000'000};
  const TestFile byte_lines{"100 MB of one-byte lines", one_byte_lines,
                            100'000'000};
  const Case cases[] = {
      {c_like, &peers.vim, 0, "<= 0.15 / 0.2"},
      {c_like, &peers.vim, 2, "<= 0.35 / 0.5"},
      {c_like, &peers.vim, 1, "p90 <= 1"},
      {c_like, &peers.vis, 0, ""},
      {c_like, &peers.vis, 2, ""},
      {c_like, &peers.vis, 1, ""},
      {one_line, &peers.vis, 0, "<= 0.25"},
      {byte_lines, &peers.vis, 0, ""},
      {byte_lines, &peers.vis, 1, "<= 1"},
      {one_line, &peers.nano, 0, "p90 <= 0.5"},
      {byte_lines, &peers.vim, 0, "<= 0.25"},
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

// The start-up and the quit: a one-line file, against nano.
void start_up(const Peers &peers, const fs::path &dir, int rounds) {
  const std::string shown =
      write_file(dir / "somecode.c", {"one line", one_line_program, 0});
  Paired p = paired([&] { return first_screen_ms(peers.ours, dir, shown, {}); },
                    [&] { return first_screen_ms(peers.nano, dir, shown, {}); },
                    rounds * 3);
  print_paired("start-up, a one-line file", "nano", p, "p50 <= 1");
  auto quit_ms = [&](const Program &program) {
    Terminal t = spawn(program, dir);
    wait_for_screen(t, shown, program.name);
    auto sent = Clock::now();
    send(t, program.quit_keys);
    wait_exit(t);
    return ms_between(sent, Clock::now());
  };
  Paired q = paired([&] { return quit_ms(peers.ours); },
                    [&] { return quit_ms(peers.nano); }, rounds * 3);
  print_paired("q, a one-line file", "nano", q, "p50 <= 1");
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

// A held Down at the bottom row and resizes, on a 1 MB file.
void keys_at(int rows, int cols, const Program &p, const fs::path &dir,
             Step *down, Step *resized) {
  constexpr int steps = 40;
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

void keys(const Peers &peers, const fs::path &dir, int rounds, int rows,
          int cols) {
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
      keys_at(rows, cols, *programs[p], dir, &down[p], &resized[p]);
    }
  std::printf(
      "\n| at %dx%d, per step | program | ms p50 / p90 | bytes | time, ours / "
      "its | bytes, ours / its |\n|---|---|---:|---:|---:|---:|\n",
      cols, rows);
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

// C-like text without its blank lines, which this editor drops and its
// peers keep: Down 40 times goes to the same line in each.
std::string c_like_unbroken(std::size_t size) {
  std::string text = c_like_text(size + size / 6);
  std::string out;
  out.reserve(size + 128);
  for (std::size_t at = 0; at < text.size() && out.size() < size;) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.append(text, at, end - at + 1);
    at = end + 1;
  }
  return out;
}

// The start of the line at `at`, as far as the screen shows it at once.
std::string line_from(const std::string &text, std::size_t at) {
  return text.substr(at, std::min<std::size_t>(text.find('\n', at) - at, 40));
}

// From the start of the program until `i`, Down `downs` times and a typed
// byte, sent as soon as the first screen shows, have acted: the byte shows
// at the start of the line they reach, `target`.
double keys_act_ms(const Program &p, const fs::path &dir,
                   const std::string &shown, int downs,
                   const std::string &target, RunOn on) {
  auto start = Clock::now();
  Terminal t = spawn(p, dir, on);
  while (screen_text(t).find(shown) == std::string::npos) pump(t, 20);
  std::string keys = p.insert_keys;
  for (int i = 0; i < downs; ++i) keys += key_down;
  send(t, keys + "x");
  std::string acted = target.substr(0, 16);
  acted.insert(acted.begin(), 'x');
  while (screen_text(t).find(acted) == std::string::npos) pump(t, 20);
  double ms = ms_between(start, *t.last_output);
  quit_program(t, p.insert_quit.empty() ? p.quit_keys : p.insert_quit);
  return ms;
}

// What the time until keys act is held to.
const char *act_goal(std::string (*make)(std::size_t), std::size_t mb,
                     bool against_vis) {
  if (make == one_long_line) return against_vis ? "<= 1" : "";
  if (make == one_byte_lines) return against_vis ? "<= 0.5" : "";
  return mb == 1000 && against_vis ? "15 ms, <= 0.5" : "15 ms";
}

// Until keys act, against vis and vim, by size and processors.
void keys_act(const Peers &peers, const fs::path &dir, int rounds) {
  std::printf(
      "\n| until keys act (i, Down 40, a typed byte) | ours ms p50 / p90 | "
      "peer ms p50 / p90 | ours/peer p50 / p90 | goal |\n"
      "|---|---:|---:|---:|---|\n");
  struct Shape {
    const char *name;
    std::string (*make)(std::size_t);
    std::size_t mb;
    int downs;  // one line has no line 41: the byte goes at its start
  };
  const Shape shapes[] = {
      {"C-like", c_like_unbroken, 1, 40},
      {"C-like", c_like_unbroken, 100, 40},
      {"C-like", c_like_unbroken, 1000, 40},
      {"C-like", c_like_unbroken, 2000, 40},
      {"of one-byte lines", one_byte_lines, 100, 40},
      {"in one line (i and a byte)", one_long_line, 100, 0}};
  const char *only = std::getenv("PEERS_ACT_ONLY");
  for (const Shape &shape : shapes) {
    const std::size_t mb = shape.mb;
    const std::string what = std::to_string(mb) + " MB " + shape.name;
    if (only != nullptr && what.find(only) == std::string::npos) continue;
    std::string text = shape.make(mb * 1'000'000);
    std::ofstream(dir / "somecode.c", std::ios::binary) << text;
    std::size_t at = 0;
    for (int line = 0; line < shape.downs; ++line) at = text.find('\n', at) + 1;
    const std::string target = line_from(text, at);
    const std::string shown =
        text.substr(0, std::min<std::size_t>(text.find('\n'), 20));
    // Not kept: every program is forked from this one, whose page tables
    // a gigabyte of text would make slow to copy.
    std::string().swap(text);
    for (unsigned processors : {0u, 2u, 1u}) {
      RunOn on{.processors = processors};
      // vim takes seconds on all but 100 MB of C-like text: fewer rounds,
      // and none on 2 GB.
      const bool vim_is_quick = mb == 100 && shape.make == c_like_unbroken;
      std::vector<const Program *> against = {&peers.vis};
      if (mb < 2000) against.push_back(&peers.vim);
      for (const Program *peer : against) {
        int runs = mb >= 1000 ? std::max(3, rounds / 3) : rounds;
        if (peer == &peers.vim && !vim_is_quick) runs = std::min(runs, 3);
        Paired p = paired(
            [&] {
              return keys_act_ms(peers.ours, dir, shown, shape.downs, target,
                                 on);
            },
            [&] {
              return keys_act_ms(*peer, dir, shown, shape.downs, target, on);
            },
            runs);
        print_paired(
            what + ", " +
                (processors == 0 ? std::string("all processors")
                                 : std::to_string(processors) + " processor" +
                                       (processors > 1 ? "s" : "")),
            peer->name, p, act_goal(shape.make, mb, peer == &peers.vis));
      }
    }
  }
}

// Draws the four programs' columns of `data` against the file's size, on
// log scales, with `more` plotted after them.
void plot(const std::string &svg, const fs::path &data, const char *ylabel,
          const std::string &more) {
  const std::string script =
      "set terminal svg size 720,440 dynamic font 'sans,13'; "
      "set output '" +
      svg +
      "'; "
      "set logscale xy; set grid; set key top left; "
      "set xlabel 'file size (MB, C-like text)'; "
      "set ylabel '" +
      ylabel +
      "'; "
      "set xtics ('1' 1, '10' 10, '100' 100, '1000' 1000); "
      "plot '" +
      data.string() +
      "' using 1:2 with linespoints pt 7 lw 3 title 'this editor', "
      "'' using 1:3 with linespoints pt 5 lw 2 title 'vim', "
      "'' using 1:4 with linespoints pt 9 lw 2 title 'nano', "
      "'' using 1:5 with linespoints pt 11 lw 2 title 'vis'" +
      (more.empty() ? "" : ", " + more);
  const std::string command = "gnuplot -e \"" + script + "\"";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "gnuplot could not draw %s\n", svg.c_str());
  else
    std::printf("drawn: %s\n", svg.c_str());
}

// The first screen against the file's size, for each program, and the
// 1 GB one against cat's reading. Writes gnuplot's data and draws it.
void sizes(const Peers &peers, const fs::path &dir, int rounds,
           const std::string &svg) {
  const std::size_t megabytes[] = {1, 10, 100, 1000};
  const Program *editors[4] = {&peers.ours, &peers.vim, &peers.nano,
                               &peers.vis};
  // The figures go beside the picture, where they can be drawn again.
  const fs::path data =
      svg.empty() ? dir / "sizes.dat" : fs::path(svg).replace_extension(".dat");
  std::ofstream out(data);
  out << "# MB ours vim nano vis cat (ms, medians)\n";
  std::printf(
      "\n| first screen by size (medians) | ours ms | vim ms | nano ms | vis "
      "ms | cat ms |\n|---|---:|---:|---:|---:|---:|\n");
  Paired gigabyte;
  for (std::size_t mb : megabytes) {
    const std::string shown =
        write_file(dir / "somecode.c", {"C-like", c_like_text, mb * 1'000'000});
    // The slow peers take seconds on a gigabyte: fewer runs of them.
    int peer_runs = mb >= 1000 ? 3 : 5;
    std::vector<double> ms[5];
    for (int run = 0; run < peer_runs; ++run)
      for (int k = 0; k < 4; ++k)
        ms[k].push_back(first_screen_ms(*editors[k], dir, shown, {}));
    if (mb >= 1000) {
      gigabyte =
          paired([&] { return first_screen_ms(peers.ours, dir, shown, {}); },
                 [&] { return cat_ms(dir, {}); }, rounds);
      ms[4] = gigabyte.peer;
    } else {
      for (int run = 0; run < peer_runs; ++run)
        ms[4].push_back(cat_ms(dir, {}));
    }
    out << mb;
    for (auto &m : ms) out << ' ' << median(m);
    out << '\n';
    std::printf("| %zu MB | %.1f | %.1f | %.1f | %.1f | %.1f |\n", mb,
                median(ms[0]), median(ms[1]), median(ms[2]), median(ms[3]),
                median(ms[4]));
    std::fflush(stdout);
  }
  out.close();
  std::printf("\n");
  print_paired("1 GB C-like, against cat's reading of it", "cat", gigabyte,
               "< 0.3");
  if (!svg.empty())
    plot(svg, data, "time to the first screen (ms, median)",
         "'' using 1:6 with linespoints pt 13 lw 1 title 'cat (reading only)'");
}

// Until keys sent at the first screen act (i, Down 40 times, a typed byte;
// nano, which has no Insert mode, Down 40 times and the byte) against the
// file's size, for each program, drawn beside the first screen's picture.
void act_sizes(const Peers &peers, const fs::path &dir,
               const std::string &svg) {
  const std::size_t megabytes[] = {1, 10, 100, 1000};
  const Program *editors[4] = {&peers.ours, &peers.vim, &peers.nano,
                               &peers.vis};
  const fs::path data = svg.empty()
                            ? dir / "keys-act.dat"
                            : fs::path(svg).replace_filename("keys-act.dat");
  std::ofstream out(data);
  out << "# MB ours vim nano vis (ms until keys act, medians)\n";
  std::printf(
      "\n| until keys act by size (medians) | ours ms | vim ms | nano ms | vis "
      "ms |\n|---|---:|---:|---:|---:|\n");
  for (std::size_t mb : megabytes) {
    std::string text = c_like_unbroken(mb * 1'000'000);
    std::ofstream(dir / "somecode.c", std::ios::binary) << text;
    std::size_t at = 0;
    for (int line = 0; line < 40; ++line) at = text.find('\n', at) + 1;
    const std::string target = line_from(text, at);
    const std::string shown =
        text.substr(0, std::min<std::size_t>(text.find('\n'), 20));
    std::string().swap(text);
    std::vector<double> ms[4];
    for (int run = 0; run < (mb >= 1000 ? 3 : 5); ++run)
      for (int k = 0; k < 4; ++k)
        ms[k].push_back(keys_act_ms(*editors[k], dir, shown, 40, target, {}));
    out << mb;
    for (auto &m : ms) out << ' ' << median(m);
    out << '\n';
    std::printf("| %zu MB | %.1f | %.1f | %.1f | %.1f |\n", mb, median(ms[0]),
                median(ms[1]), median(ms[2]), median(ms[3]));
    std::fflush(stdout);
  }
  out.close();
  if (!svg.empty())
    plot(fs::path(svg).replace_filename("keys-act.svg").string(), data,
         "until i, Down 40 times and a byte act (ms, median)", "");
}

// The table's programs run at 80x24.
constexpr int table_rows = 24;
constexpr std::size_t paste_size = 256 * 1024;

struct Sample {
  double first_screen_ms = 0;
  double quit_ms = 0;
  double peak_mb = 0;
};

// The floor: the file read once, nothing drawn.
Sample run_floor(const Program &p, const fs::path &dir) {
  Sample s;
  auto start = Clock::now();
  rusage usage = run_to_end(p, dir);
  s.first_screen_ms = ms_between(start, Clock::now());
  s.peak_mb = peak_mb(usage);
  return s;
}

Sample run_editor(const Program &p, const fs::path &dir,
                  const std::string &first_line) {
  Sample s;
  auto start = Clock::now();
  Terminal t = spawn(p, dir);
  wait_for_screen(t, first_line, p.name);
  s.first_screen_ms = ms_between(start, *t.last_output);
  auto quit_start = Clock::now();
  send(t, p.quit_keys);
  rusage usage = wait_exit(t);
  s.quit_ms = ms_between(quit_start, Clock::now());
  s.peak_mb = peak_mb(usage);
  return s;
}

// The bytes and the time one key costs, each key sent alone once the
// screen has settled after the one before: a held Down at the bottom row
// of the view, which scrolls one line per key.
struct DownStep {
  double bytes;
  double ms;
};

DownStep held_down(const Program &p, const fs::path &dir, int steps) {
  Terminal t = spawn(p, dir);
  wait_for_screen(t, "static int", p.name);
  std::string to_the_bottom = p.insert_keys;
  for (int i = 0; i < table_rows - 2; ++i) to_the_bottom += key_down;
  send(t, to_the_bottom);
  wait_still(t, std::chrono::milliseconds(300));
  std::vector<double> bytes, ms;
  for (int i = 0; i < steps; ++i) {
    std::size_t before = t.bytes_seen;
    auto start = Clock::now();
    send(t, key_down);
    wait_still(t, std::chrono::milliseconds(40));
    bytes.push_back(static_cast<double>(t.bytes_seen - before));
    ms.push_back(t.last_output ? ms_between(start, *t.last_output) : 0);
  }
  send(t, p.insert_quit);
  wait_exit(t);
  return {median(bytes), median(ms)};
}

// 1,000 typed keys, sent at once, at the end of a file's one 100 MB line,
// and the keys that quit: the time from the first key to the program's
// exit, or nothing when the program has not settled after loading within
// two minutes.
std::optional<double> keys_at_the_end(const Program &p, const fs::path &dir,
                                      const std::string &to_the_end) {
  Terminal t = spawn(p, dir);
  if (!wait_still(t, std::chrono::milliseconds(1000))) return std::nullopt;
  send(t, to_the_end);
  if (!wait_still(t, std::chrono::milliseconds(1000))) return std::nullopt;
  auto start = Clock::now();
  send(t, std::string(1000, 'x') + p.insert_quit);
  wait_exit(t);
  return ms_between(start, Clock::now());
}

// From the first byte of a paste into Insert mode, with the cursor on the
// bottom row of the view, so that the view scrolls as the paste goes in,
// to the program's exit; and the program's peak memory.
struct Pasted {
  double ms;
  double peak_mb;
};

Pasted run_paste(const Program &p, const fs::path &dir,
                 const std::string &paste, const std::string &first_line) {
  Terminal t = spawn(p, dir);
  wait_for_screen(t, first_line, p.name);
  std::string to_the_bottom = p.insert_keys;
  for (int i = 0; i < table_rows - 2; ++i) to_the_bottom += key_down;
  send(t, to_the_bottom);
  wait_still(t, std::chrono::milliseconds(300));
  auto start = Clock::now();
  send_all(t, paste);
  send(t, p.insert_quit);
  rusage usage = wait_exit(t);
  return {ms_between(start, Clock::now()), peak_mb(usage)};
}

Sample median_of(const std::vector<Sample> &samples) {
  std::vector<double> first, quit, peak;
  for (const Sample &s : samples) {
    first.push_back(s.first_screen_ms);
    quit.push_back(s.quit_ms);
    peak.push_back(s.peak_mb);
  }
  return {median(first), median(quit), median(peak)};
}

std::string run_command(const char *command) {
  std::string out;
  if (std::FILE *pipe = popen(command, "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out.empty() ? "unknown" : out;
}

void print_header() {
  std::time_t now = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  utsname machine{};
  uname(&machine);
  std::printf("commit %s, %s, %ld cores, %s %s\n\n",
              run_command("git rev-parse --short HEAD 2>/dev/null").c_str(),
              date, sysconf(_SC_NPROCESSORS_ONLN), machine.sysname,
              machine.release);
}

struct Scenario {
  std::string name;
  std::string (*make)(std::size_t);
  std::size_t size;
  bool with_nano;
};

// Writes the scenario's file, and gives its first line. The text is not
// kept: a forked child would count the bench's own memory as its own.
std::string write_scenario(const fs::path &file, const Scenario &scenario) {
  std::string text = scenario.make(scenario.size);
  std::ofstream(file, std::ios::binary) << text;
  return text.substr(0, std::min<std::size_t>(text.find('\n'), 40));
}

// The paste: C-like text into Insert mode on a file of 40 short lines, at
// the view's bottom row. Gives the medians for this editor and for vim.
std::pair<double, double> time_paste(const Program &ours, const Program &vim,
                                     const fs::path &file, int runs) {
  {
    std::ofstream out(file, std::ios::binary);
    out << "first line\n";
    for (int i = 2; i <= 40; ++i) out << "line " << i << "\n";
  }
  std::string paste = c_like_text(paste_size);
  std::vector<double> ours_paste, vim_paste;
  for (int run = 0; run < runs; ++run) {
    ours_paste.push_back(
        run_paste(ours, file.parent_path(), paste, "first line").ms);
    vim_paste.push_back(
        run_paste(vim, file.parent_path(), paste, "first line").ms);
  }
  double paste_ours = median(ours_paste), paste_vim = median(vim_paste);
  std::printf(
      "\npaste of %zu KiB (%zu lines) into Insert mode at the bottom row, to "
      "exit: "
      "this editor %.0f ms, vim %.0f ms\n\n",
      paste_size / 1024,
      static_cast<std::size_t>(std::count(paste.begin(), paste.end(), '\n')),
      paste_ours, paste_vim);
  return {paste_ours, paste_vim};
}

// The paste of 300 KB into a 100 MB file of 3 million lines, near its
// top, where every line the paste adds moves the lines after it. Gives
// ours/vim.
double time_large_paste(const Program &ours, const Program &vim,
                        const fs::path &file, int runs) {
  std::ofstream(file, std::ios::binary) << c_like_text(100'000'000);
  std::string paste = c_like_text(300'000);
  std::vector<double> took[2];
  const Program *programs[2] = {&ours, &vim};
  for (int run = 0; run < std::min(runs, 3); ++run)
    for (int p = 0; p < 2; ++p)
      took[p].push_back(
          run_paste(*programs[p], file.parent_path(), paste, "static int").ms);
  std::printf(
      "\npaste of 300 KB (%zu lines) into a 100 MB file at the bottom row, to "
      "exit: this editor %.0f ms, vim %.0f ms\n",
      static_cast<std::size_t>(std::count(paste.begin(), paste.end(), '\n')),
      median(took[0]), median(took[1]));
  std::fflush(stdout);
  return median(took[0]) / median(took[1]);
}

// 4 MiB pasted near the top of a 100 MB file, against the same paste into
// a file of 40 short lines: this editor alone, paired run by run. Then the
// same into 100 MB of one-byte lines, where the line array is largest, and
// the peak memory with the paste against without it.
void pastes(const Program &ours, const fs::path &dir, int rounds) {
  const fs::path file = dir / "somecode.c";
  const std::string paste = c_like_text(4 * 1024 * 1024);
  std::string small = "first line\n";
  for (int i = 2; i <= 40; ++i) small += "line " + std::to_string(i) + "\n";
  auto into = [&](const std::string &text, const std::string &first_line,
                  const std::string &pasted) {
    std::ofstream(file, std::ios::binary) << text;
    return run_paste(ours, dir, pasted, first_line);
  };
  std::printf(
      "\n| 4 MiB pasted at the bottom row, to exit | large file ms p50 / p90 "
      "| small file ms p50 / p90 | ratio p50 / p90 | goal |\n"
      "|---|---:|---:|---:|---|\n");
  const int runs = std::max(3, rounds / 2);
  const std::string c_like = c_like_text(100'000'000);
  const std::string bytes = one_byte_lines(100'000'000);
  for (const std::string *large : {&c_like, &bytes}) {
    const std::string shown = large->substr(0, large->find('\n'));
    Paired p =
        paired([&] { return into(*large, shown, paste).ms; },
               [&] { return into(small, "first line", paste).ms; }, runs);
    print_paired(large == &c_like ? "into 100 MB of C-like text"
                                  : "into 100 MB of one-byte lines",
                 "", p, "<= 2");
  }
  std::vector<double> with, without;
  for (int run = 0; run < runs; ++run) {
    with.push_back(into(bytes, "a", paste).peak_mb);
    without.push_back(into(bytes, "a", "").peak_mb);
  }
  std::printf(
      "\npeak memory, 100 MB of one-byte lines: loaded %.0f MiB, with the 4 "
      "MiB paste %.0f MiB, %.3f times (goal <= 1.1)\n",
      median(without), median(with), median(with) / median(without));
  std::fflush(stdout);
}

// The view: bytes and time per step of a held Down at the bottom row, and
// 1,000 keys at the end of a 100 MB line. Gives ours/vim for the bytes.
double time_the_view(const Program &ours, const Program &vim,
                     const fs::path &file, int runs) {
  std::ofstream(file, std::ios::binary) << c_like_text(1'000'000);
  std::vector<double> bytes[2], ms[2];
  const Program *programs[2] = {&ours, &vim};
  for (int run = 0; run < runs; ++run) {
    for (int p = 0; p < 2; ++p) {
      DownStep step = held_down(*programs[p], file.parent_path(), 50);
      bytes[p].push_back(step.bytes);
      ms[p].push_back(step.ms);
    }
  }
  std::printf(
      "\nheld Down at the bottom row, per step: this editor %.0f bytes in "
      "%.2f ms, vim %.0f bytes in %.2f ms\n",
      median(bytes[0]), median(ms[0]), median(bytes[1]), median(ms[1]));
  std::fflush(stdout);

  std::string line = c_like_text(100'000'000);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::ofstream(file, std::ios::binary) << line << "\nlast\n";
  line.clear();
  line.shrink_to_fit();
  // Ours: Insert mode, down to the last line and left to the long line's
  // end. vim: the first line's end, appending there.
  const std::string to_the_end[2] = {"i" + key_down + "\x1bOD", "gg$a"};
  for (int p = 0; p < 2; ++p) {
    std::vector<double> took;
    for (int run = 0; run < std::min(runs, 3); ++run)
      if (std::optional<double> ms_taken =
              keys_at_the_end(*programs[p], file.parent_path(), to_the_end[p]))
        took.push_back(*ms_taken);
    if (took.empty())
      std::printf("1,000 keys at the end of a 100 MB line: %s never settled\n",
                  programs[p]->name.c_str());
    else
      std::printf(
          "1,000 keys at the end of a 100 MB line, to exit: %s %.0f ms\n",
          programs[p]->name.c_str(), median(took));
    std::fflush(stdout);
  }
  return median(bytes[0]) / median(bytes[1]);
}

using Results = std::map<std::string, std::map<std::string, Sample>>;

// The first screen, quitting and peak memory of large files, for this
// editor (also on one processor), vim, nano and cat, at 80x24.
Results files_table(const Peers &peers, const fs::path &file, int runs) {
  const Program floor{
      "cat (floor)", {"sh", "-c", "cat somecode.c > /dev/null"}, "", "", ""};
  // The same editor on one processor: loading must then take one thread.
  Program ours_one = peers.ours;
  ours_one.name = "this editor, one processor";
  ours_one.argv.insert(ours_one.argv.begin(), {"taskset", "-c", "0"});
  std::printf(
      "| file | program | first screen ms | quit ms | peak RSS MiB |\n"
      "|---|---|---:|---:|---:|\n");
  const std::vector<Scenario> scenarios = {
      {"10 MB C-like", c_like_text, 10'000'000, true},
      {"100 MB C-like", c_like_text, 100'000'000, true},
      {"100 MB one-byte lines", one_byte_lines, 100'000'000, false},
  };
  Results results;
  for (const Scenario &scenario : scenarios) {
    const std::string first_line = write_scenario(file, scenario);
    std::vector<const Program *> programs = {&floor, &peers.ours, &peers.vim};
    if (scenario.with_nano) programs.push_back(&peers.nano);
    if (scenario.size >= 100'000'000) programs.push_back(&ours_one);
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int run = 0; run < runs; ++run)
      for (std::size_t p = 0; p < programs.size(); ++p)
        samples[p].push_back(
            programs[p]->quit_keys.empty()
                ? run_floor(*programs[p], file.parent_path())
                : run_editor(*programs[p], file.parent_path(), first_line));
    for (std::size_t p = 0; p < programs.size(); ++p) {
      Sample m = median_of(samples[p]);
      results[scenario.name][programs[p]->name] = m;
      char quit[32] = "-";
      if (!programs[p]->quit_keys.empty())
        std::snprintf(quit, sizeof quit, "%.1f", m.quit_ms);
      std::printf("| %s | %s | %.1f | %s | %.1f |\n", scenario.name.c_str(),
                  programs[p]->name.c_str(), m.first_screen_ms, quit,
                  m.peak_mb);
      std::fflush(stdout);
    }
  }
  return results;
}

struct Figure {
  std::string what;
  double value;
  double target;
};

// The figures the editor is held to, from the table's results and the
// pastes and the view.
void print_targets(Results &results, double paste, double large_paste,
                   double scroll_bytes) {
  auto ratio = [&](const std::string &s, const std::string &a,
                   const std::string &b, double Sample::*field) {
    return results[s][a].*field / results[s][b].*field;
  };
  // Peak RSS is in MiB; the files are 10^8 bytes.
  auto per_file = [](const Sample &s) { return s.peak_mb * 1048576.0 / 1e8; };
  const std::string c10 = "10 MB C-like", c100 = "100 MB C-like",
                    one = "100 MB one-byte lines", me = "this editor";
  const Figure figures[] = {
      {"first screen, 10 MB, ours/vim",
       ratio(c10, me, "vim", &Sample::first_screen_ms), 0.5},
      {"first screen, 100 MB, ours/vim",
       ratio(c100, me, "vim", &Sample::first_screen_ms), 0.35},
      {"first screen, 100 MB, ours/nano",
       ratio(c100, me, "nano", &Sample::first_screen_ms), 0.2},
      {"first screen, 100 MB, ours/cat",
       ratio(c100, me, "cat (floor)", &Sample::first_screen_ms), 8},
      {"peak RSS, 100 MB, / file size", per_file(results[c100][me]), 2.0},
      {"quit, 100 MB, ours/vim", ratio(c100, me, "vim", &Sample::quit_ms), 1.0},
      {"one-byte lines, first screen, ours/vim",
       ratio(one, me, "vim", &Sample::first_screen_ms), 0.6},
      {"one-byte lines, peak RSS / file size", per_file(results[one][me]), 14},
      {"one-byte lines, quit, ours/vim",
       ratio(one, me, "vim", &Sample::quit_ms), 1.0},
      {"paste 256 KiB, ours/vim", paste, 0.5},
      {"paste 300 KB into 100 MB, ours/vim", large_paste, 1.0},
      {"bytes per step of a held Down at the bottom row, ours/vim",
       scroll_bytes, 1.5},
  };
  std::printf("| figure | measured | target |\n|---|---:|---:|\n");
  for (const Figure &f : figures)
    std::printf("| %s | %.2f | <= %.2f |\n", f.what.c_str(), f.value, f.target);
}

// The files' table, the pastes and the view, against vim and nano, at
// 80x24, and the figures the editor is held to.
void table(const Peers &peers, const fs::path &dir, int runs) {
  const fs::path file = dir / "somecode.c";
  Results results = files_table(peers, file, runs);
  auto [paste_ours, paste_vim] = time_paste(peers.ours, peers.vim, file, runs);
  const double large_paste =
      time_large_paste(peers.ours, peers.vim, file, runs);
  const double scroll_bytes = time_the_view(peers.ours, peers.vim, file, runs);
  print_targets(results, paste_ours / paste_vim, large_paste, scroll_bytes);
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
      // vim asks the terminal questions that a pseudo terminal leaves
      // unanswered, and waits 100 ms at its exit for the answers, which a
      // real terminal gives at once: it is told to ask none.
      {"vim",
       {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "--cmd",
        "set t_RV= t_u7= t_RB= t_RF= t_RC= t_RS= t_SH= t_RK=", "somecode.c"},
       ":q!\r",
       "i",
       "\x1b:q!\r"},
      // nano types at once; after typing, it asks whether to save.
      {"nano", {"nano", "--ignorercfiles", "somecode.c"}, "\x18", "", "\x18n"},
      {"vis", {"vis", "somecode.c"}, ":q!\r", "i", "\x1b:q!\r", true}};
  // Another build of this editor in the peers' place: two ways of building
  // it, side by side.
  if (const char *other = std::getenv("PEERS_AGAINST")) {
    peers.vim = peers.ours;
    peers.vim.name = "other build";
    peers.vim.argv = {fs::absolute(other).string()};
    peers.nano = peers.vim;
    peers.vis = peers.vim;
  }
  const fs::path dir =
      fs::temp_directory_path() / ("peers-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const char *only = std::getenv("PEERS_ONLY");
  auto wanted = [&](const char *part) {
    return only == nullptr || std::string(only).find(part) != std::string::npos;
  };
  print_header();
  if (wanted("table")) table(peers, dir, std::max(1, rounds / 2));
  if (wanted("shapes") || wanted("loads"))
    shapes(peers, dir, rounds, wanted("shapes"), wanted("loads"));
  if (wanted("start")) start_up(peers, dir, rounds);
  if (wanted("keys")) {
    keys(peers, dir, rounds, 60, 200);
    keys(peers, dir, rounds, 120, 400);
  }
  if (wanted("act")) keys_act(peers, dir, rounds);
  if (wanted("pastes")) pastes(peers.ours, dir, rounds);
  if (wanted("ends")) ends(peers.ours, peers.vis, dir, rounds);
  if (wanted("writers")) changing_files(peers.ours, peers.vim, dir, rounds);
  if (wanted("waiting")) waiting_keys(peers.ours, dir, rounds);
  if (wanted("long")) long_line_pastes(peers.ours, dir, rounds);
  if (wanted("sizes")) {
    sizes(peers, dir, rounds, svg);
    act_sizes(peers, dir, svg);
  }
  fs::remove_all(dir);
  return 0;
}
