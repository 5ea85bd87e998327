// SPDX-License-Identifier: MIT
// Binary image (-b): every word of the image as four raw bytes, most
// significant first after the -l rule; gaps are zero-filled by the image.
// With `fill` set, the writer also fills what lies between two bytes()
// calls of a file that leave addresses out (a client handing it an image's
// runs without gap() calls) with zeros, as -b writes them.
#pragma once

#include <cstdint>

#include "text/output.h"
#include "writers/byte_order.h"
#include "writers/words.h"
#include "writers/writer.h"

namespace morvel {

class BinaryWriter final : public Writer {
 public:
  BinaryWriter(Output& out, ByteOrder order, bool fill = false) : out_(out), order_(order), fill_(fill) {}

  void start_file() override {
    words_.reset();
    any_ = false;
    zeros_ = skip_ = 0;
  }
  void bytes(uint32_t address, const uint8_t* data, uint64_t n) override;
  void gap(uint32_t address, uint64_t n) override;
  void end_file(uint32_t last) override;
  // The first n bytes that the next bytes() and gap() calls hand over went
  // out already, at the same addresses (written ahead of the walk): they
  // are passed over.
  void skip(uint64_t n) { skip_ = n; }

 private:
  void word(uint32_t) {
    put_zeros();
    putw(order_.word(words_.word()), out_);
  }
  // The zero words held back: a gap comes in many runs, and its zeros go
  // to the stream as one stretch before the next byte (a long one is one
  // seek past the end of the file, whatever the gap).
  void put_zeros() {
    if (zeros_ == 0) return;
    out_.zeros(zeros_);
    zeros_ = 0;
  }
  void fill_to(uint32_t address);
  uint64_t pass_over(uint32_t& address, uint64_t n);
  void zero_fill(uint32_t address, uint64_t n);

  Output& out_;
  ByteOrder order_;
  WordRegister words_;
  bool fill_;
  bool any_ = false;   // a byte or a gap of the file went out
  uint64_t next_ = 0;  // the address after the last of them
  uint64_t zeros_ = 0;  // zero bytes of gaps not yet handed to the stream
  uint64_t skip_ = 0;   // bytes still to pass over (skip())
};

}  // namespace morvel
