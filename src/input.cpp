// Key decoding; see input.h. The sequences are taken from curses itself, so
// that a terminal's entry, extended keys included, means the same here as
// it does to curses' own key reading.
#include "input.h"

#include <curses.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "terminal.h"

namespace {

bool begins_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Curses takes eight-bit keys when the terminal's settings at its start
// pass eight-bit bytes; starting it changes neither setting.
bool terminal_is_seven_bit(int input) {
  termios settings{};
  if (tcgetattr(input, &settings) != 0) return true;
  return (settings.c_cflag & CSIZE) != CS8 || (settings.c_iflag & ISTRIP) != 0;
}

}  // namespace

KeyDecoder decoder_from(std::vector<KeySequence> sequences,
                        bool return_is_newline, bool seven_bit) {
  std::sort(sequences.begin(), sequences.end(),
            [](const KeySequence &a, const KeySequence &b) {
              return a.bytes < b.bytes;
            });
  KeyDecoder decoder{std::move(sequences), {}, return_is_newline, seven_bit};
  for (const KeySequence &sequence : decoder.sequences)
    if (!sequence.bytes.empty())
      decoder.starts[static_cast<unsigned char>(sequence.bytes[0])] = true;
  return decoder;
}

namespace {

// The code curses bound a sequence under, when it cannot tell: the
// sequence also begins a longer one. Only then are the codes walked.
int code_bound_to(const char *sequence) {
  const int last_code = KEY_MAX + extended_key_count() + 1;
  for (int code = KEY_MIN; code <= last_code; ++code) {
    for (int n = 0;; ++n) {
      char *bytes = keybound(code, n);
      if (bytes == nullptr) break;
      bool same = std::strcmp(bytes, sequence) == 0;
      std::free(bytes);
      if (same) return code;
    }
  }
  return 0;
}

}  // namespace

KeyDecoder decoder_from_curses(int input) {
  std::vector<KeySequence> sequences;
  unsigned walked = 0;
  // Curses binds the sequence of each key capability the entry has; it
  // says under which code, straight from the sequence.
  for (std::string &bytes : key_capability_sequences()) {
    int code = key_defined(bytes.c_str());
    if (code < 0) {
      code = code_bound_to(bytes.c_str());
      ++walked;
    }
    // The editor never asks for mouse reports, and what curses makes of
    // one unasked for is no key: its bytes are taken as they come.
    if (code <= 0 || code == KEY_MOUSE) continue;
    sequences.push_back({std::move(bytes), code});
  }
  // Two capabilities may send the same bytes, which curses binds once.
  std::sort(sequences.begin(), sequences.end(),
            [](const KeySequence &a, const KeySequence &b) {
              return a.bytes < b.bytes;
            });
  sequences.erase(std::unique(sequences.begin(), sequences.end(),
                              [](const KeySequence &a, const KeySequence &b) {
                                return a.bytes == b.bytes;
                              }),
                  sequences.end());
  // The terminal is started without nonl(): curses gives Return as newline.
  KeyDecoder decoder =
      decoder_from(std::move(sequences), true, terminal_is_seven_bit(input));
  decoder.codes_walked = walked;
  return decoder;
}

int key_of_byte(const KeyDecoder *decoder, unsigned char byte) {
  if (byte == '\r' && decoder->return_is_newline) return '\n';
  return decoder->seven_bit ? byte & 0x7f : byte;
}

Decoded decode_key(const KeyDecoder *decoder, const unsigned char *bytes,
                   std::size_t count) {
  const Decoded single{Decoding::key, key_of_byte(decoder, bytes[0]), 1};
  if (!decoder->starts[bytes[0]]) return single;
  const std::vector<KeySequence> &sequences = decoder->sequences;
  std::string prefix;
  for (std::size_t used = 1; used <= count; ++used) {
    prefix.assign(reinterpret_cast<const char *>(bytes), used);
    auto at = std::lower_bound(
        sequences.begin(), sequences.end(), prefix,
        [](const KeySequence &s, const std::string &p) { return s.bytes < p; });
    if (at == sequences.end() || !begins_with(at->bytes, prefix)) return single;
    if (at->bytes == prefix) return {Decoding::key, at->code, used};
  }
  return {Decoding::partial, 0, 0};
}

namespace {

// Reads what the terminal has, after the bytes not yet taken, which move
// to the front first. Gives false when the read fails.
bool read_more(KeyReader *reader) {
  std::size_t held = reader->end - reader->next;
  std::memmove(reader->bytes.data(), reader->bytes.data() + reader->next, held);
  reader->next = 0;
  reader->end = held;
  ssize_t got = read(reader->input_fd, reader->bytes.data() + held,
                     reader->bytes.size() - held);
  if (got <= 0) return false;
  reader->end += static_cast<std::size_t>(got);
  return true;
}

// The rest of a key's sequence comes at once or not at all: waits the
// escape delay for more bytes. Gives whether any came; a signal that ends
// the editor ends the wait too.
bool more_came(KeyReader *reader) {
  pollfd fds[2] = {{reader->input_fd, POLLIN, 0}, {reader->stop_fd, POLLIN, 0}};
  return poll(fds, 2, reader->escape_delay_ms) > 0 &&
         (fds[1].revents & POLLIN) == 0 && read_more(reader);
}

}  // namespace

int take_key(KeyReader *reader) {
  if (reader->curses_reads) {
    int key = wgetch(reader->curses_window != nullptr ? reader->curses_window
                                                      : stdscr);
    if (key != ERR) return key;
    reader->curses_reads = false;
  }
  while (reader->next < reader->end) {
    const unsigned char *at = reader->bytes.data() + reader->next;
    Decoded d = decode_key(&reader->decoder, at, reader->end - reader->next);
    if (d.decoding == Decoding::key) {
      reader->next += d.used;
      return d.key;
    }
    // The byte is taken only now: a read that came back empty may still
    // have moved the bytes held to the front.
    if (!more_came(reader))
      return key_of_byte(&reader->decoder, reader->bytes[reader->next++]);
  }
  return ERR;
}

Waited wait_for_input(KeyReader *reader) {
  pollfd fds[3] = {{reader->input_fd, POLLIN, 0},
                   {reader->stop_fd, POLLIN, 0},
                   {reader->output_fd, 0, 0}};
  if (ppoll(fds, 3, nullptr, &reader->wait_mask) < 0) {
    reader->curses_reads = true;
    return Waited::resize;
  }
  if ((fds[1].revents & POLLIN) != 0) return Waited::signal;
  if ((fds[2].revents & (POLLERR | POLLHUP)) != 0) return Waited::output_lost;
  if (fds[0].revents == 0) return Waited::input;
  if (read_more(reader)) {
    reader->failed_reads = 0;
    return Waited::input;
  }
  // Reads that fail although input is there mean it was closed, and
  // waiting longer cannot help.
  return ++reader->failed_reads >= max_failed_reads ? Waited::input_lost
                                                    : Waited::input;
}
