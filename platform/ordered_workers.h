// SPDX-License-Identifier: MIT
// Worker threads for a ring of items that one thread fills, queues and
// takes back in the order it queued them: the decoding of pieces, and the
// writers that format pieces. The caller keeps the items (item k in its
// slot k % slots) and what each worker needs of its own; this class runs
// them and says when each is done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvel::platform {

class OrderedWorkers {
 public:
  // Runs item `item` on worker `worker`: 0 to threads - 1, or `threads` on
  // the caller's thread where no thread could be had. It must not throw:
  // an item's error is the caller's to keep with the item.
  using Run = std::function<void(uint64_t item, unsigned worker)>;

  // `slots`: the caller's ring, which never holds more than that many
  // items queued and not yet taken back.
  OrderedWorkers(unsigned threads, std::size_t slots, Run run);
  ~OrderedWorkers() { stop(); }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  // Item queued() is filled: a worker runs it. The first worker starts with
  // the first item, each other one with an item queued while the items
  // waiting outnumber the workers out of work; where the system gives no
  // thread at all, the item runs here, now.
  void queue();
  uint64_t queued() const { return queued_; }
  // Whether item k (queued) has run; wait() until it has.
  bool done(uint64_t k) const { return done_[k % slots_].load(std::memory_order_acquire) == mark(k); }
  void wait(uint64_t k);
  // Whether the caller, which has taken back the items before `oldest`,
  // takes it back now: it is queued and done, or the ring is full.
  bool take_now(uint64_t oldest) const {
    return oldest < queued_ && (done(oldest) || queued_ - oldest >= slots_);
  }
  // The workers finish the items they hold and stop (items not yet taken
  // are not run); the destructor does it.
  void stop();

 private:
  void work(unsigned worker);
  // Starts one worker more, if the system gives a thread.
  void start_worker();

  const unsigned threads_;
  const Run run_;
  const std::size_t slots_;
  // Of each slot: the number of the item done there, plus one, in a word
  // of the processor (no library call for atomics on 32-bit ones): only the
  // items of the ring are asked for, so the low bits tell them apart.
  static std::size_t mark(uint64_t k) { return static_cast<std::size_t>(k + 1); }
  std::unique_ptr<std::atomic<std::size_t>[]> done_;
  const bool spins_;  // whether a thread out of work spins a while before it sleeps
  std::mutex mutex_;
  std::condition_variable wake_;     // for the workers: an item queued, or the end
  std::condition_variable finished_; // for the caller: an item done
  uint64_t queued_ = 0;  // written by the caller under the lock
  // Its low bits, for a spinning worker to see a new item without the lock.
  std::atomic<std::size_t> queued_low_{0};
  uint64_t taken_ = 0;
  // Under the lock: the workers asleep, the one that spins (at most one),
  // and whether the caller sleeps in wait(). A wake-up costs the system far
  // more than a short spin, so it is sent only to a thread that sleeps.
  unsigned sleeping_ = 0;
  unsigned spinning_ = 0;
  unsigned starting_ = 0;  // workers started that have not yet looked for an item
  bool caller_sleeps_ = false;
  bool stopping_ = false;
  bool started_ = false;
  bool full_ = false;  // the system gave no more threads
  std::vector<std::thread> workers_;
};

}  // namespace morvel::platform
