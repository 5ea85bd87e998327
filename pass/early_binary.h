// SPDX-License-Identifier: MIT
// -b of a file whose records come in address order, each starting where the
// one before ended (as a linker writes them): their bytes go out as the
// decoder hands over its record logs, on a thread of their own, so that
// writing the image overlaps decoding the rest of the file rather than
// following it. Only with threads, and into a regular file that is the only
// output of its stream: what went out early is cut off again when a later
// record lies below its end (or the file is stopped), and the walk of the
// image then writes all of it, as it would have. When it stands, the walk
// passes over it (BinaryWriter::skip).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "input/srec_decoder.h"
#include "text/output.h"
#include "writers/binary.h"

namespace morvel {

struct Session;

class EarlyBinary {
 public:
  // At the start of a file of the session, after the writers' start_file().
  explicit EarlyBinary(Session& s);
  // Without finish() (memory ran out in the decoding): cut off.
  ~EarlyBinary();
  EarlyBinary(const EarlyBinary&) = delete;
  EarlyBinary& operator=(const EarlyBinary&) = delete;

  // The records of a log the decoder hands over, before the image keeps it.
  void take(const RecordLog& log);
  // A record whose bytes the caller keeps only until the call returns.
  void record(uint32_t address, const uint8_t* data, uint32_t n) { add(address, data, n, nullptr); }
  // Once the file is decoded: with `keep`, the walk passes over what went
  // out early; without (the file was stopped), that is cut off. Rethrows
  // what the writing thread threw (memory out).
  void finish(bool keep);

 private:
  struct Stretch {
    uint32_t address;
    const uint8_t* data;
    uint32_t n;
  };
  // `chunk`: the memory the bytes lie in, which a share holds until they
  // are written; null for bytes the caller keeps only for the call.
  void add(uint32_t address, const uint8_t* data, uint32_t n, const SharedChunk* chunk);
  bool begin();
  void cut();
  void write_queued();
  void stop_thread();

  Output& out_;
  BinaryWriter* writer_ = nullptr;  // null: nothing (more) goes out early
  uint32_t offset_ = 0;             // added to the addresses, as the walk adds it
  uint64_t start_ = 0;              // where the file's image starts in the output file
  bool following_ = true;           // every record so far followed on from the one before
  bool any_ = false;                // a byte went out early
  uint64_t end_ = 0;                // the address after the last of them
  uint64_t written_ = 0;            // how many

  // The writing thread, from the first byte that goes out early: it hands
  // the queued stretches to the writer in order; shares of the chunks they
  // lie in are held meanwhile.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable queued_;  // stretches queued, or closing_
  std::vector<Stretch> queue_;
  std::vector<SharedChunk> held_;
  bool closing_ = false;
  std::exception_ptr error_;
};

}  // namespace morvel
