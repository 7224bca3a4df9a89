// The wait for events, beside the key loop: the terminal's keys, read in
// blocks of up to 64 KiB and decoded as curses decodes them (curses reads
// one byte per system call, which makes a paste of a few hundred kilobytes
// crawl), a resize, a stop from outside, an ending signal, the rest of a
// loading file read, and the keyboard or the screen lost.
#pragma once

#include <array>
#include <cstddef>

#include "input.h"

// How much of a paste one read takes.
constexpr std::size_t key_read_size = 64 * 1024;
// A read that gives at least this many bytes is a paste's, mostly: what
// more of it the terminal has already is taken before its keys act, so
// that a paste acts in as few batches as it can. A person typing never
// fills a read so.
constexpr std::size_t paste_read_size = 1024;

// Reads that fail in a row, input there all the same, after which the
// input is taken to be gone.
constexpr int max_failed_reads = 16;

// The terminal's bytes that are read but not yet taken as keys, and what
// the wait watches.
struct EventSource {
  KeyDecoder decoder;
  // A fixed block: memory that runs out while a paste comes in must not
  // end the editor in the middle of it.
  std::array<unsigned char, key_read_size> bytes{};
  std::size_t next = 0;  // the first byte not yet taken
  std::size_t end = 0;   // past the last byte read
  int input_fd = 0;      // the keyboard
  int output_fd = 1;     // the screen, watched for errors alone
  int ending_fd = -1;    // readable once a signal that ends the editor came
  int signal_fd = -1;    // readable once a resize or a stop came
  int escape_delay_ms = 0;
  int failed_reads = 0;  // reads in a row that failed though input was there
  std::size_t last_read = 0;  // bytes the last read gave
  // Why the wait itself failed, where it did (input_lost then): 0 when it
  // was the reads that kept failing.
  int wait_error = 0;
};

// What take_key gives when no byte is left.
constexpr int no_key = -1;

// The next key from the bytes read, waiting the escape delay where they
// end inside a sequence; no_key when no byte is left.
int take_key(EventSource *source);

// More of a paste coming in: after a read of a paste's size, the
// terminal's next bytes, waited for `wait_ms` at most (0: only those there
// already). Gives whether more came; an ending signal ends the wait.
bool more_of_a_paste(EventSource *source, int wait_ms);

enum class Event {
  again,        // nothing to act on: look again (the wait was interrupted,
                // or a signal that came needs nothing)
  keys,         // the terminal had bytes, now read
  resize,       // the terminal has another size
  stop,         // a stop came from outside
  ending,       // an ending signal came
  loaded,       // the rest of the file is read
  input_lost,   // reads keep failing, or the wait fails: the keyboard is
                // gone, or cannot be waited for
  output_lost,  // the screen's descriptor has an error or hung up
};

// The descriptor of a load when none is being read.
constexpr int no_load = -1;

// Blocks until one of those happens; `loaded_fd` is readable once the rest
// of the file is read, or no_load. Keys are not waited for where they are
// not wanted, while a key waits for the rest: they stay in the terminal.
Event wait_for_event(EventSource *source, int loaded_fd, bool keys_wanted);
