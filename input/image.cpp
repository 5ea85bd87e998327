#include "input/image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace morvel {

void MemoryImage::FreeBlock::operator()(void* p) const { std::free(p); }

void* MemoryImage::allocate_big(std::size_t bytes) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  bytes = (bytes + huge - 1) / huge * huge;
  void* p = std::aligned_alloc(huge, bytes);
  if (p == nullptr) throw std::bad_alloc();
  ::madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void MemoryImage::ChunkArray::push_back(const Chunk& c) {
  if (size_ == segs_.size() * segment) segs_.emplace_back(static_cast<Chunk*>(allocate_big(segment * sizeof(Chunk))));
  (*this)[size_++] = c;
}

void MemoryImage::ChunkArray::release_below(std::size_t i) {
  for (std::size_t s = 0; s < (i >> segment_bits) && s < segs_.size(); ++s) segs_[s].reset();
}

void MemoryImage::ChunkArray::clear() {
  segs_.clear();
  size_ = 0;
}

void MemoryImage::addDataRec(uint32_t address, const uint8_t* bytes, int length) {
  if (length <= 0) return;  // a record without bytes contributes nothing
  const auto n = static_cast<std::size_t>(length);
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < n) {
    Block b;
    b.size = std::max(block_size, n);
    b.bytes.reset(static_cast<uint8_t*>(allocate_big(b.size)));
    blocks_.push_back(std::move(b));
  }
  Block& b = blocks_.back();
  std::memcpy(b.bytes.get() + b.used, bytes, n);
  Chunk c{address, static_cast<uint32_t>(n), static_cast<uint32_t>(blocks_.size() - 1),
          static_cast<uint32_t>(b.used)};
  b.used += n;
  ++b.live;
  if (chunks_.size() != 0 && address < chunks_[chunks_.size() - 1].address) sorted_ = false;
  chunks_.push_back(c);
}

namespace {

bool before(const MemoryImage::Chunk& a, const MemoryImage::Chunk& b) {
  if (a.address != b.address) return a.address < b.address;
  if (a.block != b.block) return a.block < b.block;
  return a.pos < b.pos;
}

}  // namespace

// Sorts chunks [first, last) in place by (address, read order); (block, pos)
// grows with read order. `bits` is the width of address - base over the
// range. A range that fits the scratch buffers is sorted there by least
// significant digit first; a larger one is split by its top eight bits in
// place (American flag sort: every chunk moves once along cycles into one of
// 256 buckets) and each bucket sorted on its own. So no second copy of all
// the chunks is ever needed.
void MemoryImage::sort_range(std::size_t first, std::size_t last, uint32_t base, int bits,
                             std::vector<Chunk>& a, std::vector<Chunk>& b) {
  constexpr std::size_t scratch_limit = std::size_t{1} << 18;
  const std::size_t n = last - first;
  if (n < 2) return;
  if (n <= scratch_limit) {
    a.resize(n);
    b.resize(n);
    for (std::size_t i = 0; i < n; ++i) a[i] = chunks_[first + i];
    // Stable radix passes over the address bits; 11 bits at a time.
    for (int low = 0; low < bits; low += 11) {
      const int width = std::min(11, bits - low);
      const uint32_t mask = (uint32_t{1} << width) - 1;
      std::size_t count[2049] = {};
      for (const Chunk& c : a) ++count[(((c.address - base) >> low) & mask) + 1];
      for (uint32_t d = 0; d < mask + 1; ++d) count[d + 1] += count[d];
      for (const Chunk& c : a) b[count[((c.address - base) >> low) & mask]++] = c;
      a.swap(b);
    }
    // The radix passes keep whatever order equal addresses came in; put them
    // back into read order.
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && a[j].address == a[i].address) ++j;
      if (j - i > 1) {
        std::sort(a.begin() + static_cast<std::ptrdiff_t>(i), a.begin() + static_cast<std::ptrdiff_t>(j),
                  before);
      }
      i = j;
    }
    for (std::size_t i = 0; i < n; ++i) chunks_[first + i] = a[i];
    return;
  }
  if (bits == 0) {
    // Very many chunks at one address: read order alone decides.
    a.resize(n);
    for (std::size_t i = 0; i < n; ++i) a[i] = chunks_[first + i];
    std::sort(a.begin(), a.end(), before);
    for (std::size_t i = 0; i < n; ++i) chunks_[first + i] = a[i];
    return;
  }
  const int low = std::max(0, bits - 8);
  auto digit = [base, low](const Chunk& c) { return ((c.address - base) >> low) & 0xff; };
  std::size_t next[256] = {};
  std::size_t end[256];
  for (std::size_t i = first; i < last; ++i) ++next[digit(chunks_[i])];
  std::size_t sum = first;
  for (int d = 0; d < 256; ++d) {
    std::size_t count = next[d];
    next[d] = sum;
    sum += count;
    end[d] = sum;
  }
  for (unsigned d = 0; d < 256; ++d) {
    while (next[d] < end[d]) {
      Chunk v = chunks_[next[d]];
      for (unsigned t = digit(v); t != d; t = digit(v)) std::swap(v, chunks_[next[t]++]);
      chunks_[next[d]++] = v;
    }
  }
  std::size_t start = first;
  for (int d = 0; d < 256; ++d) {
    sort_range(start, end[d], base, low, a, b);
    start = end[d];
  }
}

