// SPDX-License-Identifier: MIT
#include "platform/ordered_workers.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace morvel::platform {

OrderedWorkers::OrderedWorkers(unsigned threads, std::size_t slots, Run run)
    : threads_(threads), run_(std::move(run)), done_(std::max<std::size_t>(slots, 1), 0) {}

void OrderedWorkers::queue() {
  if (!started_) {
    started_ = true;
    try {
      workers_.reserve(threads_);
      for (unsigned w = 0; w < threads_; ++w) workers_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
      // No more threads to be had: those started run the items, or this thread does.
    }
  }
  const uint64_t k = queued_;
  if (workers_.empty()) {
    run_(k, threads_);
    done_[k % done_.size()] = k + 1;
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

bool OrderedWorkers::done(uint64_t k) {
  std::lock_guard lock(mutex_);
  return done_[k % done_.size()] == k + 1;
}

void OrderedWorkers::wait(uint64_t k) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return done_[k % done_.size()] == k + 1; });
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
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || taken_ < queued_; });
    if (stopping_) return;
    const uint64_t k = taken_++;
    lock.unlock();
    run_(k, worker);
    lock.lock();
    done_[k % done_.size()] = k + 1;
    finished_.notify_one();
  }
}

}  // namespace morvel::platform
