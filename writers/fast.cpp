// SPDX-License-Identifier: MIT
#include "writers/fast.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "writers/fast_pieces.h"

namespace morvel {
namespace {

// Character of each 6-bit digit: 0-25 "A"-"Z", 26-51 "a"-"z", 52-61 "0"-"9",
// 62 ",", 63 ".". The slash is not among them, so a unit starting with "/" is
// always a record.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789,.";
static_assert(sizeof(alphabet) == 65);

// Characters staged before they are handed to the output in one piece.
constexpr std::size_t stage_size = std::size_t{1} << 16;

}  // namespace

constexpr std::array<std::array<char, 2>, 4096> fast_pairs = [] {
  std::array<std::array<char, 2>, 4096> t{};
  for (uint32_t v = 0; v < 4096; ++v) t[v] = {alphabet[v >> 6], alphabet[v & 63]};
  return t;
}();

char b2a(uint32_t value) { return alphabet[value & 63]; }

FastEncoder::FastEncoder(Output& out, bool cflag) : out_(out), cflag_(cflag) {
  stage_.resize(stage_size);
}

void FastEncoder::commit() {
  if (used_ == 0) return;
  out_.write(stage_.data(), used_);
  used_ = 0;
}

void FastEncoder::room(std::size_t n) {
  if (used_ + n > stage_.size()) commit();
}

void FastEncoder::newline() {
  room(1);
  stage_[used_++] = '\n';
  blksz_ = 0;
}

// Line rule: a unit that would make the line longer than max_line starts a
// new line; a unit is never split.
void FastEncoder::unit4(const char* four) {
  room(5);
  if (blksz_ + 4 > max_line) {
    stage_[used_++] = '\n';
    blksz_ = 0;
  }
  std::memcpy(stage_.data() + used_, four, 4);
  used_ += 4;
  blksz_ += 4;
}

void FastEncoder::unit(std::string_view u) {
  const bool break_line = blksz_ + u.size() > max_line;
  room(u.size() + 1);
  if (u.size() + 1 > stage_.size()) {
    // Longer than the staging area (only a very long symbol name): written
    // straight through, after what is staged.
    commit();
    if (break_line) out_.put('\n');
    out_.write(u);
  } else {
    if (break_line) stage_[used_++] = '\n';
    std::memcpy(stage_.data() + used_, u.data(), u.size());
    used_ += u.size();
  }
  blksz_ = (break_line ? 0 : blksz_) + u.size();
}

void FastEncoder::rec12(char slash, char letter, uint32_t value) {
  const uint32_t v = value & 0xfff;
  chksum_ += v;
  const char u[4] = {slash, letter, fast_pairs[v][0], fast_pairs[v][1]};
  unit4(u);
}

void FastEncoder::group24(uint32_t value) {
  const uint32_t hi = (value >> 12) & 0xfff;
  const uint32_t lo = value & 0xfff;
  chksum_ += hi + lo;
  const char u[4] = {fast_pairs[hi][0], fast_pairs[hi][1], fast_pairs[lo][0], fast_pairs[lo][1]};
  unit4(u);
}

// One byte into the group; a complete group is written unless it is zero,
// in which case it is held back, up to max_zero_groups of them. The group
// after that many is written as "/Z.." and an explicit zero group.
void FastEncoder::step(uint8_t byte) {
  bdat_ = bdat_ * 256 + byte;
  if (++bdat_cnt_ <= 2) return;
  if (bdat_ == 0) {
    bdat_cnt_ = 0;
    if (++zcnt_ <= max_zero_groups) return;
    zcnt_ = max_zero_groups;
  }
  if (zcnt_ > 0) {
    rec12('/', 'Z', static_cast<uint32_t>(zcnt_));
    zcnt_ = 0;
  }
  group24(bdat_);
  bdat_ = 0;
  bdat_cnt_ = 0;
}

void FastEncoder::flush_pending() {
  if (zcnt_ > 0) {
    rec12('/', 'Z', static_cast<uint32_t>(zcnt_));
    zcnt_ = 0;
  }
  if (bdat_cnt_ != 0) {
    // Earliest byte first: it sits highest in bdat.
    for (int shift = static_cast<int>(bdat_cnt_ - 1) * 8; shift >= 0; shift -= 8)
      rec12('/', 'B', (bdat_ >> shift) & 0xff);
    bdat_ = 0;
    bdat_cnt_ = 0;
  }
}

void FastEncoder::addr_record(uint32_t address) {
  flush_pending();
  // The record and its group stay on one line.
  if (blksz_ + 8 > max_line) newline();
  rec12('/', 'A', address >> 24);
  group24(address);
}

void FastEncoder::send12(std::string_view letters, uint32_t value) {
  if (letters.size() == 2) {
    rec12(letters[0], letters[1], value);
  } else {
    const uint32_t v = value & 0xfff;
    chksum_ += v;
    std::string u(letters);
    u += fast_pairs[v][0];
    u += fast_pairs[v][1];
    unit(u);
  }
  commit();
}

void FastEncoder::send24(uint32_t value) {
  group24(value);
  commit();
}

void FastEncoder::fastSend(uint8_t byte) {
  step(byte);
  commit();
}

void FastEncoder::fastSend(const uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  // A group begun by the bytes of an earlier call is completed by the first
  // bytes of this one and goes out ahead of the others.
  uint32_t carried = 0;
  bool have_carried = false;
  if (bdat_cnt_ != 0) {
    if (n < 3 - bdat_cnt_) {
      while (i < n) step(bytes[i++]);  // still short of a group: nothing to write
      return;
    }
    carried = bdat_;
    for (uint32_t k = bdat_cnt_; k < 3; ++k) carried = carried << 8 | bytes[i++];
    bdat_ = 0;
    bdat_cnt_ = 0;
    have_carried = true;
  }
  // Whole groups, straight from the bytes into the output, after what is
  // staged. The state is kept in locals while characters are stored: stores
  // through a char pointer could alias the members and force them to be
  // reloaded for every group. So the steps of the single bytes are mirrored
  // here rather than called: `group` is step's zero-run rule and its
  // rec12('/', 'Z', ...) and group24, each with its checksum; `put` is
  // unit4's line rule. FastEncoder.BulkSendWritesWhatSingleBytesWrite
  // (tests/unit/test_writers_fast.cpp) pins the two paths to the same text.
  commit();
  std::size_t blk = blksz_;
  uint32_t sum = chksum_;
  int zeros = zcnt_;
  while (have_carried || n - i >= 3) {
    // At most a zero record and a group, each after a line break, per group.
    std::size_t groups = std::min<std::size_t>((n - i) / 3 + (have_carried ? 1 : 0), 4096);
    char* const start = out_.room(groups * 10);
    char* p = start;
    auto put = [&](const std::array<char, 2>& a, const std::array<char, 2>& b) {
      if (blk > max_line - 4) {
        *p++ = '\n';
        blk = 0;
      }
      std::memcpy(p, a.data(), 2);
      std::memcpy(p + 2, b.data(), 2);
      p += 4;
      blk += 4;
    };
    auto group = [&](uint32_t v) {
      if (v == 0 && zeros < max_zero_groups) {
        ++zeros;
        return;
      }
      if (zeros > 0) {
        const auto z = static_cast<uint32_t>(zeros);
        sum += z;
        put({'/', 'Z'}, fast_pairs[z]);
        zeros = 0;
      }
      const uint32_t hi = v >> 12;
      const uint32_t lo = v & 0xfff;
      sum += hi + lo;
      put(fast_pairs[hi], fast_pairs[lo]);
    };
    if (have_carried) {
      group(carried);
      have_carried = false;
      --groups;
    }
    for (const std::size_t stop = i + groups * 3; i < stop; i += 3)
      group((uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2]);
    out_.commit(static_cast<std::size_t>(p - start));
  }
  blksz_ = blk;
  chksum_ = sum;
  zcnt_ = zeros;
  // Fewer than three bytes are left: they wait for the next call.
  while (i < n) step(bytes[i++]);
}

void FastEncoder::fastFlush() {
  flush_pending();
  commit();
}

void FastEncoder::txaddr(uint32_t address) {
  addr_record(address);
  commit();
}

void FastEncoder::txchksum() {
  rec12('/', 'C', chksum_);
  chksum_ = 0;
  commit();
}

void FastEncoder::txeof(uint32_t address) {
  flush_pending();
  if (cflag_) txchksum();
  addr_record(address);
  rec12('/', 'E', 0);
  newline();
  commit();
}

void FastEncoder::txsym(uint32_t value, std::string_view name) {
  addr_record(value);
  // "/S" + name + "," padded with "X" to a multiple of four characters.
  std::string u;
  u.reserve(name.size() + 6);
  u += "/S";
  u += name;
  u += ',';
  while (u.size() % 4 != 0) u += 'X';
  unit(u);
  commit();
}

FastWriter::FastWriter(Output& out, FastSettings settings, unsigned threads, std::size_t piece,
                       const platform::WorkAhead* ahead)
    : enc_(out, settings.checksums), settings_(settings), ahead_(ahead) {
  // Beside -s the bytes are not encoded here: the marks and records go out
  // as they come, between the S-records.
  if (threads > 1 && settings_.data) pieces_ = std::make_unique<FastPieces>(enc_, threads, piece);
}

FastWriter::~FastWriter() {
  try {
    drain();
  } catch (...) {
    // The memory for the last pieces ran out: nothing more to do here.
  }
}

void FastWriter::drain() {
  if (pieces_ && !pieces_->empty()) pieces_->finish();
}

bool FastWriter::flush() {
  drain();
  return !enc_.output().failed();
}

void FastWriter::start_file() {
  drain();
  if (settings_.dmark) enc_.send12("/D", 0);
  if (settings_.checksums) enc_.send12("/K", 0);
  first_ = true;
}

void FastWriter::symbol(uint32_t value, std::string_view name) {
  drain();
  enc_.txsym(value, name);
}

void FastWriter::end_file(uint32_t last) {
  drain();
  enc_.txeof(last);
}

void FastWriter::owned_bytes(uint32_t address, const uint8_t* data, uint64_t n, const platform::SharedChunk* owner) {
  const bool breaks = first_ || address != last_ + 1;
  first_ = false;
  last_ = address + static_cast<uint32_t>(n - 1);
  // The pieces take the bytes while they hold some, or where the image
  // pays for the threads.
  if (pieces_ && (!pieces_->empty() || platform::WorkAhead::pays(ahead_, platform::WorkAhead::text_threads_from))) {
    to_pieces(breaks, address, data, n, owner);
    return;
  }
  // Runs mostly follow on: that case goes straight on to the encoder.
  if (breaks) [[unlikely]] {
    address_break(address, data, n);
    return;
  }
  if (settings_.data) enc_.fastSend(data, static_cast<std::size_t>(n));
}

void FastWriter::address_break(uint32_t address, const uint8_t* data, uint64_t n) {
  enc_.txaddr(address);
  if (settings_.data) enc_.fastSend(data, static_cast<std::size_t>(n));
}

void FastWriter::to_pieces(bool breaks, uint32_t address, const uint8_t* data, uint64_t n,
                           const platform::SharedChunk* owner) {
  if (!breaks && pieces_->empty() && enc_.pending_bytes() != 0) {
    // A group the encoder began (before a flush) is completed by the encoder:
    // the pieces start with whole groups.
    const uint64_t k = std::min<uint64_t>(n, 3 - enc_.pending_bytes());
    enc_.fastSend(data, static_cast<std::size_t>(k));
    data += k;
    address += static_cast<uint32_t>(k);
    n -= k;
  }
  if (n > 0) pieces_->add(breaks, address, data, static_cast<std::size_t>(n), owner);
}

}  // namespace morvel