void MemoryImage::start(bool bytefill) {
  bytefill_ = bytefill;
  any_out_ = false;
  bufinx_ = 0;
  cur_ = Span{};
  cur_pos_ = 0;
  if (!sorted_) {
    // Digits of address - lowest address, from the highest one that varies.
    uint32_t lo = UINT32_MAX;
    uint32_t hi = 0;
    for (std::size_t i = head_; i < chunks_.size(); ++i) {
      lo = std::min(lo, chunks_[i].address);
      hi = std::max(hi, chunks_[i].address);
    }
    int bits = 0;
    while (bits < 32 && ((hi - lo) >> bits) != 0) ++bits;
    std::vector<Chunk> scratch_a;
    std::vector<Chunk> scratch_b;
    sort_range(head_, chunks_.size(), lo, bits, scratch_a, scratch_b);
    sorted_ = true;
  }
}

void MemoryImage::release_head() {
  Block& b = blocks_[chunks_[head_].block];
  if (--b.live == 0) b.bytes.reset();
  bufinx_ = 0;
  if (++head_ == chunks_.size()) {
    clear();
  } else if ((head_ & (ChunkArray::segment - 1)) == 0) {
    chunks_.release_below(head_);
  }
}

bool MemoryImage::next(Span& span, uint64_t max_fill) {
  while (head_ < chunks_.size()) {
    const Chunk& h = chunks_[head_];
    if (bufinx_ >= h.length) {
      release_head();
      continue;
    }
    if (bytefill_ && any_out_ && bufinx_ == 0 && nextaddr_ < h.address) {
      uint64_t n = std::min<uint64_t>(h.address - nextaddr_, std::max<uint64_t>(max_fill, 1));
      span = Span{static_cast<uint32_t>(nextaddr_), nullptr, n};
      nextaddr_ += n;
      return true;
    }
    if (head_ + 32 < chunks_.size()) {
      // Out of order input leaves the bytes all over the arena: fetch early.
      const Chunk& ahead = chunks_[head_ + 32];
      __builtin_prefetch(blocks_[ahead.block].bytes.get() + ahead.pos);
    }
    span = Span{h.address + bufinx_, blocks_[h.block].bytes.get() + h.pos + bufinx_,
                h.length - bufinx_};
    nextaddr_ = uint64_t{h.address} + h.length;
    bufinx_ = h.length;
    any_out_ = true;
    return true;
  }
  return false;
}

int MemoryImage::getbyte(uint32_t& address, uint32_t offset) {
  if (cur_pos_ >= cur_.length) {
    if (!next(cur_)) return -1;
    cur_pos_ = 0;
  }
  address = cur_.address + static_cast<uint32_t>(cur_pos_) + offset;
  int b = cur_.data ? cur_.data[cur_pos_] : 0;
  ++cur_pos_;
  return b;
}

void MemoryImage::clear() {
  chunks_.clear();
  blocks_.clear();
  head_ = 0;
  sorted_ = true;
  bufinx_ = 0;
  any_out_ = false;
}

}  // namespace morvel
