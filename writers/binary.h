// SPDX-License-Identifier: MIT
// Binary image (-b): every word of the image as four raw bytes, most
// significant first after the -l rule; gaps are zero-filled by the image.
#pragma once

#include <cstdint>

#include "text/output.h"
#include "writers/byte_order.h"
#include "writers/words.h"
#include "writers/writer.h"

namespace morvel {

class BinaryWriter final : public Writer {
 public:
  BinaryWriter(Output& out, ByteOrder order) : out_(out), order_(order) {}

  void start_file() override { words_.reset(); }
  void bytes(uint32_t address, const uint8_t* data, uint64_t n) override;
  void gap(uint32_t address, uint64_t n) override;
  void end_file(uint32_t last) override;

 private:
  void word(uint32_t) { putw(order_.word(words_.word()), out_); }

  Output& out_;
  ByteOrder order_;
  WordRegister words_;
};

}  // namespace morvel
