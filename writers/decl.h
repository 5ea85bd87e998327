// SPDX-License-Identifier: MIT
// C and assembler data declarations of the image: an array of its bytes, its
// size and its 32-bit sum, 12 bytes per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "text/output.h"
#include "writers/piece_writer.h"
#include "writers/writer.h"

namespace morvel {

struct DeclSettings {
  std::optional<std::string> cname;  // -C name
  std::optional<std::string> aname;  // -A name
  bool data = true;  // the image bytes are declared; false beside -s or -f, which take them
};

class DeclWriter final : public SharingWriter {
 public:
  // Either name, both or neither may be given; both give the C and the
  // assembler header and trailer, with the bytes written once in the
  // assembler's line layout.
  DeclWriter(Output& out, std::optional<std::string> cname, std::optional<std::string> aname)
      : DeclWriter(out, DeclSettings{std::move(cname), std::move(aname), true}) {}
  // `threads` and `ahead` as for DumpWriter: with more than one thread the
  // entries of long runs are formatted by workers (PiecedOutput), the same
  // text.
  DeclWriter(Output& out, DeclSettings settings, unsigned threads = 1, const platform::WorkAhead* ahead = nullptr);

  // Starts a declaration: resets the count and sum, writes the headers.
  void declStart();
  // One byte of the array (nothing when neither name is given).
  void declSend(uint8_t byte);
  // `n` bytes; the same output as n single-byte calls. `owner` as for
  // owned_bytes().
  void declSend(const uint8_t* bytes, std::size_t n, const platform::SharedChunk* owner = nullptr);
  // Writes the trailers: size (decimal) and sum (eight hex digits).
  void declEnd();

  void start_file() override { declStart(); }
  void owned_bytes(uint32_t, const uint8_t* data, uint64_t n, const platform::SharedChunk* owner) override {
    if (data_) declSend(data, static_cast<std::size_t>(n), owner);
  }
  void end_file(uint32_t) override { declEnd(); }
  bool flush() override { return pieces_.flush(); }

  static constexpr int bytes_per_line = 12;

 private:
  // The entries of `n` bytes (at most piece_bytes) from the line count
  // `count` on, into `out`; `count` and `sum` are brought up to date.
  void entries(Output& out, int& count, uint32_t& sum, const uint8_t* bytes, std::size_t n) const;
  // For the workers: an item's address is the line count at its start.
  static void format(const void* self, Output& text, uint32_t count, const uint8_t* bytes, uint32_t n);

  Output& out_;
  std::optional<std::string> cname_;
  std::optional<std::string> aname_;
  bool data_ = true;
  int linecount_ = 0;  // bytes on the current line, 0 to 12
  int64_t size_ = 0;   // 64-bit: images may exceed 2 GiB
  uint32_t sum_ = 0;   // modulo 2^32
  PiecedOutput pieces_;  // last: what it holds goes out while the rest is there
};

}  // namespace morvel
