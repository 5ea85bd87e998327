#include "input/image.h"

#include <algorithm>
#include <cstring>

namespace morvel {

void MemoryImage::addDataRec(uint32_t address, const uint8_t* bytes, int length) {
  if (length <= 0) return;  // a record without bytes contributes nothing
  const auto n = static_cast<std::size_t>(length);
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < n) {
    Block b;
    b.size = std::max(block_size, n);
    b.bytes = std::make_unique_for_overwrite<uint8_t[]>(b.size);
    blocks_.push_back(std::move(b));
  }
  Block& b = blocks_.back();
  std::memcpy(b.bytes.get() + b.used, bytes, n);
  Chunk c{address, static_cast<uint32_t>(n), static_cast<uint32_t>(blocks_.size() - 1),
          static_cast<uint32_t>(b.used)};
  b.used += n;
  ++b.live;
  if (!chunks_.empty() && address < chunks_.back().address) sorted_ = false;
  chunks_.push_back(c);
}

void MemoryImage::start(bool bytefill) {
  bytefill_ = bytefill;
  any_out_ = false;
  bufinx_ = 0;
  cur_ = Span{};
  cur_pos_ = 0;
  if (!sorted_) {
    // By address, and records at equal addresses in the order they were read.
    std::sort(chunks_.begin(), chunks_.end(), [](const Chunk& a, const Chunk& b) {
      if (a.address != b.address) return a.address < b.address;
      if (a.block != b.block) return a.block < b.block;
      return a.pos < b.pos;
    });
    sorted_ = true;
  }
}

void MemoryImage::release_front() {
  Block& b = blocks_[chunks_.front().block];
  if (--b.live == 0) b.bytes.reset();
  chunks_.pop_front();
  bufinx_ = 0;
  if (chunks_.empty()) blocks_.clear();
}

bool MemoryImage::next(Span& span, uint64_t max_fill) {
  while (!chunks_.empty()) {
    const Chunk& h = chunks_.front();
    if (bufinx_ >= h.length) {
      release_front();
      continue;
    }
    if (bytefill_ && any_out_ && bufinx_ == 0 && nextaddr_ < h.address) {
      uint64_t n = std::min<uint64_t>(h.address - nextaddr_, std::max<uint64_t>(max_fill, 1));
      span = Span{static_cast<uint32_t>(nextaddr_), nullptr, n};
      nextaddr_ += n;
      return true;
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
  sorted_ = true;
  bufinx_ = 0;
  any_out_ = false;
}

}  // namespace morvel
