// The signals the editor takes, beside the terminal. The ending signals
// (interrupt, terminate, hang-up, quit) are blocked in every thread and
// read by a guard thread of their own, which raises a stop descriptor
// that the key loop and the reading watch: they meet the signal between
// blocks of work and end the editor the usual way, with the terminal
// restored. Should the editor's main thread stay held up in a write that
// does not drain (a terminal that reads nothing, a trace pipe nobody
// reads), as its marks around writes tell, or the editor live on for
// long, the guard holds the main thread still, puts the terminal's modes
// back at once, drops what is left to write, sends what leaves the
// editor's screen by a write that cannot block (a terminal that reads
// nothing keeps the last frame), and ends the process by the signal. A
// resize and a stop from outside are blocked as well, and read from a
// descriptor of their own while the key loop waits: neither is taken in
// the middle of a frame or a load. A signal that was ignored when the
// editor started stays ignored. One that the terminal sends itself, for
// Ctrl-C, Ctrl-\ or Ctrl-Z typed while the editor is stopped and the
// terminal is in the shell's modes, is dropped: to this editor those are
// keys.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "write_mark.h"

// What the guard shares with the editor.
struct GuardState;

struct EndingWatch {
  // Readable once an ending signal has come, and from then on; -1 where
  // the watch could not start, and `error` then says why.
  int stop_fd = -1;
  int error = 0;
  std::shared_ptr<GuardState> state;
};

// A shell reports a process that signal n killed with the status 128 + n.
constexpr int killed_status_base = 128;

// How long the guard lets the main thread stay held up in a write after a
// signal, and how long it lets the editor take to end at all.
constexpr int stuck_write_ms = 500;
constexpr int ending_limit_ms = 10'000;

// Blocks the ending signals, notes the modes of `terminal_fd` (the
// terminal as it is before curses starts) and the calling thread, the
// main one, and starts the guard. Gives a watch whose stop_fd is -1, with
// the reason in its error, when that cannot be done; memory that cannot
// be had for the guard's state is thrown as std::bad_alloc.
EndingWatch watch_ending_signals(int terminal_fd);

// The ending signal that has come, if one has.
std::optional<int> ending_signal(const EndingWatch &watch);
// The marks the main thread sets around its writes, for the guard.
WriteMark *write_mark(const EndingWatch &watch);
// The bytes that take the terminal out of the editor's screen, which the
// guard sends should it end the editor itself.
void set_leaving_bytes(const EndingWatch &watch, std::string bytes);

// Blocks resizes and stops from outside, and gives a descriptor readable
// once one has come; -1, with errno set, when it cannot be had. Called
// before any other thread starts, so that all have them blocked.
int watch_screen_signals();

enum class ScreenSignal { none, resize, stop };
// Takes the signal that made the descriptor readable.
ScreenSignal take_screen_signal(int fd);

// Stops the process, as a stop from outside does when nothing takes it,
// and returns once it is continued.
void stop_here();

// Ends the process by `signal`, as its default action does, so that whoever
// started the editor sees it killed by that signal; what is buffered for
// standard output and error is written first, between the marks. Returns
// only if the signal does not end the process.
void die_by(int signal, WriteMark *mark);
