// SPDX-License-Identifier: MIT
// Fast download format: a printable stream for a target monitor. Every three
// bytes of the image become four characters of a 64-character alphabet, runs
// of zero groups are compressed, and short "/X" records carry addresses,
// symbols, a checksum and the end of a block.
//
// Units of the stream (each a multiple of four characters, never split over
// lines, lines of at most 499 characters):
//   data group  4 alphabet characters: three bytes, 6 bits per character
//   "/Zxx"      xx zero groups in a row (1 to 4095)
//   "/Bxx"      one byte that does not fill a group
//   "/Axx"+grp  a 32-bit address: top 8 bits in xx, low 24 bits in the group
//   "/Sname,X"  a symbol whose value is the address record just before it
//   "/Cxx"      checksum of the 12-bit fields since the previous "/C"
//   "/EAA"      end of a block (followed by a line feed)
//   "/DAA" "/KAA"  block marks written at the start of a block
//
// FastEncoder writes the units; FastWriter decides where they go: the marks
// at the start of every file, an address record wherever the addresses of the
// image break, the symbols, and the end of the block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <string_view>

#include "platform/piece_ring.h"
#include "text/output.h"
#include "writers/writer.h"

namespace morvel {

// Alphabet character of the low six bits of `value`.
char b2a(uint32_t value);

// The two characters of every 12-bit value, high six bits first.
extern const std::array<std::array<char, 2>, 4096> fast_pairs;

class FastEncoder {
 public:
  // Longest output line, line feed not counted.
  static constexpr std::size_t max_line = 499;
  // Most zero groups one "/Z" record carries.
  static constexpr int max_zero_groups = 4095;

  // `cflag`: write "/C" checksum records.
  FastEncoder(Output& out, bool cflag);

  // The record `letters` (two characters, e.g. "/D") with the low 12 bits of
  // `value`; the 12 bits count towards the checksum.
  void send12(std::string_view letters, uint32_t value);
  // A data group from the low 24 bits of `value` (both 12-bit halves count
  // towards the checksum).
  void send24(uint32_t value);
  // One byte of the image.
  void fastSend(uint8_t byte);
  // `n` bytes of the image; the same output as n single-byte calls.
  void fastSend(const uint8_t* bytes, std::size_t n);
  // Writes the held-back zero groups, then the one or two bytes that do not
  // fill a group.
  void fastFlush();
  // Flushes, then writes the address record (always on one line).
  void txaddr(uint32_t address);
  // Writes "/C" with the checksum so far and starts a new sum.
  void txchksum();
  // End of a block: flush, "/C" (unless -c), address record, "/EAA", line feed.
  void txeof(uint32_t address);
  // Address record for `value`, then "/S" + name + "," padded with "X".
  void txsym(uint32_t value, std::string_view name);

  // What the encoder carries from one call to the next: FastPieces takes it
  // into the pieces its workers encode and gives back the state they end in.
  struct State {
    uint32_t bdat = 0;
    unsigned bdat_cnt = 0;
    int zcnt = 0;
    uint32_t chksum = 0;
    std::size_t blksz = 0;
  };
  State state() const { return State{bdat_, bdat_cnt_, zcnt_, chksum_, blksz_}; }
  void set_state(const State& s) {
    bdat_ = s.bdat;
    bdat_cnt_ = s.bdat_cnt;
    zcnt_ = s.zcnt;
    chksum_ = s.chksum;
    blksz_ = s.blksz;
  }
  // Bytes of a group begun and not yet complete (0, 1 or 2).
  unsigned pending_bytes() const { return bdat_cnt_; }
  Output& output() { return out_; }

 private:
  // The staging area collects the units of one call; commit() hands them to
  // the output. Units are appended with the line rule applied.
  void commit();
  void room(std::size_t n);
  void unit(std::string_view u);
  void unit4(const char* four);
  void newline();
  void step(uint8_t byte);
  void rec12(char slash, char letter, uint32_t value);
  void group24(uint32_t value);
  void flush_pending();
  void addr_record(uint32_t address);

  Output& out_;
  bool cflag_;
  uint32_t bdat_ = 0;       // bytes of the group being collected, earliest highest
  unsigned bdat_cnt_ = 0;   // 0, 1 or 2 between calls
  int zcnt_ = 0;            // held-back zero groups, 0 to 4095 between calls
  uint32_t chksum_ = 0;     // running sum of 12-bit fields; low 12 bits written
  std::size_t blksz_ = 0;   // characters on the current line
  std::string stage_;       // fixed-size staging area
  std::size_t used_ = 0;    // characters staged
};

struct FastSettings {
  bool dmark = false;     // -D: "/D" at the start of every block
  bool checksums = true;  // not -c: "/K" at the start of every block, "/C" before its end
  bool data = true;       // the image bytes are encoded; false beside -s, which takes them
};

class FastPieces;

// One block per input file: "/D" and "/K" marks, the symbols, the data with
// an address record before the first byte and wherever an address does not
// follow the one before, then the end of the block at the last address.
class FastWriter final : public SharingWriter {
 public:
  // `threads` as resolved: with more than one (and the bytes encoded here)
  // the runs and their address records are encoded in pieces by workers
  // (FastPieces), the same text; `piece` the bytes of a piece (tests make it
  // small); `ahead` as for PiecedOutput.
  FastWriter(Output& out, FastSettings settings, unsigned threads = 1, std::size_t piece = default_piece,
             const platform::WorkAhead* ahead = nullptr);
  ~FastWriter() override;

  static constexpr std::size_t default_piece = std::size_t{256} << 10;

  void start_file() override;
  void symbol(uint32_t value, std::string_view name) override;
  void owned_bytes(uint32_t address, const uint8_t* data, uint64_t n, const platform::SharedChunk* owner) override;
  void end_file(uint32_t last) override;
  bool flush() override;

 private:
  // An address record, then the run.
  [[gnu::noinline]] void address_break(uint32_t address, const uint8_t* data, uint64_t n);
  // The run into the pieces of the workers.
  void to_pieces(bool breaks, uint32_t address, const uint8_t* data, uint64_t n, const platform::SharedChunk* owner);
  // Writes out what the pieces hold; the encoder then goes on from where they end.
  void drain();

  FastEncoder enc_;
  FastSettings settings_;
  const platform::WorkAhead* const ahead_;
  std::unique_ptr<FastPieces> pieces_;  // with worker threads
  bool first_ = true;  // no byte of this file yet
  uint32_t last_ = 0;  // address of the last byte so far
};

}  // namespace morvel
