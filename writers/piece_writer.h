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
// items are formatted in the writer's thread at the flush. An item whose
// bytes last (RunViews) is kept as a view of them rather than copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/piece_ring.h"
#include "text/output.h"
#include "writers/run_views.h"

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
  // small); `context` is handed to `format` and read by the workers;
  // `views`, where given, says which bytes last, and is told the oldest run
  // whose bytes the pieces still refer to.
  PieceWriter(Output& out, unsigned threads, Format format, const void* context, Joins joins = Joins::never,
              std::size_t piece = default_piece, RunViews* views = nullptr);
  ~PieceWriter();
  static constexpr std::size_t default_piece = std::size_t{256} << 10;
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  bool threaded() const { return threads_ > 1; }
  // Whether every item added is written out.
  bool empty() const { return ring_.taken() == ring_.queued() && ring_.filling().items.empty(); }
  // An item of `n` bytes (at most the piece size; formatted in order).
  void add(uint32_t address, const uint8_t* bytes, uint32_t n);
  // Writes out every item added, in order.
  void flush();

 private:
  // An item's bytes: in the piece's own, or a view of bytes that last.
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
    uint64_t first_view = RunViews::none;  // the run of its first view
    Output text;
  };
  Piece& room_for(uint32_t n);
  void format(Piece& p, Output& text) const;
  // Takes back the pieces done (with `all`, every piece queued) and writes
  // them out.
  void write_out(bool all);
  // Tells views_ the oldest run the pieces not yet written refer to.
  void hold_views();
  // Piece p, formatted, refers to no view any more: views_ is told.
  void views_done(Piece& p);

  Output& out_;
  const unsigned threads_;
  const Format format_;
  const void* const context_;
  const Joins joins_;
  const std::size_t piece_size_;
  platform::PieceRing<Piece> ring_;
  RunViews* const views_;
  std::size_t holder_ = 0;  // the place of this writer in views_
};

// The pieced output of a writer: a PieceWriter where more than one thread
// formats, else none, and the writer formats straight into its Output.
// What is gathered goes out at flush() or at the end.
class PiecedOutput {
 public:
  // `threads` as resolved; `ahead`, where given, the size of the image
  // being written: its runs go to the pieces where the threads pay for it.
  PiecedOutput(Output& out, unsigned threads, PieceWriter::Format format, const void* context,
               PieceWriter::Joins joins, RunViews* views, const platform::WorkAhead* ahead);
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
