// SPDX-License-Identifier: MIT
#include "text/output.h"

#include <algorithm>

#include "platform/system.h"

namespace morvel {

Output::Output(int fd) : fd_(fd) {}

Output::Output(Drain drain, void* user) : fd_(-1), drain_(drain), drain_user_(user) {}

Output::~Output() { flush(); }

// A descriptor or drain stream drains its block when full; an in-memory one grows.
void Output::make_room(std::size_t n) {
  if (drains() && size_ > 0) flush();
  if (cap_ - size_ >= n) return;
  std::size_t want = std::max({n + size_, 2 * cap_, drains() ? block : std::size_t{4096}});
  auto bigger = std::make_unique_for_overwrite<char[]>(want);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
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
  // A short stretch costs less to copy than to write on its own.
  if (!drains() || n < block / 16) {
    write(p, n);
    return;
  }
  flush();
  if (failed_) return;
  const bool ok = drain_ != nullptr ? drain_(drain_user_, p, n) : platform::write_all(fd_, p, n);
  if (!ok) failed_ = true;
}

void Output::zeros(std::size_t n) {
  while (n > 0) {
    std::size_t k = std::min(n, block);
    std::memset(room(k), 0, k);
    size_ += k;
    n -= k;
  }
}

void Output::flush_to_drain() {
  if (size_ > 0 && !failed_ && !drain_(drain_user_, data_.get(), size_)) failed_ = true;
  size_ = 0;
}

bool Output::flush() {
  if (drain_ != nullptr) {
    flush_to_drain();
    return !failed_;
  }
  if (fd_ < 0) return !failed_;
  if (size_ > 0 && !failed_ && !platform::write_all(fd_, data_.get(), size_)) failed_ = true;
  // After a failure the rest is dropped: the run is ending with an error.
  size_ = 0;
  return !failed_;
}

}  // namespace morvel
