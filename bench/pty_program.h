// The benchmarks' way of running an editor as a user would: in a pseudo
// terminal of a given size, whose screen a terminal emulator keeps, with
// the program held to a number of processors where asked. Also the files
// they open and the figures they give.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::string quit_keys;    // from the start, to exit; empty: not interactive
  std::string insert_keys;  // enter Insert mode
  std::string insert_quit;  // from Insert mode, to exit
  // Standard error goes to /dev/null (this editor's key trace), unless the
  // program draws there, as vis does.
  bool draws_on_stderr = false;
};

// How a program is run: its terminal's size, and how many processors it
// may use (0: all of them; n: the first n this process may use).
struct RunOn {
  int rows = 24;
  int cols = 80;
  unsigned processors = 0;
};

// A program in a pseudo terminal. Terminal queries (vim asks some) are
// answered as a terminal would.
struct Terminal {
  pid_t pid = -1;
  int master = -1;
  int rows = 0;
  int cols = 0;
  VTerm *vt = nullptr;
  VTermScreen *screen = nullptr;
  std::optional<Clock::time_point> last_output;
  std::size_t bytes_seen = 0;  // everything the program wrote
};

double ms_between(Clock::time_point from, Clock::time_point to);

// Keeps the calling process to the first `count` processors of those it
// may use (0: all of them).
void hold_to_processors(unsigned count);

Terminal spawn(const Program &p, const std::filesystem::path &dir,
               RunOn on = {});
// Runs a program that draws nothing, its output to /dev/null, to its end.
rusage run_to_end(const Program &p, const std::filesystem::path &dir,
                  RunOn on = {});
// Takes what the program wrote, if anything comes within the time.
bool pump(Terminal &t, int timeout_ms);
// The screen's text, a line per row; other than ASCII shows as spaces.
std::string screen_text(const Terminal &t);
// Waits until `text` is on screen and the output has been still for
// `settle`; throws if it never comes.
void wait_for_screen(
    Terminal &t, const std::string &text, const std::string &who,
    std::chrono::milliseconds settle = std::chrono::milliseconds(400));
// Takes the output until it has been still for `quiet`, or until the time
// is up; gives false then.
bool wait_still(Terminal &t, std::chrono::milliseconds quiet,
                std::chrono::seconds limit = std::chrono::seconds(120));
void send(Terminal &t, const std::string &keys);
// Sends every byte, taking the output meanwhile, so that neither side
// waits on the other; stops where the program has ended.
void send_all(Terminal &t, const std::string &bytes);
// Resizes the terminal, which tells the program so.
void resize(Terminal &t, int rows, int cols);
// Waits for the program to end, still answering its terminal queries.
rusage wait_exit(Terminal &t);
// Sends the keys that quit the program, an Escape at their start alone,
// and waits for it to end. One that
// has not ended a second later is sent them again (vis, started on few
// processors, now and then drops keys typed while it starts), and after a
// few tries it is killed.
rusage quit_program(Terminal &t, const std::string &keys);
double peak_mb(const rusage &usage);

double median(std::vector<double> values);
// A row of a table of times: the median, the 90th percentile, the most.
void print_ms_row(const std::string &what, const std::vector<double> &ms,
                  const char *goal);
// The value that `fraction` of the values are at or below (nearest rank).
double percentile(std::vector<double> values, double fraction);

// Deterministic C-like text of about 32 bytes a line, cut to the size.
std::string c_like_text(std::size_t size);
// One-byte lines: "a\n" over and over, the shape that costs most per byte.
std::string one_byte_lines(std::size_t size);

// A key that moves the cursor down, as a terminal in keypad mode sends it.
inline const std::string key_down = "\x1bOB";
