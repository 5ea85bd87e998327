// SPDX-License-Identifier: MIT
// Checksums: the CRCs by tables built at compile time (CRC-32 and the
// reflected CRC-16 eight bytes a step), the sums, and their place in an
// image.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "edit/checksum_state.h"
#include "edit/edit_state.h"
#include "morvel/edit.h"

namespace morvel {

namespace {

// Tables of a reflected CRC: table[0] a byte at a time, table[k] the byte
// k places further on, for eight bytes a step.
template <uint32_t Poly>
constexpr std::array<std::array<uint32_t, 256>, 8> reflected_tables() {
  // t[0][i] is byte i run through eight shifts, lowest bit first. For i = 0x80 seven shifts bring
  // the bit to the bottom and the eighth replaces it with Poly, so t[0][0x80] == Poly.
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ Poly : c >> 1;
    t[0][i] = c;
  }
  // Each table pushes one more zero byte through the entry before it, so t[k - 1] must be complete
  // before t[k] is built.
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
  return t;
}

// The table of a CRC-16 that is not reflected, a byte at a time.
constexpr std::array<uint16_t, 256> ccitt_table = [] {
  // Here the top bit, 0x8000, decides. Bits shifted past 16 stay in c untested until the cast cuts
  // them: i = 1 ends as 0x11021 and is stored as 0x1021.
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}();

constexpr auto crc32_tables = reflected_tables<0xEDB88320u>();
// A 16-bit polynomial fits the same 32-bit tables, since right shifts never carry the register
// above bit 15.
constexpr auto modbus_tables = reflected_tables<0xA001u>();

// Advances register c over n bytes without any starting or final inversion, so a long input can be
// passed in pieces, each call taking the last one's result.
uint32_t reflected(const std::array<std::array<uint32_t, 256>, 8>& t, uint32_t c, const uint8_t* p, std::size_t n) {
  while (n >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    // The table indexes below need the first byte in memory in the low bits of lo.
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    // The register reaches only the first four bytes. The byte at p has seven more behind it in
    // the step and so uses t[7]; the last one uses t[0].
    lo ^= c;
    c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
        t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- != 0) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xff];
  return c;
}

uint32_t byte_total(const uint8_t* p, std::size_t n) {
  uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += p[i];
  return static_cast<uint32_t>(total);
}

struct Named {
  Checksum kind;
  const char* name;
};
constexpr Named names[] = {
    {Checksum::crc32, "crc32"},           {Checksum::crc16_ccitt_false, "crc16-ccitt-false"},
    {Checksum::crc16_xmodem, "crc16-xmodem"}, {Checksum::crc16_modbus, "crc16-modbus"},
    {Checksum::sum8, "sum8"},             {Checksum::sum16, "sum16"},
    {Checksum::sum32, "sum32"},           {Checksum::sum8_twos, "sum8-twos"},
    {Checksum::sum16_twos, "sum16-twos"}, {Checksum::sum32_twos, "sum32-twos"},
    {Checksum::sum8_ones, "sum8-ones"},   {Checksum::sum16_ones, "sum16-ones"},
    {Checksum::sum32_ones, "sum32-ones"},
};

}  // namespace

// The kinds left to the default, CRC-16 XMODEM and the sums, start from 0.
ChecksumState::ChecksumState(Checksum kind) : kind_(kind) {
  switch (kind) {
    case Checksum::crc32: value_ = 0xffffffffu; break;
    case Checksum::crc16_ccitt_false:
    case Checksum::crc16_modbus: value_ = 0xffff; break;
    default: value_ = 0; break;
  }
}

// Can be called repeatedly: value_ holds the raw register or the running sum modulo 2^32, and the
// final complement or cut to size is left to value().
void ChecksumState::feed(const uint8_t* p, std::size_t n) {
  switch (kind_) {
    case Checksum::crc32: value_ = reflected(crc32_tables, value_, p, n); break;
    case Checksum::crc16_modbus: value_ = reflected(modbus_tables, value_, p, n); break;
    case Checksum::crc16_ccitt_false:
    case Checksum::crc16_xmodem: {
      uint32_t c = value_;
      for (std::size_t i = 0; i < n; ++i) c = ((c << 8) ^ ccitt_table[((c >> 8) ^ p[i]) & 0xff]) & 0xffff;
      value_ = c;
      break;
    }
    default: value_ += byte_total(p, n); break;
  }
}

// Gives the same state as feed() with n copies of byte. A CRC has to run through them all, in
// blocks; a sum takes one multiplication, whose wrapping doesn't disturb the low 32 bits.
void ChecksumState::feed_fill(uint8_t byte, uint64_t n) {
  if (n == 0) return;
  switch (kind_) {
    case Checksum::crc32:
    case Checksum::crc16_modbus:
    case Checksum::crc16_ccitt_false:
    case Checksum::crc16_xmodem: {
      uint8_t block[4096];
      std::memset(block, byte, sizeof block);
      while (n != 0) {
        const std::size_t k = n < sizeof block ? static_cast<std::size_t>(n) : sizeof block;
        feed(block, k);
        n -= k;
      }
      break;
    }
    default: value_ += static_cast<uint32_t>(uint64_t{byte} * n); break;
  }
}

