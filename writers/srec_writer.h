// S-record writer: re-blocks the image into S3 records of a fixed number of
// data bytes and ends each file with an S7 record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "writers/output.h"

namespace morvel {

class SrecWriter {
 public:
  // A record's count is one byte: 250 data + 4 address + 1 checksum = 255.
  static constexpr int max_datasize = 250;

  // `datasize`: data bytes per record, 1 to max_datasize.
  SrecWriter(Output& out, int datasize) : out_(out), datasize_(datasize) {}

  void srecSend(uint32_t address, uint8_t byte);
  // Bytes at consecutive addresses from `address` on (modulo 2^32).
  void srecSend(uint32_t address, const uint8_t* bytes, std::size_t n);
  void gensrec(uint32_t address, const uint8_t* data, int length);
  void do_erec(uint32_t address);

 private:
  Output& out_;
  int datasize_;
  uint8_t bytebuf_[256] = {};
  int bytecnt_ = 0;
  uint32_t bytebufadr_ = 0;
};

}  // namespace morvel
