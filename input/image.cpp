// SPDX-License-Identifier: MIT
#include "input/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace morvel {

SharedChunk MemoryImage::chunk_of(std::size_t bytes, unsigned threads) {
  if (bytes < block_size) return SharedChunk::make_small(bytes);
  return SharedChunk::make((bytes + block_size - 1) / block_size * block_size, block_size, threads);
}

void MemoryImage::KeyArray::HugeFree::operator()(uint64_t* p) const { platform::huge_free(p); }

void MemoryImage::KeyArray::allocate(std::size_t n, unsigned threads) {
  reset();
  if (n == 0) return;
  const std::size_t bytes = n * sizeof(uint64_t);
  if (bytes < block_size) {
    small_ = std::make_unique_for_overwrite<uint64_t[]>(n);
    keys_ = small_.get();
  } else {
    void* p = platform::huge_alloc((bytes + block_size - 1) / block_size * block_size, block_size, threads);
    if (p == nullptr) throw std::bad_alloc();
    huge_.reset(static_cast<uint64_t*>(p));
    keys_ = huge_.get();
  }
  size_ = n;
}

void MemoryImage::addDataRec(uint32_t address, const uint8_t* bytes, int length) {
  constexpr int longest = 0xffff;
  while (length > longest) {
    addDataRec(address, bytes, longest);
    address += longest;
    bytes += longest;
    length -= longest;
  }
  if (length <= 0) return;  // a record without bytes contributes nothing
  const auto n = static_cast<uint32_t>(length);
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < header + n) {
    // The first blocks are small (72 KiB, then four times as large each) so
    // that a small file touches little memory, and its first block is of
    // the heap, not a mapping of its own; from 2 MiB on every block is
    // a whole huge page. A block holds at least one entry of the longest
    // kind, and its positions stay block_size apart whatever its size.
    Block b;
    const std::size_t bytes =
        blocks_.empty() ? first_block : std::clamp(blocks_.back().capacity * 4, first_block, block_size);
    b.chunk = chunk_of(bytes, 1);
    b.bytes = b.chunk.get();
    b.capacity = b.chunk.size();
    blocks_.push_back(std::move(b));
  }
  Block& b = blocks_.back();
  uint8_t* at = b.bytes + b.used;
  std::memcpy(at, &address, 4);
  const auto len16 = static_cast<uint16_t>(n);
  std::memcpy(at + 4, &len16, 2);
  std::memcpy(at + header, bytes, n);
  b.used += static_cast<uint32_t>(header + n);
  ++b.live;
  note_entry(address, n);
}

// Keeps count of an entry just added to the log: whether the addresses are
// in order, and whether an entry runs past 0xffffffff.
void MemoryImage::note_entry(uint32_t address, uint32_t n) {
  if (left_ != 0 && address < last_address_) sorted_ = false;
  last_address_ = address;
  if (uint64_t{address} + n > uint64_t{1} << 32) wraps_ = true;
  ++left_;
}

void MemoryImage::add_log(RecordLog&& log) {
  static_assert(header == record_log_header, "the image keeps records as the log does");
  if (log.size == 0) return;
  const uint8_t* const first = log.begin();
  if (log.capacity > block_size) {
    // Not to be kept whole: its records are copied (those of a joined entry
    // one by one).
    std::size_t part = 0;
    for (std::size_t off = 0; off < log.size;) {
      const Entry e = entry_in(first + off);
      if (!log.joined) addDataRec(e.address, e.data, static_cast<int>(e.length));
      else add_parts(e, log.parts, part);
      off += header + e.length;
    }
    return;
  }
  // A log in a decoding worker's chunk takes no more than its records (the
  // rest of the chunk is the worker's): nothing is appended to its block.
  Block b;
  b.bytes = log.begin();
  b.capacity = log.capacity;
  b.chunk = std::move(log.chunk);
  if (log.joined) {
    b.parts = std::move(log.parts);
    joined_ = true;
  }
  blocks_.push_back(std::move(b));
  Block& kept = blocks_.back();
  if (log.entries > 0) {
    // Taken whole, as the writer of the log noted its records: in order
    // after the records before, or else out of order (the sort counts them).
    if (!log.ascending || (left_ != 0 && log.first_address < last_address_)) sorted_ = false;
    kept.used = static_cast<uint32_t>(log.size);
    kept.live = static_cast<uint32_t>(log.entries);
    left_ += log.entries;
    last_address_ = log.last_address;
    if (log.wraps) wraps_ = true;
    return;
  }
  while (kept.used < log.size) {
    const Entry e = entry_in(kept.bytes + kept.used);
    kept.used += static_cast<uint32_t>(header + e.length);
    ++kept.live;
    note_entry(e.address, e.length);
  }
}