// Works on a copy, so more bytes can be fed after the result is read.
uint32_t ChecksumState::value() const {
  const uint32_t v = value_;
  switch (kind_) {
    case Checksum::crc32: return ~v;
    case Checksum::crc16_ccitt_false:
    case Checksum::crc16_xmodem:
    case Checksum::crc16_modbus: return v & 0xffff;
    case Checksum::sum8: return v & 0xff;
    case Checksum::sum16: return v & 0xffff;
    case Checksum::sum32: return v;
    // The twos kinds make data plus checksum add up to 0, the ones kinds to all one bits. A sum of
    // 0x1FE gives 0x02 for sum8_twos and 0x01 for sum8_ones.
    case Checksum::sum8_twos: return (0u - v) & 0xff;
    case Checksum::sum16_twos: return (0u - v) & 0xffff;
    case Checksum::sum32_twos: return 0u - v;
    case Checksum::sum8_ones: return ~v & 0xff;
    case Checksum::sum16_ones: return ~v & 0xffff;
    case Checksum::sum32_ones: return ~v;
  }
  return v;
}

unsigned checksum_size(Checksum kind) noexcept {
  switch (kind) {
    case Checksum::crc32:
    case Checksum::sum32:
    case Checksum::sum32_twos:
    case Checksum::sum32_ones: return 4;
    case Checksum::sum8:
    case Checksum::sum8_twos:
    case Checksum::sum8_ones: return 1;
    default: return 2;
  }
}

const char* checksum_name(Checksum kind) noexcept {
  for (const Named& n : names)
    if (n.kind == kind) return n.name;
  return "unknown";
}

// The match is exact, case included; a name not in the table gives nullopt.
std::optional<Checksum> checksum_by_name(const std::string& name) noexcept {
  for (const Named& n : names)
    if (name == n.name) return n.kind;
  return std::nullopt;
}

// With n = 0 the starting state alone decides: 0 for crc32, 0xffff for crc16_ccitt_false.
uint32_t checksum(Checksum kind, const uint8_t* data, std::size_t n) noexcept {
  ChecksumState s(kind);
  s.feed(data, n);
  return s.value();
}

// Walks the range in address order, feeding segment bytes where they exist and fill for every gap.
// Without a state_ the whole range counts as fill.
uint32_t EditImage::checksum(Checksum kind, AddressRange range, uint8_t fill) const noexcept {
  ChecksumState s(kind);
  // The cap keeps a range that wraps from counting an address twice.
  if (range.length > address_space) range.length = address_space;
  uint64_t left = range.length;
  uint64_t at = range.start;
  while (left != 0) {
    // One piece up to the end of the address space, then on from 0.
    const uint64_t piece_end = std::min(at + left, address_space);
    uint64_t pos = at;
    if (state_) {
      // upper_bound gives the first segment that starts after at; the one before it is taken too
      // when it reaches past at.
      auto it = state_->segs.upper_bound(static_cast<uint32_t>(at));
      if (it != state_->segs.begin() && uint64_t{std::prev(it)->first} + std::prev(it)->second.size() > at) --it;
      for (; it != state_->segs.end() && it->first < piece_end; ++it) {
        // Clips the segment to what is still to be fed. With 0x20 bytes at 0x100 and a range of
        // 0x30 bytes from 0x110, s0 is 0x110 and s1 is 0x120: 16 bytes are fed from offset 0x10,
        // and the fill after the loop covers the other 0x20.
        const uint64_t s0 = std::max<uint64_t>(it->first, pos);
        const uint64_t s1 = std::min<uint64_t>(uint64_t{it->first} + it->second.size(), piece_end);
        s.feed_fill(fill, s0 - pos);
        s.feed(it->second.data() + (s0 - it->first), static_cast<std::size_t>(s1 - s0));
        pos = s1;
      }
    }
    s.feed_fill(fill, piece_end - pos);
    left -= piece_end - at;
    at = 0;
  }
  return s.value();
}

AddResult EditImage::write_checksum(Checksum kind, AddressRange range, uint32_t at, Endian order, uint8_t fill,
                                    Overlap rule) {
  // Computed before anything is stored, so if at lies inside range the result covers the bytes, or
  // the fill, that were there before.
  const uint32_t v = checksum(kind, range, fill);
  const unsigned size = checksum_size(kind);
  uint8_t bytes[4];
  for (unsigned i = 0; i < size; ++i) {
    // For a two-byte value 0x1234, little order stores 34 12 and the other 12 34.
    const unsigned shift = order == Endian::little ? 8 * i : 8 * (size - 1 - i);
    bytes[i] = static_cast<uint8_t>(v >> shift);
  }
  return add(at, bytes, size, rule);
}

}  // namespace morvel
