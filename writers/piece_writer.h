// SPDX-License-Identifier: MIT
// Text formatted by worker threads, for the forms whose text is a function
// of the bytes alone (the word dump, the S-records). The writer hands its
// items (an address and the bytes a line or run of lines is made of) to a
// PieceWriter in output order; items are gathered into pieces, a worker
// formats a piece into a buffer of its own with the writer's format
// function, and the writer's thread writes the buffers out in order
// (Output::pass, without a copy). So the text is byte for byte that of one
// thread. Before the writer writes anything to its Output itself, it calls
// flush(). A short output never starts a thread: until a piece is full, the
// items are formatted in the writer's thread at the flush. With threads, an
// item whose bytes have an owner (SharingWriter) is kept as a view of them
// rather than copied, and its piece holds a share of the owner until the
// piece's text is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/piece_ring.h"
#include "platform/shared_chunk.h"
#include "text/output.h"

namespace morvel {

class PieceWriter {
 public:
  // Formats one item into `text`: the bytes at `address`, `n` of them.
  using Format = void (*)(const void* context, Output& text, uint32_t address, const uint8_t* bytes,
                          uint32_t n);
  // Which items may be taken as one: an item that follows another in the
  // same piece is added to it when its text is that of the two in one.
  enum class Joins {
    never,       // each item stands alone (a record)
    contiguous,  // when its address follows the other's bytes (lines of words)
    always,      // always (the address is the state at the first item's start)
  };
  // `threads` as resolved (1: everything in the writer's thread); `piece`
  // the bytes of items gathered before a worker takes them (tests make it
  // small); `context` is handed to `format` and read by the workers.
  PieceWriter(Output& out, unsigned threads, Format format, const void* context, Joins joins = Joins::never,
              std::size_t piece = default_piece);
  ~PieceWriter();
  static constexpr std::size_t default_piece = std::size_t{256} << 10;
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  bool threaded() const { return threads_ > 1; }
  // Whether every item added is written out.
  bool empty() const { return ring_.taken() == ring_.queued() && ring_.filling().items.empty(); }
  // An item of `n` bytes (at most the piece size; formatted in order);
  // `owner` as for SharingWriter::owned_bytes.
  void add(uint32_t address, const uint8_t* bytes, uint32_t n, const platform::SharedChunk* owner = nullptr);
  // Writes out every item added, in order.
  void flush();

 private:
  // An item's bytes: in the piece's own, or a view of bytes of an owner.
  struct Item {
    uint32_t address;
    uint32_t offset;
    uint32_t length;
    const uint8_t* view;
  };
  struct Piece {
    std::vector<uint8_t> bytes;
    std::vector<Item> items;
    std::size_t size = 0;  // bytes of its items
    std::vector<platform::SharedChunk> shares;  // of the owners of its views
    Output text;
  };
  Piece& room_for(uint32_t n);
  void format(Piece& p, Output& text) const;
  // Takes back the pieces done (with `all`, every piece queued) and writes
  // them out; a piece taken back lets go of its shares.
  void write_out(bool all);

  Output& out_;
  const unsigned threads_;
  const Format format_;
  const void* const context_;
  const Joins joins_;
  const std::size_t piece_size_;
  platform::PieceRing<Piece> ring_;
};

// The pieced output of a writer: a PieceWriter where more than one thread
// formats, else none, and the writer formats straight into its Output.
// What is gathered goes out at flush() or at the end.
class PiecedOutput {
 public:
  // `threads` as resolved; `ahead`, where given, the size of the image
  // being written: its runs go to the pieces where the threads pay for it.
  PiecedOutput(Output& out, unsigned threads, PieceWriter::Format format, const void* context,
               PieceWriter::Joins joins, const platform::WorkAhead* ahead);
  ~PiecedOutput();
  PiecedOutput(const PiecedOutput&) = delete;
  PiecedOutput& operator=(const PiecedOutput&) = delete;

  // Whether the bytes at hand go to the pieces: they hold items, or the
  // image pays for the threads.
  bool takes() const {
    return pieces_ && (!pieces_->empty() || platform::WorkAhead::pays(ahead_, platform::WorkAhead::text_threads_from));
  }
  explicit operator bool() const { return pieces_ != nullptr; }
  PieceWriter* operator->() { return pieces_.get(); }
  // Writes out every item added; false when the output failed.
  bool flush();

 private:
  Output& out_;
  const platform::WorkAhead* const ahead_;
  std::unique_ptr<PieceWriter> pieces_;
};

}  // namespace morvel
