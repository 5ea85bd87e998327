// SPDX-License-Identifier: MIT
#include "writers/piece_writer.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace morvel {

PieceWriter::PieceWriter(Output& out, unsigned threads, Format format, const void* context, Joins joins,
                         std::size_t piece)
    : out_(out), threads_(std::max(threads, 1u)), format_(format), context_(context), joins_(joins),
      piece_size_(std::max<std::size_t>(piece, 1)) {
  // A piece for each worker, and two to fill and write meanwhile; with one
  // thread, the one piece that gathers the items.
  const unsigned pieces = threads_ > 1 ? threads_ + 2 : 1;
  for (unsigned k = 0; k < pieces; ++k) ring_.push_back(std::make_unique<Piece>());
}

PieceWriter::~PieceWriter() { stop(); }

void PieceWriter::add(uint32_t address, const uint8_t* bytes, uint32_t n) {
  Piece* p = &piece(queued_);
  if (p->bytes.size() + n > piece_size_ && !p->items.empty()) {
    if (threads_ > 1) {
      queue();
      // Out what is done; wait only when the ring is full.
      for (;;) {
        {
          std::lock_guard lock(mutex_);
          if (written_ == queued_ || (!piece(written_).done && queued_ - written_ < ring_.size())) break;
        }
        write_one();
      }
    } else {
      format(*p, out_);
    }
    p = &piece(queued_);
  }
  if (p->bytes.capacity() == 0) p->bytes.reserve(piece_size_);
  Item* last = p->items.empty() ? nullptr : &p->items.back();
  if (last != nullptr && (joins_ == Joins::always ||
                          (joins_ == Joins::contiguous && address == last->address + last->length))) {
    last->length += n;
  } else {
    p->items.push_back(Item{address, static_cast<uint32_t>(p->bytes.size()), n});
  }
  p->bytes.insert(p->bytes.end(), bytes, bytes + n);
}

void PieceWriter::flush() {
  Piece& last = piece(queued_);
  if (!started_ || threads_ == 1) {
    // Nothing went to the workers: the items are formatted here, after
    // those that did (none), straight into the output.
    if (!last.items.empty()) format(last, out_);
    return;
  }
  if (!last.items.empty()) queue();
  while (written_ < queued_) write_one();
}

void PieceWriter::format(Piece& p, Output& text) const {
  for (const Item& it : p.items) format_(context_, text, it.address, p.bytes.data() + it.offset, it.length);
  p.items.clear();
  p.bytes.clear();
}

void PieceWriter::queue() {
  if (!started_) start();
  Piece& p = piece(queued_);
  p.done = false;
  p.error = nullptr;
  if (workers_.empty()) {
    try {
      p.text.clear();
      format(p, p.text);
    } catch (...) {
      p.error = std::current_exception();
    }
    p.done = true;
    ++queued_;
    ++taken_;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ++queued_;
  }
  wake_.notify_one();
}

void PieceWriter::write_one() {
  Piece& p = piece(written_);
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return p.done; });
  }
  ++written_;
  if (p.error) std::rethrow_exception(std::exchange(p.error, nullptr));
  out_.pass(p.text.data(), p.text.size());
}

void PieceWriter::start() {
  started_ = true;
  try {
    workers_.reserve(threads_);
    for (unsigned k = 0; k < threads_; ++k) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: those started format, or this thread does.
  }
}

void PieceWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void PieceWriter::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || taken_ < queued_; });
    if (stopping_) return;
    Piece& p = piece(taken_++);
    lock.unlock();
    try {
      p.text.clear();
      format(p, p.text);
    } catch (...) {
      p.error = std::current_exception();
    }
    lock.lock();
    p.done = true;
    done_.notify_one();
  }
}

}  // namespace morvel
