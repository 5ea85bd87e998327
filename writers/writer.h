// SPDX-License-Identifier: MIT
// The interface every output form implements (morvel/writer.h, the public
// interface): the conversion pass hands each input file to every writer of
// the run through start_file(), symbol(), bytes() and gap(), end_file().
//
// A writer of the tool is built once per run with its own settings and
// output stream and lives across files; what it starts afresh for each file
// it resets in start_file(). A writer that keeps views of the bytes it is
// handed is a SharingWriter.
#pragma once

#include <cstdint>

#include "morvel/writer.h"
#include "platform/shared_chunk.h"

namespace morvel {

// A writer whose workers format its text later (PieceWriter, FastPieces):
// bytes that lie in counted memory it keeps as views, holding a share of
// their chunk until the text of them is written, rather than copy them.
// Through bytes() the bytes are valid for the call only.
class SharingWriter : public Writer {
 public:
  // The n bytes at `data` lie in the memory of `owner`, which stays while a
  // share of it is held (null: they are valid for the call only).
  virtual void owned_bytes(uint32_t address, const uint8_t* data, uint64_t n,
                           const platform::SharedChunk* owner) = 0;
  void bytes(uint32_t address, const uint8_t* data, uint64_t n) final { owned_bytes(address, data, n, nullptr); }
  // Fewer bytes than this are copied: that costs less than a share.
  static constexpr uint64_t shortest_view = 1024;
};

}  // namespace morvel