MemoryImage::Entry MemoryImage::entry_at(uint64_t pos) const {
  return entry_in(blocks_[pos / block_size].bytes + pos % block_size);
}

MemoryImage::Entry MemoryImage::entry_in(const uint8_t* at) {
  Entry e;
  uint16_t len16;
  std::memcpy(&e.address, at, 4);
  std::memcpy(&len16, at + 4, 2);
  e.length = len16;
  e.data = at + header;
  return e;
}

namespace {

inline uint32_t key_address(uint64_t k) { return static_cast<uint32_t>(k >> 32); }

// n bytes, in a few moves of fixed size for the lengths records have: two
// that overlap where n is not their size, so that no byte outside the n is
// read or written.
inline void copy_short(uint8_t* to, const uint8_t* from, uint64_t n) {
  if (n >= 32 && n <= 64) {
    std::memcpy(to, from, 32);
    std::memcpy(to + n - 32, from + n - 32, 32);
  } else if (n >= 16 && n < 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8 && n < 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

// Sorts keys [first, last) whose addresses differ only in their low `bits`
// bits (the key is address << 32 | position). A range that fits the scratch
// buffer is sorted by least significant digit first, eight bits a pass; a
// larger one is split in place by its top eight address bits (American flag
// sort: every key moves once along cycles into one of 256 buckets) and each
// bucket sorted on its own, so no second copy of all the keys is needed.
// `in_position_order` says that the keys come in position order, which the
// stable passes keep among equal addresses; otherwise those are put back into
// position order after.
void MemoryImage::sort_range(uint64_t* first, uint64_t* last, int bits, bool in_position_order,
                             std::vector<uint64_t>& scratch) {
  constexpr std::size_t scratch_limit = std::size_t{1} << 16;
  const auto n = static_cast<std::size_t>(last - first);
  if (n < 2) return;
  if (n <= 32 || bits == 0) {  // few keys, or one address: compare them whole
    std::sort(first, last);
    return;
  }
  if (n <= scratch_limit) {
    scratch.resize(n);
    uint64_t* from = first;
    uint64_t* to = scratch.data();
    for (int low = 0; low < bits; low += 8) {
      const uint32_t mask = (uint32_t{1} << std::min(8, bits - low)) - 1;
      std::size_t count[257] = {};
      for (std::size_t i = 0; i < n; ++i) ++count[((key_address(from[i]) >> low) & mask) + 1];
      for (uint32_t d = 0; d < mask + 1; ++d) count[d + 1] += count[d];
      for (std::size_t i = 0; i < n; ++i) to[count[(key_address(from[i]) >> low) & mask]++] = from[i];
      std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
    if (!in_position_order) {
      for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && key_address(first[j]) == key_address(first[i])) ++j;
        if (j - i > 1) std::sort(first + i, first + j);
        i = j;
      }
    }
    return;
  }
  const int low = std::max(0, bits - 8);
  const uint32_t mask = (uint32_t{1} << (bits - low)) - 1;
  auto digit = [low, mask](uint64_t k) { return (key_address(k) >> low) & mask; };
  std::size_t next[256] = {};
  std::size_t end[256];
  for (uint64_t* p = first; p < last; ++p) ++next[digit(*p)];
  std::size_t sum = 0;
  for (int d = 0; d < 256; ++d) {
    std::size_t count = next[d];
    next[d] = sum;
    sum += count;
    end[d] = sum;
  }
  for (unsigned d = 0; d < 256; ++d) {
    while (next[d] < end[d]) {
      uint64_t v = first[next[d]];
      for (unsigned t = digit(v); t != d; t = digit(v)) std::swap(v, first[next[t]++]);
      first[next[d]++] = v;
    }
  }
  std::size_t start = 0;
  for (int d = 0; d < 256; ++d) {
    sort_range(first + start, first + end[d], low, false, scratch);
    start = end[d];
  }
}

namespace {

// Runs f(0) ... f(n - 1), each on a thread of its own but f(0), which runs on
// this one; those no thread can be had for run here too.
template <class F>
void on_threads(unsigned n, F&& f) {
  std::vector<std::thread> threads;
  unsigned k = 1;
  try {
    threads.reserve(n);
    for (; k < n; ++k) threads.emplace_back(f, k);
  } catch (const std::system_error&) {
  }
  f(0u);
  for (; k < n; ++k) f(k);
  for (std::thread& t : threads) t.join();
}

}  // namespace

// Builds and sorts the keys of an out-of-order log: by address, and equal
// addresses by position, which is read order. Counted
// and placed per 64 KiB of address space (a counting sort by the top 16
// address bits, entries taken in position order), then each bucket sorted
// by the low 16 bits. With threads, each counts and places the entries of
// a run of blocks of its own (its places in a bucket after those of the
// runs before), then sorts buckets of its own.
void MemoryImage::sort_keys(unsigned threads) {
  auto each_entry = [this](std::size_t first_block, std::size_t last_block, auto&& f) {
    for (std::size_t bi = first_block; bi < last_block; ++bi) {
      const Block& b = blocks_[bi];
      for (uint32_t off = 0; off < b.used;) {
        const Entry e = entry_in(b.bytes + off);
        f(e, bi * uint64_t{block_size} + off);
        off += static_cast<uint32_t>(header + e.length);
      }
    }
  };
  if (blocks_.size() * uint64_t{block_size} > UINT32_MAX) {
    wide_keys_.reserve(static_cast<std::size_t>(left_));
    each_entry(0, blocks_.size(), [this](const Entry& e, uint64_t pos) { wide_keys_.emplace_back(e.address, pos); });
    std::sort(wide_keys_.begin(), wide_keys_.end());
    return;
  }
  constexpr std::size_t buckets = std::size_t{1} << 16;
  constexpr uint64_t few = uint64_t{1} << 16;  // entries not worth a thread
  const unsigned parts = static_cast<unsigned>(
      std::clamp<uint64_t>(std::min<uint64_t>(threads, left_ / few), 1, std::max<std::size_t>(blocks_.size(), 1)));
  // Part k counts, then places, the entries of blocks [cut[k], cut[k + 1]).
  std::vector<std::size_t> cut(parts + 1);
  for (unsigned k = 0; k <= parts; ++k) cut[k] = blocks_.size() * k / parts;
  std::vector<std::vector<uint32_t>> place(parts);
  on_threads(parts, [&](unsigned k) {
    place[k].assign(buckets, 0);
    uint32_t* const count = place[k].data();
    each_entry(cut[k], cut[k + 1], [count](const Entry& e, uint64_t) { ++count[e.address >> 16]; });
  });
  std::vector<uint32_t> bucket_start(buckets + 1);
  uint32_t sum = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_start[b] = sum;
    for (unsigned k = 0; k < parts; ++k) {
      const uint32_t n = place[k][b];
      place[k][b] = sum;
      sum += n;
    }
  }
  bucket_start[buckets] = sum;
  keys_.allocate(static_cast<std::size_t>(left_), parts);
  on_threads(parts, [&](unsigned k) {
    uint32_t* const next = place[k].data();
    uint64_t* const keys = keys_.data();
    each_entry(cut[k], cut[k + 1], [next, keys](const Entry& e, uint64_t pos) {
      keys[next[e.address >> 16]++] = uint64_t{e.address} << 32 | pos;
    });
  });
  place.clear();
  // The keys of each bucket were placed in position order. Each part sorts
  // a run of buckets holding about its share of the keys.
  std::vector<std::size_t> first_bucket(parts + 1, buckets);
  first_bucket[0] = 0;
  for (std::size_t b = 0, k = 1; b < buckets && k < parts; ++b) {
    while (k < parts && bucket_start[b] >= sum / parts * k) first_bucket[k++] = b;
  }
  on_threads(parts, [&](unsigned k) {
    std::vector<uint64_t> scratch;
    for (std::size_t b = first_bucket[k]; b < first_bucket[k + 1]; ++b)
      sort_range(keys_.data() + bucket_start[b], keys_.data() + bucket_start[b + 1], 16, true, scratch);
  });
}

void MemoryImage::start(bool bytefill, unsigned threads) {
  walk_ = SpanState{};
  walk_.bytefill = bytefill;
  run_ = Span{};
  run_pos_ = 0;
  walk_pos_ = 0;
  key_index_ = 0;
  keys_.reset();
  wide_keys_.clear();
  if (!sorted_ && joined_) split_joined();
  if (!sorted_ && left_ > 1) sort_keys(threads);
  releaser_.take_chunks(threads > 1);
  if (threads > 1) {
    for (const Block& b : blocks_) b.chunk.release_on(&releaser_);
  }
}

// The records of a joined entry, whose lengths are parts[part] on, each an
// entry of its own; `part` moves past them.
void MemoryImage::add_parts(const Entry& e, const std::vector<uint8_t>& parts, std::size_t& part) {
  for (uint32_t at = 0; at < e.length; at += parts[part++]) addDataRec(e.address + at, e.data + at, parts[part]);
}

void MemoryImage::split_joined() {
  // The blocks in order again: those without joined records as they are,
  // the records of the others added one by one, as addDataRec keeps them
  // (after a block of a chunk, or one that is full, in blocks of its own),
  // each joined block freed once its records are out.
  std::vector<Block> joined = std::move(blocks_);
  blocks_.clear();
  blocks_.reserve(joined.size());
  left_ = 0;
  for (Block& b : joined) {
    if (b.parts.empty()) {
      left_ += b.live;
      blocks_.push_back(std::move(b));
      continue;
    }
    std::size_t part = 0;
    for (uint32_t off = 0; off < b.used;) {
      const Entry e = entry_in(b.bytes + off);
      add_parts(e, b.parts, part);
      off += static_cast<uint32_t>(header + e.length);
    }
    release(b);
  }
  joined_ = false;
}

// The next entry in address order. The bytes of the entry handed out before
// are no longer needed by then: blocks left behind are released here.
bool MemoryImage::next_entry(Entry& e) {
  if (walk_.have_cur && !sorted_) done_with(cur_pos_);
  if (left_ == 0) {
    clear();
    return false;
  }
  if (sorted_) {
    while (walk_pos_ % block_size >= blocks_[walk_pos_ / block_size].used) {
      release(blocks_[walk_pos_ / block_size]);
      walk_pos_ = (walk_pos_ / block_size + 1) * block_size;
    }
    cur_pos_ = walk_pos_;
    e = entry_at(cur_pos_);
    walk_pos_ += header + e.length;
  } else {
    if (!keys_.empty()) {
      fetch_entry_of_key(key_index_ + fetch_ahead);
      cur_pos_ = keys_[key_index_++] & UINT32_MAX;
    } else {
      cur_pos_ = wide_keys_[key_index_++].second;
    }
    e = entry_at(cur_pos_);
  }
  --left_;
  return true;
}

// Hands out the entries that next_entry gives as spans, with the fill runs
// before an entry that starts above the end of the last span.
template <class NextEntry>
bool MemoryImage::next_span(SpanState& s, Span& span, uint64_t max_fill, NextEntry&& next_entry) {
  for (;;) {
    if (!s.have_cur || s.bufinx >= s.cur.length) {
      if (!next_entry(s.cur)) {
        s.have_cur = false;
        return false;
      }
      s.have_cur = true;
      s.bufinx = 0;
    }
    if (s.bytefill && s.any_out && s.bufinx == 0 && s.nextaddr < s.cur.address) {
      uint64_t n = std::min<uint64_t>(s.cur.address - s.nextaddr, std::max<uint64_t>(max_fill, 1));
      span = Span{static_cast<uint32_t>(s.nextaddr), nullptr, n};
      s.nextaddr += n;
      return true;
    }
    span = Span{s.cur.address + s.bufinx, s.cur.data + s.bufinx, s.cur.length - s.bufinx};
    s.nextaddr = uint64_t{s.cur.address} + s.cur.length;
    s.bufinx = s.cur.length;
    s.any_out = true;
    return true;
  }
}

bool MemoryImage::next(Span& span, uint64_t max_fill) {
  if (!next_span(walk_, span, max_fill, [this](Entry& e) { return next_entry(e); })) return false;
  // The bytes handed out are those of the entry at cur_pos_.
  if (span.data != nullptr) span.owner = &blocks_[cur_pos_ / block_size].chunk;
  return true;
}

uint64_t MemoryImage::follow(uint8_t* to, uint64_t room, uint64_t end, uint64_t below) {
  if (!walk_.have_cur || walk_.bufinx < walk_.cur.length || walk_.cur.address + uint64_t{walk_.cur.length} != end)
    return 0;
  uint8_t* const start = to;
  constexpr uint64_t top = uint64_t{1} << 32;
  if (sorted_) {
    while (left_ > 0) {
      Block& b = blocks_[walk_pos_ / block_size];
      uint64_t off = walk_pos_ % block_size;
      if (off >= b.used) {
        release(b);
        walk_pos_ = (walk_pos_ / block_size + 1) * block_size;
        continue;
      }
      // The entries of this block, in a loop of its own.
      const uint8_t* const base = b.bytes;
      const uint64_t used = b.used;
      uint64_t taken = 0;
      uint64_t last = off;
      bool stop = false;
      while (off < used) {
        uint32_t address;
        uint16_t length;
        std::memcpy(&address, base + off, 4);
        std::memcpy(&length, base + off + 4, 2);
        if (address != end || length > room || length >= below || end + length > top || taken == left_) {
          stop = true;
          break;
        }
        copy_short(to, base + off + header, length);
        to += length;
        room -= length;
        end += length;
        last = off;
        off += header + length;
        ++taken;
      }
      if (taken > 0) {
        cur_pos_ = walk_pos_ / block_size * block_size + last;
        walk_.cur = entry_in(base + last);
        left_ -= taken;
      }
      walk_pos_ = walk_pos_ / block_size * block_size + off;
      if (stop) break;
    }
  } else if (!keys_.empty()) {
    while (left_ > 0 && key_index_ < keys_.size()) {
      const uint64_t pos = keys_[key_index_] & UINT32_MAX;
      const Entry e = entry_at(pos);
      if (e.address != end || e.length > room || e.length >= below || end + e.length > top) break;
      fetch_entry_of_key(key_index_ + fetch_ahead);
      // The entry handed out before is done with, as in next_entry.
      done_with(cur_pos_);
      copy_short(to, e.data, e.length);
      to += e.length;
      room -= e.length;
      end += e.length;
      cur_pos_ = pos;
      ++key_index_;
      --left_;
      walk_.cur = e;
    }
  }
  walk_.bufinx = walk_.cur.length;
  walk_.nextaddr = end;
  return static_cast<uint64_t>(to - start);
}

void MemoryImage::seal() {
  keys_.reset();
  wide_keys_.clear();
  if (!sorted_ && left_ > 1) sort_keys(1);
  build_pieces();
}

// Calls f(entry, order) for every entry of a sealed image in address order;
// `order` grows with the order the records were read in (it is the entry's
// position in the log).
template <class F>
void MemoryImage::each_entry_in_address_order(F&& f) const {
  if (sorted_) {
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
      for (uint32_t off = 0; off < blocks_[bi].used;) {
        const uint64_t pos = bi * uint64_t{block_size} + off;
        const Entry e = entry_at(pos);
        f(e, pos);
        off += static_cast<uint32_t>(header + e.length);
      }
    }
  } else if (!keys_.empty()) {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      fetch_entry_of_key(i + 24);
      const uint64_t pos = keys_[i] & UINT32_MAX;
      f(entry_at(pos), pos);
    }
  } else {
    for (const auto& [address, pos] : wide_keys_) f(entry_at(pos), pos);
  }
}

