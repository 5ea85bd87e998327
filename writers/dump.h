// SPDX-License-Identifier: MIT
// Word dump (-n): every word of the image as a line "%08x: %08x" of its
// address and its value after the -l rule. Under -n the S4 entries are
// listed too, as "%08x: name" lines, whatever form gets the image (SymbolLines).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/output.h"
#include "writers/byte_order.h"
#include "writers/words.h"
#include "writers/writer.h"

namespace morvel {

class DumpWriter final : public Writer {
 public:
  DumpWriter(Output& out, ByteOrder order) : out_(out), order_(order) {}

  void start_file() override { words_.reset(); }
  void bytes(uint32_t address, const uint8_t* data, uint64_t n) override;
  void end_file(uint32_t last) override;

 private:
  void word(uint32_t address);

  Output& out_;
  ByteOrder order_;
  WordRegister words_;
};

// The S4 entries of every file as "%08x: name" lines, written as the file is
// read; the value without the -T offset.
class SymbolLines final : public Writer {
 public:
  explicit SymbolLines(Output& out) : out_(out) {}

  void symbol(uint32_t value, std::string_view name) override;
  void bytes(uint32_t, const uint8_t*, uint64_t) override {}
  void gap(uint32_t, uint64_t) override {}

 private:
  Output& out_;
};

}  // namespace morvel
