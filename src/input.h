// Keys from the terminal's bytes, decoded exactly as curses decodes them,
// but from large reads: curses reads one byte per system call, which makes
// a paste of a few hundred kilobytes crawl. The key reader reads the
// terminal in blocks, waits the escape delay where a key's sequence is cut
// short, and hands over to curses after a resize.
#pragma once

#include <curses.h>
#include <signal.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// A sequence of bytes that a special key sends, and the key's code.
struct KeySequence {
  std::string bytes;
  int code;
};

struct KeyDecoder {
  // Sorted by bytes, so that the sequences a prefix begins lie together.
  std::vector<KeySequence> sequences;
  // Bytes that begin some sequence; every other byte is a key by itself.
  bool starts[256];
  // Curses gives Return as newline unless told not to.
  bool return_is_newline;
  // Curses drops the eighth bit of a byte unless the terminal it started on
  // passes eight-bit bytes.
  bool seven_bit;
  // For tests: how many sequences needed curses' codes walked to find the
  // one they are bound under (those that begin a longer sequence too).
  unsigned codes_walked = 0;
};

KeyDecoder decoder_from(std::vector<KeySequence> sequences,
                        bool return_is_newline, bool seven_bit);
// The sequences that the current curses screen decodes, with their codes;
// `input` is the descriptor it reads keys from.
KeyDecoder decoder_from_curses(int input);

enum class Decoding {
  key,      // `key` is decoded from the first `used` bytes
  partial,  // the bytes so far begin a sequence; wait for the rest
};

struct Decoded {
  Decoding decoding;
  int key;
  std::size_t used;
};

// Decodes the key at the start of `count` bytes (count > 0). As in curses,
// the shortest sequence that matches wins, and bytes that stop matching
// give their first byte as a key by itself.
Decoded decode_key(const KeyDecoder *decoder, const unsigned char *bytes,
                   std::size_t count);
// The key a single byte gives when the rest of its sequence never comes.
int key_of_byte(const KeyDecoder *decoder, unsigned char byte);

// How much of a paste one read takes.
constexpr std::size_t key_read_size = 64 * 1024;

// The terminal's bytes that are read but not yet taken as keys, and what
// the reader waits on.
struct KeyReader {
  KeyDecoder decoder;
  // A fixed block: memory that runs out while a paste comes in must not
  // end the editor in the middle of it.
  std::array<unsigned char, key_read_size> bytes{};
  std::size_t next = 0;  // the first byte not yet taken
  std::size_t end = 0;   // past the last byte read
  int input_fd = 0;      // the keyboard
  int output_fd = 1;     // the screen, watched for errors alone
  int stop_fd = -1;      // readable once a signal that ends the editor came
  int escape_delay_ms = 0;
  // After a resize curses reads keys itself, as long as it has any: it
  // reports the new size first.
  bool curses_reads = false;
  // The window curses reads them with (start_terminal's), or null for the
  // standard screen.
  WINDOW *curses_window = nullptr;
  sigset_t wait_mask{};  // the signal mask while waiting: resizes let in
  int failed_reads = 0;  // reads in a row that failed though input was there
};

// Reads that fail in a row, input there all the same, after which the
// input is taken to be gone.
constexpr int max_failed_reads = 16;

// The next key from the bytes read (from curses, while it reads), waiting
// the escape delay where the bytes end inside a sequence; ERR when no byte
// is left.
int take_key(KeyReader *reader);

enum class Waited {
  input,        // the terminal has bytes, now read
  signal,       // the signal descriptor is readable
  resize,       // a resize came: curses reads next
  input_lost,   // reads keep failing: the keyboard is gone
  output_lost,  // the screen's descriptor has an error or hung up
};

// Blocks until one of those happens.
Waited wait_for_input(KeyReader *reader);
