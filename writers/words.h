// SPDX-License-Identifier: MIT
// The word register shared by the listing, the dump and the binary image:
// every fourth byte of a file completes a word, whatever the addresses of
// the bytes, so without gap filling a word may span a gap; its address is
// that of its fourth byte minus 3. An unfinished last word is completed with
// zero bytes after the data.
#pragma once

#include <cstdint>

#include "text/output.h"
#include "writers/byte_order.h"

namespace morvel {

// Writes `word` as four bytes, most significant first.
inline void putw(uint32_t word, Output& out) {
  char* p = out.room(4);
  p[0] = static_cast<char>(word >> 24);
  p[1] = static_cast<char>(word >> 16);
  p[2] = static_cast<char>(word >> 8);
  p[3] = static_cast<char>(word);
  out.commit(4);
}

class WordRegister {
 public:
  // A fresh file: no bytes received.
  void reset() {
    reg_ = 0;
    pos_ = 0;
  }
  // Adds a byte; true when it completes a word, which word() then holds.
  bool push(uint8_t byte) {
    reg_ = reg_ << 8 | byte;
    return (pos_++ & 3) == 3;
  }
  // The last four bytes received, the earliest in bits 31-24.
  uint32_t word() const { return reg_; }
  // No unfinished word: whole words may be taken straight from the bytes.
  bool aligned() const { return (pos_ & 3) == 0; }
  // The bytes of an unfinished word received so far (0 to 3), and whether
  // they are all zero.
  unsigned unfinished() const { return static_cast<unsigned>(pos_ & 3); }
  bool unfinished_zero() const { return (reg_ & ((uint32_t{1} << (8 * unfinished())) - 1)) == 0; }
  // Counts `n` bytes taken as whole words, the last of them `last`: a
  // multiple of four, or with an unfinished word the bytes that complete it
  // and whole words after it.
  void took_words(uint64_t n, uint32_t last) {
    pos_ += n;
    reg_ = last;
  }
  // The word's instruction used only its first halfword (MIPS16): the
  // second one starts the next word, which is complete after two more bytes.
  void step_back_halfword() { pos_ -= 2; }

  // Feeds `n` bytes; calls on_word(address of the word's first byte) for every
  // word they complete.
  template <class OnWord>
  void feed(uint32_t address, const uint8_t* data, uint64_t n, OnWord&& on_word) {
    for (uint64_t i = 0; i < n; ++i)
      if (push(data[i])) on_word(address + static_cast<uint32_t>(i) - 3);
  }
  // Feeds bytes until no word is unfinished (at most three of them); returns
  // how many it took.
  template <class OnWord>
  uint64_t complete_word(uint32_t address, const uint8_t* data, uint64_t n, OnWord&& on_word) {
    uint64_t i = 0;
    for (; i < n && !aligned(); ++i)
      if (push(data[i])) on_word(address + static_cast<uint32_t>(i) - 3);
    return i;
  }
  // End of the file, whose last byte is at `last`: an unfinished word is
  // completed with zero bytes and handed to on_word with the address of its
  // first byte. When on_word steps back a halfword of a word of three real
  // bytes, the third one is completed the same way into one more word.
  template <class OnWord>
  void finish(uint32_t last, OnWord&& on_word) {
    auto real = static_cast<unsigned>(pos_ & 3);
    while (real != 0) {
      reg_ <<= 8 * (4 - (pos_ & 3));
      pos_ += 4 - (pos_ & 3);
      on_word(last - real + 1);
      // A step back leaves the word's second halfword unlisted: its real bytes.
      real = (pos_ & 3) == 2 && real == 3 ? 1 : 0;
    }
    pos_ = 0;
  }

 private:
  uint32_t reg_ = 0;
  uint64_t pos_ = 0;  // bytes received in this file, less the halfwords stepped back
};

}  // namespace morvel
