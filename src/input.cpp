// Key decoding; see input.h.
#include "input.h"

#include <algorithm>
#include <utility>

namespace {

bool begins_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

KeyDecoder decoder_from(std::vector<KeySequence> sequences, KeyBytes bytes) {
  // decode_key's binary search compares bytes in this same order, so the table must be sorted
  // before the first key is decoded.
  std::sort(sequences.begin(), sequences.end(),
            [](const KeySequence &a, const KeySequence &b) {
              return a.bytes < b.bytes;
            });
  KeyDecoder decoder{
      .sequences = std::move(sequences), .starts = {}, .bytes = bytes};
  // An empty sequence has no first byte to mark.
  for (const KeySequence &sequence : decoder.sequences)
    if (!sequence.bytes.empty())
      decoder.starts[static_cast<unsigned char>(sequence.bytes[0])] = true;
  return decoder;
}

int key_of_byte(const KeyDecoder *decoder, unsigned char byte) {
  if (byte == '\r' && decoder->bytes.return_is_newline) return '\n';
  // With seven_bit set, 0xE9 comes out as 0x69.
  return decoder->bytes.seven_bit ? byte & 0x7f : byte;
}

Decoded decode_key(const KeyDecoder *decoder, const unsigned char *bytes,
                   std::size_t count) {
  const Decoded single{.decoding = Decoding::key,
                       .key = key_of_byte(decoder, bytes[0]),
                       .used = 1};
  // Ordinary bytes leave here, before any string is built or searched for.
  if (!decoder->starts[bytes[0]]) return single;
  const std::vector<KeySequence> &sequences = decoder->sequences;
  std::string prefix;
  for (std::size_t used = 1; used <= count; ++used) {
    prefix.assign(reinterpret_cast<const char *>(bytes), used);
    // This finds the first sequence not below the prefix. Sequences that begin with the prefix
    // sort from there on, so if this one does not begin with it, none does. An exact match comes
    // first among them, so it wins over longer ones.
    auto at = std::lower_bound(
        sequences.begin(), sequences.end(), prefix,
        [](const KeySequence &s, const std::string &p) { return s.bytes < p; });
    if (at == sequences.end() || !begins_with(at->bytes, prefix)) return single;
    if (at->bytes == prefix)
      return {.decoding = Decoding::key, .key = at->code, .used = used};
  }
  // Every byte given matched, but no sequence is complete. Nothing is used up, so take_key can
  // call again with the same bytes and more behind them.
  return {.decoding = Decoding::partial, .key = 0, .used = 0};
}
