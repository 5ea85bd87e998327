// SPDX-License-Identifier: MIT
// A ring of pieces that one thread fills and queues, worker threads work
// on, and the same thread takes back in the order it queued them: the
// decoding of pieces, and the writers that format pieces. The ring owns the
// pieces (piece k in slot k % slots), runs the caller's work function on
// them (OrderedWorkers), keeps the error a piece's work threw, and rethrows
// it when that piece is taken back. A caller keeps only its Piece and its
// work function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ordered_workers.h"

namespace morvel::platform {

// What the owner of a stretch of work (the pass, for a file's image) knows
// ahead of its size, for the rings that start threads only where they pay:
// starting them, and the memory of their pieces, costs about as much as a
// few megabytes of work on one thread.
struct WorkAhead {
  static constexpr uint64_t unknown = UINT64_MAX;
  // Where threads pay for the forms whose text is a function of the bytes
  // alone (the word dump, the S-records, the declarations, the fast
  // format): from an image of this many bytes; the listing, whose lines cost
  // more, from a smaller one (ListingWriter).
  static constexpr uint64_t text_threads_from = uint64_t{8} << 20;
  uint64_t bytes = unknown;  // of the stretch under way
  // Whether threads pay for a stretch of `ahead` (none known: they do)
  // where they pay from `from` bytes on.
  static bool pays(const WorkAhead* ahead, uint64_t from) { return ahead == nullptr || ahead->bytes >= from; }
};

template <class Piece>
class PieceRing {
 public:
  // `work(piece, k, worker)` works on piece k on worker `worker`: 0 to
  // threads - 1, or `threads` on the caller's thread where no thread could
  // be had. What it throws is kept with the piece. `slots`: pieces queued
  // and not yet taken back, at most.
  template <class Work>
  PieceRing(unsigned threads, std::size_t slots, Work work)
      : slots_(make_slots(slots)), errors_(slots_.size()),
        workers_(threads, slots_.size(), [this, work = std::move(work)](uint64_t k, unsigned worker) {
          try {
            work(piece(k), k, worker);
          } catch (...) {
            errors_[k % slots_.size()] = std::current_exception();
          }
        }) {}
  // The workers finish the pieces they hold before the pieces go.
  ~PieceRing() { stop(); }
  PieceRing(const PieceRing&) = delete;
  PieceRing& operator=(const PieceRing&) = delete;

  std::size_t slots() const { return slots_.size(); }
  Piece& piece(uint64_t k) { return *slots_[k % slots_.size()]; }
  const Piece& piece(uint64_t k) const { return *slots_[k % slots_.size()]; }
  // Pieces queued, and taken back, so far.
  uint64_t queued() const { return workers_.queued(); }
  uint64_t taken() const { return taken_; }
  // The piece to fill next, which no worker holds.
  Piece& filling() { return piece(queued()); }
  const Piece& filling() const { return piece(queued()); }
  // Whether every slot holds a piece queued and not taken back.
  bool full() const { return queued() - taken_ >= slots_.size(); }
  // Hands filling() to the workers.
  void queue() {
    errors_[queued() % slots_.size()] = nullptr;
    workers_.queue();
  }

  // What take() does by default once a piece is done: nothing.
  struct Unsettled {
    void operator()(Piece&) const {}
  };
  // Takes back the oldest piece queued: waits until it is done, calls
  // `settle(piece)` (for a piece that failed too: what it held is done
  // with), then rethrows the piece's error or returns the piece.
  template <class Settle = Unsettled>
  Piece& take(Settle&& settle = {}) {
    const uint64_t k = taken_;
    workers_.wait(k);
    ++taken_;
    Piece& p = piece(k);
    settle(p);
    if (std::exception_ptr& e = errors_[k % slots_.size()]) std::rethrow_exception(std::exchange(e, nullptr));
    return p;
  }
  // Takes back, in order, the pieces done, waiting only while the ring is
  // full; with `all`, every piece queued. Each piece taken goes to `use`;
  // `settle` as for take().
  template <class Use, class Settle = Unsettled>
  void take_back(bool all, Use&& use, Settle&& settle = {}) {
    while (all ? taken_ < queued() : workers_.take_now(taken_)) use(take(settle));
  }

  // The workers finish the pieces they hold and stop; pieces queued and not
  // yet begun are not worked on.
  void stop() { workers_.stop(); }

 private:
  static std::vector<std::unique_ptr<Piece>> make_slots(std::size_t n) {
    std::vector<std::unique_ptr<Piece>> slots(n > 0 ? n : 1);
    for (auto& p : slots) p = std::make_unique<Piece>();
    return slots;
  }

  std::vector<std::unique_ptr<Piece>> slots_;
  std::vector<std::exception_ptr> errors_;  // of each slot's piece, written by its worker
  uint64_t taken_ = 0;
  OrderedWorkers workers_;  // last: stops before the pieces go
};

}  // namespace morvel::platform
