// SPDX-License-Identifier: MIT
// What an EditImage holds: its segments, each a growable block of bytes, in
// a map by start address, and its entry point and header. The readers of
// edit/ append to it directly (EditAccess).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "morvel/edit.h"

namespace morvel {

// A block of bytes in malloc memory, grown with realloc: a large block grows
// in place (the system remaps its pages), without a copy and without the
// doubled memory a copy would need.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::size_t n) { resize_exact(n); }
  Bytes(const Bytes& o) : Bytes(o.size_) {
    if (size_ != 0) std::memcpy(p_.get(), o.p_.get(), size_);
  }
  Bytes& operator=(const Bytes& o) {
    if (this != &o) {
      Bytes copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  Bytes(Bytes&&) noexcept = default;
  Bytes& operator=(Bytes&&) noexcept = default;

  uint8_t* data() { return p_.get(); }
  const uint8_t* data() const { return p_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return cap_; }

  // Room for `n` bytes in all; the bytes held stay.
  void resize_exact(std::size_t n) {
    if (n > cap_) reallocate(n);
    size_ = n;
  }
  // As resize_exact, with room for growth by half again.
  void resize(std::size_t n) {
    if (n > cap_) reallocate(n < cap_ + cap_ / 2 ? cap_ + cap_ / 2 : n);
    size_ = n;
  }
  void append(const uint8_t* src, std::size_t n) {
    const std::size_t at = size_;
    resize(size_ + n);
    std::memcpy(p_.get() + at, src, n);
  }
  // Keeps the first `n` bytes.
  void truncate(std::size_t n) { size_ = n < size_ ? n : size_; }
  // Drops the first `n` bytes.
  void drop_front(std::size_t n) {
    std::memmove(p_.get(), p_.get() + n, size_ - n);
    size_ -= n;
  }
  // Gives back the room beyond the bytes held.
  void shrink() {
    if (cap_ > size_ && size_ != 0) reallocate(size_);
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  void reallocate(std::size_t n) {
    void* q = std::realloc(p_.get(), n == 0 ? 1 : n);
    if (q == nullptr) throw std::bad_alloc();
    (void)p_.release();
    p_.reset(static_cast<uint8_t*>(q));
    cap_ = n;
  }
  std::unique_ptr<uint8_t, Free> p_;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

inline constexpr uint64_t address_space = uint64_t{1} << 32;

// Appends [a, e) to `out`, joined to the last range where they touch.
inline void note_range(std::vector<AddressRange>& out, uint64_t a, uint64_t e) {
  if (a >= e) return;
  if (!out.empty() && uint64_t{out.back().start} + out.back().length == a) {
    out.back().length += e - a;
    return;
  }
  out.push_back(AddressRange{static_cast<uint32_t>(a), e - a});
}

struct EditState {
  std::map<uint32_t, Bytes> segs;  // by start; never empty, overlapping or touching
  uint64_t bytes = 0;
  std::optional<uint32_t> entry;
  std::string header;
};

struct EditAccess {
  static EditState& state(EditImage& image);
  static const EditState* state(const EditImage& image) { return image.state_.get(); }
  // Gives back the room the segments' growth left.
  static void shrink(EditImage& image);
};

}  // namespace morvel