// A sweep over the entries in address order that keeps, among those that
// cover the address it stands at, the one read last on top of a heap (most
// of the time the heap holds one entry: records seldom overlap). A new
// piece starts where the entry on top changes. A record that runs past
// 0xffffffff goes on at 0: that tail starts before every other entry.
void MemoryImage::build_pieces() {
  pieces_.clear();
  constexpr uint64_t top = uint64_t{1} << 32;
  struct Interval {
    uint64_t start, end;  // end not wrapped, at most 2^32
    uint64_t order;
    const uint8_t* base;  // the byte at `start`
  };
  std::vector<Interval> tails;
  if (wraps_) {
    each_entry_in_address_order([&](const Entry& e, uint64_t order) {
      const uint64_t end = uint64_t{e.address} + e.length;
      if (end > top) tails.push_back({0, end - top, order, e.data + (top - e.address)});
    });
  }
  pieces_.reserve(static_cast<std::size_t>(left_ + tails.size()));
  lowest_ = 0;
  end_ = 0;
  bytes_ = 0;
  bool first = true;

  std::vector<Interval> heap;  // a max-heap by order
  const auto later = [](const Interval& a, const Interval& b) { return a.order < b.order; };
  uint64_t x = 0;              // where the sweep stands
  uint64_t last_order = 0;     // of the entry the last piece is of
  const auto sweep_to = [&](uint64_t limit) {
    // Hands out pieces up to `limit` (the start of the next interval, or 2^32)
    // from the intervals in the heap.
    for (;;) {
      while (!heap.empty() && heap.front().end <= x) {
        std::pop_heap(heap.begin(), heap.end(), later);
        heap.pop_back();
      }
      if (heap.empty() || x >= limit) return;
      const Interval& t = heap.front();
      const uint64_t next = std::min(t.end, limit);
      if (!pieces_.empty() && last_order == t.order &&
          uint64_t{pieces_.back().address} + pieces_.back().length == x) {
        pieces_.back().length += static_cast<uint32_t>(next - x);
      } else {
        pieces_.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(next - x), t.base + (x - t.start)});
        last_order = t.order;
      }
      x = next;
    }
  };
  const auto add = [&](const Interval& i) {
    sweep_to(i.start);
    if (heap.empty()) x = i.start;
    heap.push_back(i);
    std::push_heap(heap.begin(), heap.end(), later);
  };
  for (const Interval& t : tails) add(t);
  each_entry_in_address_order([&](const Entry& e, uint64_t order) {
    if (first) lowest_ = e.address;
    first = false;
    const uint64_t end = uint64_t{e.address} + e.length;
    end_ = std::max(end_, end);
    bytes_ += e.length;
    add({e.address, std::min(end, top), order, e.data});
  });
  sweep_to(top);
}

