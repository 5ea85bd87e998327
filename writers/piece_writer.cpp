// SPDX-License-Identifier: MIT
#include "writers/piece_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "writers/writer.h"

namespace morvel {

PieceWriter::PieceWriter(Output& out, unsigned threads, Format format, const void* context, Joins joins,
                         std::size_t piece)
    : out_(out), threads_(std::max(threads, 1u)), format_(format), context_(context), joins_(joins),
      piece_size_(std::max<std::size_t>(piece, 1)),
      // A piece for each worker, and two to fill and write meanwhile; with
      // one thread, the one piece that gathers the items.
      ring_(threads_, threads_ > 1 ? threads_ + 2 : 1, [this](Piece& p, uint64_t, unsigned) {
        p.text.clear();
        this->format(p, p.text);
      }) {
}

PieceWriter::~PieceWriter() {
  // The workers finish first: they may read views.
  ring_.stop();
}

// The piece that takes an item of n bytes: the one being filled, unless
// that one is full.
PieceWriter::Piece& PieceWriter::room_for(uint32_t n) {
  Piece* p = &ring_.filling();
  if (p->size + n > piece_size_ && !p->items.empty()) {
    if (threads_ > 1) {
      ring_.queue();
      write_out(false);
    } else {
      format(*p, out_);
    }
    p = &ring_.filling();
  }
  return *p;
}

void PieceWriter::add(uint32_t address, const uint8_t* bytes, uint32_t n, const platform::SharedChunk* owner) {
  Piece& p = room_for(n);
  const bool view = threads_ > 1 && owner != nullptr && n >= SharingWriter::shortest_view;
  // The share first: no item views bytes that its piece holds no share of.
  if (view && (p.shares.empty() || !(p.shares.back() == *owner))) p.shares.push_back(*owner);
  Item* last = p.items.empty() ? nullptr : &p.items.back();
  // An item joins the last when their texts are one, and their bytes are
  // too: both in the piece's own, or both views, one after the other.
  if (last != nullptr && (joins_ == Joins::always ||
                          (joins_ == Joins::contiguous && address == last->address + last->length)) &&
      (view ? last->view != nullptr && last->view + last->length == bytes : last->view == nullptr)) {
    last->length += n;
  } else {
    p.items.push_back(Item{address, static_cast<uint32_t>(p.bytes.size()), n, view ? bytes : nullptr});
  }
  p.size += n;
  if (view) return;
  if (p.bytes.capacity() == 0) p.bytes.reserve(piece_size_);
  p.bytes.insert(p.bytes.end(), bytes, bytes + n);
}

void PieceWriter::flush() {
  Piece& last = ring_.filling();
  if (ring_.queued() == 0 || threads_ == 1) {
    // Nothing went to the workers: the items are formatted here, after
    // those that did (none), straight into the output.
    if (!last.items.empty()) format(last, out_);
    last.shares.clear();
    return;
  }
  if (!last.items.empty()) ring_.queue();
  write_out(true);
}

void PieceWriter::format(Piece& p, Output& text) const {
  for (const Item& it : p.items)
    format_(context_, text, it.address, it.view != nullptr ? it.view : p.bytes.data() + it.offset, it.length);
  p.items.clear();
  p.bytes.clear();
  p.size = 0;
}

void PieceWriter::write_out(bool all) {
  ring_.take_back(
      all, [this](Piece& p) { out_.pass(p.text.data(), p.text.size()); }, [](Piece& p) { p.shares.clear(); });
}

PiecedOutput::PiecedOutput(Output& out, unsigned threads, PieceWriter::Format format, const void* context,
                           PieceWriter::Joins joins, const platform::WorkAhead* ahead)
    : out_(out), ahead_(ahead) {
  if (threads > 1) pieces_ = std::make_unique<PieceWriter>(out, threads, format, context, joins);
}

PiecedOutput::~PiecedOutput() {
  try {
    if (pieces_) pieces_->flush();
  } catch (...) {
    // The memory for the last pieces ran out: nothing more to do here.
  }
}

bool PiecedOutput::flush() {
  if (pieces_) pieces_->flush();
  return !out_.failed();
}

}  // namespace morvel
