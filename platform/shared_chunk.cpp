// SPDX-License-Identifier: MIT
#include "platform/shared_chunk.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/system.h"

namespace morvel::platform {

// Makes chunks whose share count sits in a header at the front of their own memory, and frees them
// when the last share goes. That last reset() first offers a huge chunk to its releaser, whose
// thread frees what give() queued; when give() declines, the resetting thread frees it.
SharedChunk SharedChunk::make(std::size_t bytes, std::size_t align, unsigned threads) {
  void* p = huge_alloc(bytes, align, threads);
  if (p == nullptr) throw std::bad_alloc();
  SharedChunk c;
  c.p_ = static_cast<uint8_t*>(p);
  new (c.p_) Head{{1}, true, bytes, {nullptr}};
  return c;
}

SharedChunk SharedChunk::make_small(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  SharedChunk c;
  c.p_ = static_cast<uint8_t*>(p);
  // Records the whole allocation, header included: 4096 bytes here give size() 4032.
  new (c.p_) Head{{1}, false, bytes, {nullptr}};
  return c;
}

void SharedChunk::release_on(ChunkReleaser* r) const noexcept {
  if (p_ != nullptr && head_of().huge) head_of().releaser.store(r, std::memory_order_relaxed);
}

void SharedChunk::reset() noexcept {
  if (p_ == nullptr) return;
  uint8_t* const p = std::exchange(p_, nullptr);
  Head& h = *reinterpret_cast<Head*>(p);
  // With two shares the first caller gets 2 back and returns, the second gets 1 and frees; acq_rel
  // makes the other owners' earlier accesses happen before that.
  if (h.count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Spares the header, whose releaser and huge flag are still to be read.
  if (overwrite_released_blocks.load(std::memory_order_relaxed)) std::memset(p + head, 0xA5, h.size - head);
  ChunkReleaser* const r = h.releaser.load(std::memory_order_relaxed);
  if (r != nullptr && r->give(p)) return;
  free_now(p);
}

void SharedChunk::free_now(uint8_t* p) noexcept {
  Head& h = *reinterpret_cast<Head*>(p);
  // Read before the destructor ends the header's lifetime.
  const bool huge = h.huge;
  h.~Head();
  if (huge) huge_free(p);
  else std::free(p);
}

void ChunkReleaser::take_chunks(bool on) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  on_ = on;
}

bool ChunkReleaser::give(uint8_t* chunk) noexcept {
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!on_) return false;
    if (!thread_.joinable()) {
      if (failed_) return false;
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        failed_ = true;
        return false;
      }
    }
    given_.push_back(chunk);
    ++taken_;
  } catch (const std::bad_alloc&) {
    return false;
  }
  wake_.notify_one();
  return true;
}

void ChunkReleaser::run() {
  std::vector<uint8_t*> freeing;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || !given_.empty(); });
    // Empty here means ending_ is set, so chunks already queued are freed before the thread stops.
    if (given_.empty()) return;
    freeing.swap(given_);
    // Freed unlocked, so that give() need not wait meanwhile.
    lock.unlock();
    for (uint8_t* p : freeing) SharedChunk::free_now(p);
    freeing.clear();
    lock.lock();
  }
}

void ChunkReleaser::finish() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    ending_ = true;
  }
  wake_.notify_one();
  // Joined without the mutex, which run() must retake to see ending_.
  thread_.join();
  const std::lock_guard<std::mutex> lock(mutex_);
  ending_ = false;
}

}  // namespace morvel::platform
