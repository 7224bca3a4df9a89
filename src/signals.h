// The signals the editor takes, beside the terminal. The ending signals
// (interrupt, terminate, hang-up, quit) are blocked in every thread and
// read by a guard thread of their own, which raises a stop descriptor
// that the key loop and the loader watch: they meet the signal between
// blocks of work and end the editor the usual way, with the terminal
// restored. Should the editor's main thread stay blocked in a write that
// does not drain (a terminal that reads nothing, a trace pipe nobody
// reads), or the editor live on for long, the guard puts the terminal's
// modes back at once, drops what is left to write, and ends the process by
// the signal. A resize is let in only while the key loop waits, and so is
// a stop, which curses takes.
#pragma once

#include <signal.h>

#include <atomic>
#include <memory>
#include <optional>

struct EndingWatch {
  // Readable once an ending signal has come, and from then on.
  int stop_fd = -1;
  // Which signal came; 0 before. Shared with the guard.
  std::shared_ptr<std::atomic<int>> signal;
};

// How long the guard lets the main thread stay blocked in a write after a
// signal, and how long it lets the editor take to end at all.
constexpr int stuck_write_ms = 500;
constexpr int ending_limit_ms = 10'000;

// Blocks the ending signals and a stop, notes the modes of `terminal_fd`
// (the terminal as it is before curses starts) and starts the guard. Gives a
// watch whose stop_fd is -1, with errno set, when that cannot be done.
EndingWatch watch_ending_signals(int terminal_fd);

// The ending signal that has come, if one has.
std::optional<int> ending_signal(const EndingWatch &watch);

// Blocks resizes, and gives the signal mask to wait with: the one in force
// with resizes and a stop let in, so that each ends the wait. Curses
// repaints its own copy of the screen as it comes back from a stop, and
// the key loop then draws the screen whole; a stop taken in the middle
// of a frame or a load would leave the screen stale.
sigset_t hold_resizes();

// Ends the process by `signal`, as its default action does, so that whoever
// started the editor sees it killed by that signal; what is buffered for
// standard output and error is written first. Returns only if the signal
// does not end the process.
void die_by(int signal);
