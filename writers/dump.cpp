// SPDX-License-Identifier: MIT
#include "writers/dump.h"

#include <algorithm>

#include "text/format.h"

namespace morvel {

// Turns image bytes into address and value lines. A run splits into bytes that fill a word begun
// earlier, whole words taken in bulk, and a rest of under four bytes that words_ keeps for the
// next run. Lines are formatted straight into out_ or handed to pieces_, which uses format(); both
// ways apply order_ exactly once, to the word read big-endian.
DumpWriter::DumpWriter(Output& out, ByteOrder order, unsigned threads, const platform::WorkAhead* ahead)
    : out_(out), order_(order), pieces_(out_, threads, &DumpWriter::format, this, PieceWriter::Joins::contiguous, ahead) {}

void DumpWriter::format(const void* self, Output& text, uint32_t address, const uint8_t* data, uint32_t n) {
  const ByteOrder order = static_cast<const DumpWriter*>(self)->order_;
  // n must be a multiple of four: with n = 6 there would be room for one line, but the loop would
  // write two.
  const uint32_t words = n / 4;
  char* p = text.room(words * text::dump_line_size);
  for (uint32_t k = 0; k < n; k += 4) p = text::dump_line(p, address + k, order.word(load_be32(data + k)));
  text.commit(words * text::dump_line_size);
}

void DumpWriter::word(uint32_t address) {
  if (pieces_.takes()) {
    const uint32_t w = words_.word();
    // Back to big-endian bytes, as format() loads them that way and applies order_ itself.
    const uint8_t be[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                           static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    pieces_->add(address, be, 4);
    return;
  }
  text::dump_line(out_.room(text::dump_line_size), address, order_.word(words_.word()));
  out_.commit(text::dump_line_size);
}

void DumpWriter::owned_bytes(uint32_t address, const uint8_t* data, uint64_t n, const platform::SharedChunk* owner) {
  // The bytes that complete an unfinished word, then whole words formatted
  // straight into the output buffer (or by the workers), then the start of
  // the next word.
  auto on_word = [this](uint32_t a) { word(a); };
  uint64_t i = words_.complete_word(address, data, n, on_word);
  if (const uint64_t whole = (n - i) & ~uint64_t{3}; whole > 0 && pieces_.takes()) {
    const uint8_t* const from = data + i;
    const uint32_t at = address + static_cast<uint32_t>(i);
    constexpr uint64_t item = 16384;  // bytes of whole words per item
    // 40000 bytes give items of 16384, 16384 and 7232, each still whole words.
    for (uint64_t k = 0; k < whole; k += item)
      pieces_->add(at + static_cast<uint32_t>(k), from + k, static_cast<uint32_t>(std::min(item, whole - k)), owner);
    // The register did not see these bytes, so it is told their count and the last word.
    words_.took_words(whole, load_be32(from + whole - 4));
    i += whole;
  } else if (whole > 0) {
    const uint8_t* const from = data + i;
    const uint32_t at = address + static_cast<uint32_t>(i);
    constexpr uint64_t batch = 4096;  // words per piece of buffer
    for (uint64_t k = 0; k < whole;) {
      // Caps the room asked for at 4096 lines, however long the run is.
      const uint64_t words = std::min(batch, (whole - k) / 4);
      char* p = out_.room(words * text::dump_line_size);
      for (uint64_t j = 0; j < words; ++j, k += 4)
        p = text::dump_line(p, at + static_cast<uint32_t>(k), order_.word(load_be32(from + k)));
      out_.commit(words * text::dump_line_size);
    }
    words_.took_words(whole, load_be32(from + whole - 4));
    i += whole;
  }
  words_.feed(address + static_cast<uint32_t>(i), data + i, n - i, on_word);
}

void DumpWriter::end_file(uint32_t last) {
  words_.finish(last, [this](uint32_t a) { word(a); });
  // After finish(), whose last word may itself go into the pieces.
  if (pieces_) pieces_->flush();
}

void SymbolLines::symbol(uint32_t value, std::string_view name) {
  // Eight hex digits, colon and space; the name has no fixed length and is written separately.
  char* p = out_.room(10);
  text::hex8(p, value);
  p[8] = ':';
  p[9] = ' ';
  out_.commit(10);
  out_.write(name);
  out_.put('\n');
}

}  // namespace morvel
