// SPDX-License-Identifier: MIT
// The lookup of an opcode table, built at compile time: the first row, in
// table order, that an instruction fits ((insn & mask) == match), without a
// walk of the table. An instruction's key is a few of its bits; the index
// lists for each key the rows that can fit an instruction of that key, in
// table order, up to the first that tests no bits outside the key (it fits
// them all). Where that is the key's first row, a table of one byte per key
// names it (the direct table). A table is described by a struct Keys:
// `rows`, `row_count`, `key_bits` (the bits keys are made of), `key_count`,
// `key(insn)`, and `none` (the row of a key that no row can fit).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace morvel {

// One row of an opcode table: a word fits when (word & mask) == match.
struct DisEntry {
  const char* name;
  uint32_t mask;
  uint32_t match;
  uint32_t format;
};

}  // namespace morvel

namespace morvel::opcodes {

// In a direct table: the row depends on bits outside the key.
inline constexpr uint8_t scan_row = 0xff;

// The type of a row number: a byte for a table of fewer than 255 rows,
// else 16 bits; its largest value marks a key left to the scan.
template <class Keys>
using RowNumber = std::conditional_t<(Keys::row_count < 0xff), uint8_t, uint16_t>;
template <class Keys>
inline constexpr RowNumber<Keys> scan_marker = static_cast<RowNumber<Keys>>(~RowNumber<Keys>{0});

// Calls visit(key) for every key that row `e` can fit, in ascending order,
// by stepping through the submasks of the key bits the row leaves free.
template <class Keys, class Visit>
constexpr void for_each_key(const DisEntry& e, Visit&& visit) {
  const uint32_t fixed = Keys::key(e.match);
  const uint32_t free = static_cast<uint32_t>(Keys::key_count - 1) & ~Keys::key(e.mask);
  uint32_t sub = 0;
  do {
    visit(fixed | sub);
    sub = (sub - free) & free;
  } while (sub != 0);
}

// True when row `e` tests no bits outside the key: it fits every
// instruction of its keys, and no later row is reached for them.
template <class Keys>
constexpr bool fits_key(const DisEntry& e) {
  return (e.mask & ~Keys::key_bits) == 0;
}

// Calls visit(row, key) for each key a row is listed under, in table order.
template <class Keys, class Visit>
constexpr void for_each_listing(Visit&& visit) {
  std::array<bool, Keys::key_count> closed{};
  for (std::size_t r = 0; r < Keys::row_count; ++r) {
    const DisEntry& e = Keys::rows[r];
    for_each_key<Keys>(e, [&](uint32_t k) {
      if (closed[k]) return;
      visit(r, k);
      if (fits_key<Keys>(e)) closed[k] = true;
    });
  }
}

template <class Keys>
constexpr std::size_t listed_rows() {
  std::size_t n = 0;
  for_each_listing<Keys>([&](std::size_t, uint32_t) { ++n; });
  return n;
}

template <class Keys>
struct Index {
  static_assert(Keys::row_count < 0xffff && listed_rows<Keys>() < 65536, "rows and offsets fit 16 bits");
  std::array<uint16_t, Keys::key_count + 1> start{};  // key k: rows[start[k], start[k + 1])
  std::array<RowNumber<Keys>, listed_rows<Keys>()> rows{};
};

template <class Keys>
constexpr Index<Keys> build_index() {
  Index<Keys> ix;
  std::array<uint16_t, Keys::key_count> fill{};
  for_each_listing<Keys>([&](std::size_t, uint32_t k) { ++ix.start[k + 1]; });
  for (std::size_t k = 0; k < Keys::key_count; ++k) ix.start[k + 1] += ix.start[k];
  for_each_listing<Keys>([&](std::size_t r, uint32_t k) { ix.rows[ix.start[k] + fill[k]++] = static_cast<RowNumber<Keys>>(r); });
  return ix;
}

// By key: the row of every instruction of the key where its first row fits
// them all, `none` where no row can fit any, else scan_marker (scan_row
// for a table of byte-sized row numbers).
template <class Keys>
constexpr std::array<RowNumber<Keys>, Keys::key_count> build_direct(const Index<Keys>& ix) {
  std::array<RowNumber<Keys>, Keys::key_count> d{};
  for (std::size_t k = 0; k < Keys::key_count; ++k) {
    if (ix.start[k] == ix.start[k + 1]) {
      d[k] = Keys::none;
      continue;
    }
    const RowNumber<Keys> first = ix.rows[ix.start[k]];
    d[k] = fits_key<Keys>(Keys::rows[first]) ? first : scan_marker<Keys>;
  }
  return d;
}

// The first row listed under the key of `insn` that fits it; `none` when
// none does.
template <class Keys>
std::size_t scan(const Index<Keys>& ix, uint32_t insn) {
  const uint32_t k = Keys::key(insn);
  for (std::size_t j = ix.start[k]; j < ix.start[k + 1]; ++j) {
    const DisEntry& e = Keys::rows[ix.rows[j]];
    if ((insn & e.mask) == e.match) return ix.rows[j];
  }
  return Keys::none;
}

// The mnemonics of the first N rows padded with spaces to 8 characters (not
// NUL-terminated), so that a line takes one in a single store.
template <std::size_t N>
constexpr std::array<std::array<char, 8>, N> padded_mnemonics(const DisEntry* rows) {
  std::array<std::array<char, 8>, N> p{};
  for (std::size_t r = 0; r < N; ++r) {
    std::string_view n = rows[r].name;
    if (n.size() > 8) throw "mnemonic longer than 8 characters";  // not a constant: fails to compile
    for (std::size_t i = 0; i < 8; ++i) p[r][i] = i < n.size() ? n[i] : ' ';
  }
  return p;
}

}  // namespace morvel::opcodes
