// SPDX-License-Identifier: MIT
#include "text/output.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/system.h"

namespace morvel {

// The thread of write_behind(): it writes the block handed to it, while the
// stream fills the other; the block comes back as the stream's next buffer.
struct Output::Behind {
  explicit Behind(int descriptor) : fd(descriptor) {}
  ~Behind() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return busy || closing; });
      if (!busy) return;
      lock.unlock();
      const bool ok = platform::write_all(fd, block.get(), size);
      lock.lock();
      if (!ok) failed = true;
      busy = false;
      changed.notify_all();
    }
  }

  const int fd;
  std::mutex mutex;
  std::condition_variable changed;  // a block handed on or written, or closing
  std::unique_ptr<char, FreeBuffer> block;  // handed on: being written, or written
  std::size_t size = 0;
  std::size_t cap = 0;
  bool busy = false;  // the block is being written
  bool closing = false;
  bool failed = false;
  std::thread thread;  // last: it starts once the rest is there
};

Output::Output(int fd) : fd_(fd) {}

Output::Output(Drain drain, void* user) : fd_(-1), drain_(drain), drain_user_(user) {}

Output::~Output() { flush(); }

void Output::write_behind() {
  if (fd_ < 0 || drain_ != nullptr || behind_) return;
  auto behind = std::make_unique<Behind>(fd_);
  try {
    behind->thread = std::thread([b = behind.get()] { b->run(); });
  } catch (const std::system_error&) {
    return;
  }
  behind_ = std::move(behind);
}

// Waits for the block handed on, which is then the spare buffer; its
// failure becomes the stream's.
void Output::settle() {
  std::unique_lock<std::mutex> lock(behind_->mutex);
  behind_->changed.wait(lock, [this] { return !behind_->busy; });
  if (behind_->failed) failed_ = true;
}

// A full block to the thread; the block it wrote last (or a new one of the
// same size) becomes the buffer.
void Output::hand_on() {
  settle();
  if (failed_) {
    size_ = 0;
    return;
  }
  // The next buffer first: should memory be out, the stream is as it was.
  std::unique_ptr<char, FreeBuffer> spare;
  std::size_t spare_cap = 0;
  {
    std::lock_guard<std::mutex> lock(behind_->mutex);
    spare = std::move(behind_->block);
    spare_cap = behind_->cap;
  }
  if (spare == nullptr || spare_cap < cap_) {
    spare.reset(static_cast<char*>(std::malloc(cap_)));
    if (spare == nullptr) throw std::bad_alloc();
    spare_cap = cap_;
  }
  {
    std::lock_guard<std::mutex> lock(behind_->mutex);
    behind_->block = std::move(data_);
    behind_->cap = cap_;
    behind_->size = size_;
    behind_->busy = true;
  }
  behind_->changed.notify_all();
  data_ = std::move(spare);
  cap_ = spare_cap;
  size_ = 0;
  hole_at_end_ = false;  // the bytes after the hole give the file its length
}

void message(Output& out, std::initializer_list<std::string_view> parts, bool flush_now) {
  for (std::string_view part : parts) out.write(part);
  if (flush_now) out.flush();
}

// A descriptor or drain stream drains its block when full; an in-memory one
// grows. So does a draining stream's buffer, from first_block up to a whole
// block: a stream that takes a few lines (a message, the output of a small
// file) costs no large allocation, which the system would map and unmap.
void Output::make_room(std::size_t n) {
  if (drains() && size_ > 0 && (cap_ >= block || size_ + n > block)) {
    if (behind_ && cap_ >= block) hand_on();
    else flush();
  }
  if (cap_ - size_ >= n) return;
  std::size_t want = std::max({n + size_, 2 * cap_, drains() ? first_block : std::size_t{4096}});
  if (drains()) want = std::min(want, block);
  // With bytes held, the buffer grows by realloc: a large buffer is a
  // mapping of its own, which the system moves and extends without copying
  // or faulting in its pages again (an in-memory stream that grows to
  // megabytes, as the text of a writer's piece does, pays for its pages
  // once). An empty one is replaced.
  char* bigger;
  if (size_ > 0) {
    bigger = static_cast<char*>(std::realloc(data_.get(), want));
    if (bigger == nullptr) throw std::bad_alloc();  // the old buffer is still held
    (void)data_.release();
  } else {
    data_.reset();
    cap_ = 0;
    bigger = static_cast<char*>(std::malloc(want));
    if (bigger == nullptr) throw std::bad_alloc();
  }
  data_.reset(bigger);
  cap_ = want;
}

void Output::write_large(const char* p, std::size_t n) {
  while (n > 0) {
    std::size_t k = std::min(n, block);
    std::memcpy(room(k), p, k);
    size_ += k;
    p += k;
    n -= k;
  }
}

void Output::pass(const char* p, std::size_t n) {
  // A short stretch costs less to copy than to write on its own (a write
  // of 16 KiB costs about what its copy does).
  if (!drains() || n < block / 64 || behind_) {
    write(p, n);
    return;
  }
  flush();
  if (failed_) return;
  const bool ok = drain_ != nullptr ? drain_(drain_user_, p, n) : platform::write_all(fd_, p, n);
  if (!ok) failed_ = true;
  hole_at_end_ = false;
}

void Output::zeros(uint64_t n) {
  // Right after a hole, with nothing written since: the hole grows.
  if (hole_at_end_ && size_ == 0 && n >= hole_min && platform::skip_past_end(fd_, n)) return;
  // To a file that takes holes: zeros over bytes the file already holds
  // (one opened without truncation) are written, the rest skipped.
  if (fd_ >= 0 && n >= hole_min && flush()) {
    if (const std::optional<uint64_t> before = platform::bytes_before_end(fd_)) {
      if (*before > 0) {
        const uint64_t over = std::min(n, *before);
        write_zeros(over);
        n -= over;
        if (n < hole_min || !flush()) {
          write_zeros(n);
          return;
        }
      }
      if (platform::skip_past_end(fd_, n)) {
        hole_at_end_ = true;
        return;
      }
    }
  }
  write_zeros(n);
}

void Output::write_zeros(uint64_t n) {
  while (n > 0) {
    const auto k = static_cast<std::size_t>(std::min<uint64_t>(n, block));
    std::memset(room(k), 0, k);
    size_ += k;
    n -= k;
  }
}

void Output::flush_to_drain() {
  if (size_ > 0 && !failed_ && !drain_(drain_user_, data_.get(), size_)) failed_ = true;
  size_ = 0;
}

std::optional<uint64_t> Output::offset_in_file() {
  if (fd_ < 0 || !flush()) return std::nullopt;
  return platform::rewritable_offset(fd_);
}

bool Output::cut_back(uint64_t offset) {
  if (behind_) settle();
  size_ = 0;
  hole_at_end_ = false;
  if (fd_ < 0 || failed_) return false;
  if (!platform::cut_back(fd_, offset)) failed_ = true;
  return !failed_;
}

bool Output::flush() {
  if (drain_ != nullptr) {
    flush_to_drain();
    return !failed_;
  }
  if (fd_ < 0) return !failed_;
  if (behind_) settle();
  if (size_ > 0 && !failed_) {
    if (!platform::write_all(fd_, data_.get(), size_)) failed_ = true;
    hole_at_end_ = false;  // the bytes after the hole give the file its length
  }
  // After a failure the rest is dropped: the run is ending with an error.
  size_ = 0;
  if (hole_at_end_ && !failed_) {
    if (!platform::extend_to_offset(fd_)) failed_ = true;
    hole_at_end_ = false;
  }
  return !failed_;
}

}  // namespace morvel
