// Keys from the terminal's bytes, decoded exactly as curses decodes them,
// but from large reads: curses reads one byte per system call, which makes
// a paste of a few hundred kilobytes crawl.
#pragma once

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
