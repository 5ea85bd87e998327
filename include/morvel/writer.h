// SPDX-License-Identifier: MIT
// The interface every output form implements, and the sinks output goes to.
//
// A Writer gets an input file in four kinds of call, in this order:
//
//   start_file()                  before the file's records
//   symbol(value, name)           each S4 entry, as the file is read
//   bytes(address, data, n)       the image in address order, as runs of bytes
//   gap(address, n)                 at consecutive addresses (offset added);
//                                   gap() for a run of fill bytes
//   end_file(last)                the address of the file's last byte (0 when
//                                   it had none)
//
// and may get any number of files in a row; what a form starts afresh for each
// file it resets in start_file(). The writers of morvel/writers.h are made
// for a sink and buffer their output; flush() hands it on and tells whether
// every write succeeded. A writer never throws for bad input: a failure (a
// write that failed, memory that ran out) is kept and reported by flush().
//
// Thread safety: a writer is used by one thread at a time; writers of their
// own may run in several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "morvel/export.h"

namespace morvel {

class MORVEL_API Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer() = default;

  virtual void start_file() {}
  // An S4 entry; `value` as the record gives it (no offset added).
  virtual void symbol(uint32_t /*value*/, std::string_view /*name*/) {}
  // `n` bytes (n > 0) at consecutive addresses from `address` on, modulo 2^32.
  virtual void bytes(uint32_t address, const uint8_t* data, uint64_t n) = 0;
  // `n` zero bytes from `address` on. By default handed to bytes() in pieces.
  virtual void gap(uint32_t address, uint64_t n);
  virtual void end_file(uint32_t /*last*/) {}
  // Hands the buffered output to the sink. True while every write so far
  // succeeded; false once one failed (the output after it is dropped).
  virtual bool flush() { return true; }
};

// Takes `n` bytes at `data`; returns false when they could not be taken,
// which fails the writer. Called from the thread that uses the writer.
using WriteFunction = bool (*)(void* user, const char* data, std::size_t n);

// Where a writer's output goes: exactly one of a file descriptor, a string
// that the output is appended to, or a function. The sink is not owned: the
// descriptor stays open, and the string or the function's `user` must
// outlive the writer (its destructor flushes).
struct OutputSink {
  int fd = -1;
  std::string* buffer = nullptr;
  WriteFunction function = nullptr;
  void* user = nullptr;

  // A descriptor is written with write(2), past any stdio buffer: a client
  // that has printed to stdout with printf or std::cout and then writes to
  // descriptor(1) calls fflush(stdout) (std::cout.flush()) first, else its
  // own text comes out after the writer's. The writer's output is handed on
  // by flush() and by the writer's destructor; flush it before printing to
  // stdout again.
  static OutputSink descriptor(int fd) { return OutputSink{fd, nullptr, nullptr, nullptr}; }
  static OutputSink memory(std::string& buffer) { return OutputSink{-1, &buffer, nullptr, nullptr}; }
  static OutputSink callback(WriteFunction fn, void* user) { return OutputSink{-1, nullptr, fn, user}; }

  // True when exactly one of the three is set.
  bool valid() const { return (fd >= 0) + (buffer != nullptr) + (function != nullptr) == 1; }
};

}  // namespace morvel
