// SPDX-License-Identifier: MIT
#include "platform/ordered_workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "platform/system.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace morvel::platform {

namespace {

// How long a thread that runs out of work looks for more before it sleeps:
// about what it costs the system to wake a sleeping thread (tens of
// microseconds in a virtual machine).
constexpr std::chrono::microseconds spin_time{50};

// Spinning pays where processors are to spare: on two, the spinning thread
// would take the processor of the thread it waits for.
constexpr unsigned spin_from_cores = 4;

void relax() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `ready()` or the spin time has passed; returns ready().
template <class Ready>
bool spin_until(bool spin, Ready&& ready) {
  if (!spin) return ready();
  const auto until = std::chrono::steady_clock::now() + spin_time;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace

OrderedWorkers::OrderedWorkers(unsigned threads, std::size_t slots, Run run)
    : threads_(threads), run_(std::move(run)), slots_(std::max<std::size_t>(slots, 1)),
      done_(std::make_unique<std::atomic<std::size_t>[]>(slots_)), spins_(usable_cores() >= spin_from_cores) {
  for (std::size_t i = 0; i < slots_; ++i) done_[i].store(0, std::memory_order_relaxed);
}

void OrderedWorkers::queue() {
  const uint64_t k = queued();
  if (!started_) {
    started_ = true;
    start_worker();
  } else if (workers_.size() < threads_ && !full_) {
    // A worker more only where the items waiting outnumber the workers out
    // of work: a short run, or one whose items are done as fast as they
    // come, starts no more threads than it keeps busy.
    bool more;
    {
      std::lock_guard lock(mutex_);
      more = k - taken_ >= sleeping_ + spinning_ + starting_;
    }
    if (more) start_worker();
  }
  if (workers_.empty()) {
    run_(k, threads_);
    done_[k % slots_].store(mark(k), std::memory_order_release);
    queued_ = k + 1;
    ++taken_;
    return;
  }
  bool wake;
  {
    std::lock_guard lock(mutex_);
    queued_ = k + 1;
    queued_low_.store(static_cast<std::size_t>(queued_), std::memory_order_release);
    // The spinning worker takes one of the items waiting; the others need a
    // worker woken.
    wake = sleeping_ > 0 && k + 1 - taken_ > spinning_;
  }
  if (wake) wake_.notify_one();
}

void OrderedWorkers::start_worker() {
  try {
    if (workers_.empty()) workers_.reserve(threads_);
    const auto w = static_cast<unsigned>(workers_.size());
    {
      std::lock_guard lock(mutex_);
      ++starting_;
    }
    try {
      workers_.emplace_back([this, w] { work(w); });
    } catch (...) {
      std::lock_guard lock(mutex_);
      --starting_;
      throw;
    }
  } catch (const std::system_error&) {
    // No more threads to be had: those started run the items, or this thread does.
    full_ = true;
  }
}

void OrderedWorkers::wait(uint64_t k) {
  if (spin_until(spins_, [&] { return done(k); })) return;
  std::unique_lock lock(mutex_);
  caller_sleeps_ = true;
  finished_.wait(lock, [&] { return done(k); });
  caller_sleeps_ = false;
}

void OrderedWorkers::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void OrderedWorkers::work(unsigned worker) {
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    if (!stopping_ && taken_ == queued_ && spinning_ == 0) {
      // One worker at a time looks for the next item before it sleeps.
      ++spinning_;
      const std::size_t seen = queued_low_.load(std::memory_order_relaxed);
      lock.unlock();
      spin_until(spins_, [&] { return queued_low_.load(std::memory_order_acquire) != seen; });
      lock.lock();
      --spinning_;
    }
    ++sleeping_;
    wake_.wait(lock, [&] { return stopping_ || taken_ < queued_; });
    --sleeping_;
    if (stopping_) return;
    const uint64_t k = taken_++;
    lock.unlock();
    run_(k, worker);
    lock.lock();
    done_[k % slots_].store(mark(k), std::memory_order_release);
    if (caller_sleeps_) finished_.notify_one();
  }
}

}  // namespace morvel::platform
