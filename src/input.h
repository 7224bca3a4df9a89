// Key decoding, beside the key loop: keys from the terminal's bytes,
// decoded exactly as curses decodes them, from a table of the sequences
// the terminal's special keys send. Pure: the table is handed in, and
// nothing is read here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Key codes as curses gives them, and as the decoder gives them too: a
// byte for an ordinary key, a code above 255 for a special one. The
// terminal holds them to curses' own. term.h names terminfo's capabilities
// as macros, among them some of these names: it comes after this header.
enum KeyCode : int {
  key_enter = 10,
  key_escape = 27,
  key_insert = 'i',
  key_quit = 'q',
  key_down = 258,
  key_up = 259,
  key_left = 260,
  key_right = 261,
  key_home = 262,
  key_backspace = 263,
  key_delete = 330,
};

// A sequence of bytes that a special key sends, and the key's code.
struct KeySequence {
  std::string bytes;
  int code;
};

// How a terminal hands over the bytes of its keys.
struct KeyBytes {
  // Curses gives Return as newline unless told not to.
  bool return_is_newline;
  // Curses drops the eighth bit of a byte unless the terminal it started on
  // passes eight-bit bytes.
  bool seven_bit;
};

struct KeyDecoder {
  // Sorted by bytes, so that the sequences a prefix begins lie together.
  std::vector<KeySequence> sequences;
  // Bytes that begin some sequence; every other byte is a key by itself.
  bool starts[256];
  KeyBytes bytes;
};

KeyDecoder decoder_from(std::vector<KeySequence> sequences, KeyBytes bytes);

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
