// SPDX-License-Identifier: MIT
// Memory that several owners share, each holding a share; the last share
// frees it. The blocks of a memory image are chunks: the image holds a share
// of each until its walk has handed out the block's bytes, and a writer that
// keeps a view of those bytes past the call that handed them out holds a
// share of its own, so the bytes stay where they are until the writer is
// done with them, wherever the walk has gone on to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace morvel::platform {

class ChunkReleaser;

// A test's fault: the bytes of every chunk are overwritten as its last
// share goes, so that a writer that views them without a share writes the
// wrong text rather than the right bytes of freed memory. Off but in the
// tests that set it; one relaxed load a chunk.
inline std::atomic<bool> overwrite_released_blocks{false};

class SharedChunk {
 public:
  // Bytes at the start of the memory that hold the count of shares and
  // how the memory is freed; get() is past them.
  static constexpr std::size_t head = 64;

  SharedChunk() = default;
  // `bytes` (a multiple of `align`, a power of two, at least head) of
  // whole pieces of memory that `threads` threads fault in side by side
  // (huge_alloc); throws std::bad_alloc when memory is out.
  static SharedChunk make(std::size_t bytes, std::size_t align, unsigned threads);
  // `bytes` (at least head) of the ordinary heap, for memory smaller than
  // a huge page: a small file should not have the kernel find and clear one.
  static SharedChunk make_small(std::size_t bytes);

  SharedChunk(const SharedChunk& o) noexcept : p_(o.p_) {
    if (p_ != nullptr) head_of().count.fetch_add(1, std::memory_order_relaxed);
  }
  SharedChunk(SharedChunk&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  SharedChunk& operator=(SharedChunk o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~SharedChunk() { reset(); }
  // Lets go of this share; the last frees the memory (on the thread of the
  // releaser it names, where that one takes it).
  void reset() noexcept;

  // The memory after the head, and how many bytes it has.
  uint8_t* get() const { return p_ != nullptr ? p_ + head : nullptr; }
  std::size_t size() const { return p_ != nullptr ? head_of().size - head : 0; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const SharedChunk& a, const SharedChunk& b) { return a.p_ == b.p_; }
  // The shares there are (for tests: the count may change meanwhile).
  uint32_t use_count() const { return p_ != nullptr ? head_of().count.load(std::memory_order_relaxed) : 0; }

  // Where the last share is to be freed, whoever lets it go: on `r`'s
  // thread while `r` takes chunks, else by the one that lets it go; null:
  // always by that one. `r` must outlive every share. Of a huge chunk only
  // (a small one costs little to free).
  void release_on(ChunkReleaser* r) const noexcept;

 private:
  struct Head {
    std::atomic<uint32_t> count;
    bool huge;
    std::size_t size;  // of the whole memory, head included
    std::atomic<ChunkReleaser*> releaser;
  };
  static_assert(sizeof(Head) <= head, "the head holds the count");
  friend class ChunkReleaser;
  Head& head_of() const { return *reinterpret_cast<Head*>(p_); }
  // The last share went: the memory at p goes back.
  static void free_now(uint8_t* p) noexcept;
  uint8_t* p_ = nullptr;
};

// Frees the chunks given to it on a thread of its own, started with the
// first: giving the pages of a big block back to the system, and the
// processors' mappings of them, would take the thread that walks an image
// about as long as handing out the block's bytes.
class ChunkReleaser {
 public:
  ChunkReleaser() = default;
  ~ChunkReleaser() { finish(); }
  ChunkReleaser(const ChunkReleaser&) = delete;
  ChunkReleaser& operator=(const ChunkReleaser&) = delete;

  // Whether it takes chunks from now on (not at first): without, the one
  // that lets the last share go frees it.
  void take_chunks(bool on) noexcept;
  // Frees all it was given, and ends its thread (a chunk given later starts
  // one again).
  void finish() noexcept;
  // The chunks it has taken so far (for tests).
  uint64_t taken() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }

 private:
  friend class SharedChunk;
  // Takes the memory of a chunk whose last share went; false where it
  // can't (it takes none, no thread is to be had, or memory is out): the
  // caller frees it.
  bool give(uint8_t* chunk) noexcept;
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint8_t*> given_;
  bool on_ = false;
  bool ending_ = false;
  bool failed_ = false;  // no thread could be had
  uint64_t taken_ = 0;
  std::thread thread_;
};

}  // namespace morvel::platform
