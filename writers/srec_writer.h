// SPDX-License-Identifier: MIT
// S-record writer: re-blocks the image into S3 records of a fixed number of
// data bytes and ends each file with an S7 record. Digits are upper case;
// no S0 or S5 record is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/output.h"
#include "writers/piece_writer.h"
#include "writers/writer.h"

namespace morvel {

class SrecWriter final : public SharingWriter {
 public:
  // A record's count is one byte: 250 data + 4 address + 1 checksum = 255.
  static constexpr int max_datasize = 250;

  // `datasize`: data bytes per record, 1 to max_datasize (values outside
  // are limited to that range). `threads` and `ahead` as for
  // DumpWriter: with more than one thread the records of a long run are
  // formatted by workers (PiecedOutput); the output stream must then be the writer's alone while
  // it runs, or be written only between files.
  SrecWriter(Output& out, int datasize, unsigned threads = 1, const platform::WorkAhead* ahead = nullptr);

  // Adds a byte; the collected record is written first when it is full or
  // the byte does not follow it, so a record is written when the next byte
  // arrives (or at do_erec).
  void srecSend(uint32_t address, uint8_t byte);
  // Bytes at consecutive addresses from `address` on (modulo 2^32); the same
  // output as n single-byte calls. `owner` as for owned_bytes().
  void srecSend(uint32_t address, const uint8_t* bytes, std::size_t n,
                const platform::SharedChunk* owner = nullptr);
  // Writes one S3 record of `length` (0 to max_datasize) bytes.
  void gensrec(uint32_t address, const uint8_t* data, int length);
  // Writes the collected bytes as a last record, then the S7 record.
  void do_erec(uint32_t address);

  void owned_bytes(uint32_t address, const uint8_t* data, uint64_t n, const platform::SharedChunk* owner) override {
    srecSend(address, data, static_cast<std::size_t>(n), owner);
  }
  void end_file(uint32_t last) override { do_erec(last); }
  bool flush() override { return pieces_.flush(); }

 private:
  void write_buffered();
  static void format(const void* self, Output& text, uint32_t address, const uint8_t* data, uint32_t n);
  static void format_record(Output& text, uint32_t address, const uint8_t* data, uint32_t n);
  // Bytes of whole records handed to the workers as one item, at most.
  static constexpr std::size_t item_bytes = 16384;

  Output& out_;
  int datasize_;
  std::vector<uint8_t> bytebuf_;  // max_datasize bytes; the first bytecnt_ are in use
  int bytecnt_ = 0;
  uint32_t bytebufadr_ = 0;
  std::string line_;  // the record being formatted
  PiecedOutput pieces_;  // last: what it holds goes out while the rest is there
};

}  // namespace morvel
