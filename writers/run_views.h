// SPDX-License-Identifier: MIT
// Views of the runs a walk hands to writers. A writer whose workers format
// its text later (PieceWriter, FastPieces) copies the bytes it is handed,
// since a run's bytes are valid only until the next run; where the bytes
// are the image's own memory and the walk keeps it, the writer may keep a
// view of them instead. The pass numbers its runs, says which bytes last,
// and frees the memory of a run once no writer refers to it any more.
// Every call is made on the pass's thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvel {

class RunViews {
 public:
  static constexpr uint64_t none = UINT64_MAX;

  // The run handed out now: its bytes, and whether they stay where they
  // are after the call, until the pass frees them.
  void hand_out(const uint8_t* data, uint64_t length, bool lasting) {
    ++run_;
    data_ = data;
    length_ = lasting ? length : 0;
  }
  uint64_t run() const { return run_; }
  // Whether an item of the n bytes at p is kept as a view: they lie in the
  // lasting bytes of the run handed out now, and are not so few that a
  // copy costs less than keeping track of the view.
  bool viewable(const uint8_t* p, uint64_t n) const { return n >= shortest_view && lasts(p, n); }
  static constexpr uint64_t shortest_view = 1024;
  // Whether the n bytes at p lie in the lasting bytes of the run handed out
  // now.
  bool lasts(const uint8_t* p, uint64_t n) const {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto from = reinterpret_cast<uintptr_t>(data_);
    return length_ != 0 && at >= from && n <= length_ && at - from <= length_ - n;
  }

  // A writer that keeps views takes a place, where it says the oldest run
  // it refers to (none when it refers to none) whenever that changes.
  std::size_t add_holder() {
    holders_.push_back(none);
    return holders_.size() - 1;
  }
  void hold(std::size_t holder, uint64_t oldest) { holders_[holder] = oldest; }
  // The same for a writer's ring of pieces, `first_view(k)` the run of the
  // first view of piece k (none without one), for the pieces from..to not
  // yet written: the runs grow from piece to piece.
  template <class FirstView>
  void hold_pieces(std::size_t holder, uint64_t from, uint64_t to, FirstView&& first_view) {
    uint64_t oldest = none;
    for (uint64_t k = from; k <= to && oldest == none; ++k) oldest = first_view(k);
    hold(holder, oldest);
  }
  // The oldest run any writer refers to, or none.
  uint64_t oldest() const {
    uint64_t o = none;
    for (const uint64_t h : holders_) o = std::min(o, h);
    return o;
  }

 private:
  uint64_t run_ = 0;
  const uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
  std::vector<uint64_t> holders_;
};

}  // namespace morvel