void MemoryImage::begin(Cursor& c, bool bytefill) const {
  c = Cursor{};
  c.span.bytefill = bytefill;
  c.left = left_;
}

bool MemoryImage::next(Cursor& c, Span& span, uint64_t max_fill) const {
  auto next_entry = [this, &c](Entry& e) {
    if (c.left == 0) return false;
    if (sorted_) {
      while (c.pos % block_size >= blocks_[c.pos / block_size].used) {
        c.pos = (c.pos / block_size + 1) * block_size;
      }
      e = entry_at(c.pos);
      c.pos += header + e.length;
    } else {
      e = entry_at(keys_.empty() ? wide_keys_[c.key].second : keys_[c.key] & UINT32_MAX);
      ++c.key;
    }
    --c.left;
    return true;
  };
  return next_span(c.span, span, max_fill, next_entry);
}

int MemoryImage::getbyte(uint32_t& address, uint32_t offset) {
  if (run_pos_ >= run_.length) {
    if (!next(run_)) return -1;
    run_pos_ = 0;
  }
  address = run_.address + static_cast<uint32_t>(run_pos_) + offset;
  int b = run_.data ? run_.data[run_pos_] : 0;
  ++run_pos_;
  return b;
}

void MemoryImage::clear() {
  // What the walk left goes here, beside what the releaser still frees;
  // the last shares that writers let go of after this are freed by them.
  blocks_.clear();
  releaser_.take_chunks(false);
  releaser_.finish();
  walk_.have_cur = false;
  walk_.bufinx = 0;
  keys_.reset();
  wide_keys_.clear();
  wide_keys_.shrink_to_fit();
  pieces_.clear();
  pieces_.shrink_to_fit();
  wraps_ = false;
  joined_ = false;
  left_ = 0;
  sorted_ = true;
  walk_pos_ = 0;
  key_index_ = 0;
}

}  // namespace morvel
