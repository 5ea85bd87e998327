// The interface every output form implements. The conversion pass hands each
// input file to every writer of the run in four kinds of call, in this order:
//
//   start_file()                  before the file is read
//   symbol(value, name)           each S4 entry, while the file is read
//   bytes(address, data, n)       the image in address order, as runs of bytes
//   gap(address, n)                 at consecutive addresses (-T offset added);
//                                   gap() for a zero-filled gap (-b, -C, -A)
//   end_file(last)                the address of the file's last byte (0 when
//                                   it had none)
//
// A writer is built once per run with its own settings and output stream and
// lives across files; what it starts afresh for each file it resets in
// start_file().
#pragma once

#include <cstdint>
#include <string_view>

namespace morvel {

class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer() = default;

  virtual void start_file() {}
  // An S4 entry; `value` without the -T offset.
  virtual void symbol(uint32_t /*value*/, std::string_view /*name*/) {}
  // `n` bytes (n > 0) at consecutive addresses from `address` on, modulo 2^32.
  virtual void bytes(uint32_t address, const uint8_t* data, uint64_t n) = 0;
  // `n` zero bytes from `address` on. By default handed to bytes() in pieces.
  virtual void gap(uint32_t address, uint64_t n);
  virtual void end_file(uint32_t /*last*/) {}
};

}  // namespace morvel
