// SPDX-License-Identifier: MIT
// Word dump (-n): every word of the image as a line "%08x: %08x" of its
// address and its value after the -l rule. Under -n the S4 entries are
// listed too, as "%08x: name" lines, whatever form gets the image (SymbolLines).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "text/output.h"
#include "writers/byte_order.h"
#include "writers/piece_writer.h"
#include "writers/words.h"
#include "writers/writer.h"

namespace morvel {

class DumpWriter final : public SharingWriter {
 public:
  // `threads` as resolved: with more than one the lines of long runs are
  // formatted by workers (PiecedOutput), the same text, from views of the
  // bytes that have an owner, for an image whose size `ahead` (where given)
  // says pays for the threads.
  DumpWriter(Output& out, ByteOrder order, unsigned threads = 1, const platform::WorkAhead* ahead = nullptr);

  void start_file() override { words_.reset(); }
  void owned_bytes(uint32_t address, const uint8_t* data, uint64_t n, const platform::SharedChunk* owner) override;
  void end_file(uint32_t last) override;
  bool flush() override { return pieces_.flush(); }

 private:
  void word(uint32_t address);
  // Lines of whole words: `n` (a multiple of four) bytes from `address` on.
  static void format(const void* self, Output& text, uint32_t address, const uint8_t* data, uint32_t n);

  Output& out_;
  ByteOrder order_;
  WordRegister words_;
  PiecedOutput pieces_;  // last: what it holds goes out while the rest is there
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
