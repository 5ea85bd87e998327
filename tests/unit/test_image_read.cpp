// SPDX-License-Identifier: MIT
// Reading a loaded image by address: bytes, ranges with their gaps, views
// of one record's bytes and words in either byte order, against a model
// of target memory that loads the records in the file's order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "helpers/srec_make.h"
#include "morvel/morvel.h"

namespace morvel {
namespace {

using testing::srec;

struct Rec {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

LoadResult load(const std::vector<Rec>& recs) {
  std::string text;
  for (const Rec& r : recs) text += srec(3, r.address, r.bytes) + "\n";
  return load_srecords_from_text(text);
}

// Target memory after loading the records in order: a later byte replaces
// an earlier one at the same address.
std::map<uint32_t, uint8_t> memory_of(const std::vector<Rec>& recs) {
  std::map<uint32_t, uint8_t> m;
  for (const Rec& r : recs) {
    for (std::size_t i = 0; i < r.bytes.size(); ++i) m[static_cast<uint32_t>(r.address + i)] = r.bytes[i];
  }
  return m;
}

std::vector<uint8_t> seq(uint8_t first, int n) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

// Ranges read from an image: the bytes (gaps as the fill byte 0xee) and how
// many of them the image holds.
TEST(ImageRead, RangesWithGapsOverlapsAndTheWrap) {
  struct Case {
    const char* what;
    std::vector<Rec> recs;  // in read order
    uint32_t address;
    std::vector<uint8_t> want;  // 0xee: the fill of a gap
    std::size_t present;
  };
  const uint8_t F = 0xee;
  const std::vector<Case> cases = {
      {"inside one record", {{0x100, seq(1, 8)}}, 0x102, {3, 4, 5}, 3},
      {"before, across and after", {{0x100, seq(1, 4)}}, 0xfe, {F, F, 1, 2, 3, 4, F}, 4},
      {"across a gap", {{0x100, seq(1, 2)}, {0x104, seq(5, 2)}}, 0x100, {1, 2, F, F, 5, 6}, 4},
      {"across adjacent records", {{0x104, seq(5, 4)}, {0x100, seq(1, 4)}}, 0x102, {3, 4, 5, 6}, 4},
      {"wholly in a gap", {{0x100, seq(1, 2)}, {0x200, seq(5, 2)}}, 0x150, {F, F, F}, 0},
      {"later record over an earlier one", {{0x100, seq(1, 8)}, {0x102, {0xa, 0xb}}}, 0x100,
       {1, 2, 0xa, 0xb, 5, 6, 7, 8}, 8},
      {"earlier record under a later one", {{0x102, {0xa, 0xb}}, {0x100, seq(1, 8)}}, 0x100, seq(1, 8), 8},
      {"the same address twice", {{0x100, seq(1, 4)}, {0x100, seq(9, 2)}}, 0x100, {9, 10, 3, 4}, 4},
      {"three deep", {{0x100, seq(1, 8)}, {0x101, seq(0x21, 6)}, {0x102, seq(0x41, 2)}}, 0x100,
       {1, 0x21, 0x41, 0x42, 0x24, 0x25, 0x26, 8}, 8},
      {"a record past the top goes on at 0", {{0xfffffffe, seq(1, 4)}}, 0xfffffffc, {F, F, 1, 2, 3, 4, F, F}, 4},
      {"a range past the top goes on at 0", {{0xfffffffc, seq(1, 2)}, {0, seq(5, 2)}}, 0xfffffffd,
       {2, F, F, 5, 6, F}, 3},
      {"a record past the top under one at 0", {{0xffffffff, seq(1, 3)}, {0, {0x55}}}, 0xffffffff, {1, 0x55, 3}, 3},
      {"one at 0 under a record past the top", {{0, {0x55}}, {0xffffffff, seq(1, 3)}}, 0xffffffff, {1, 2, 3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadResult r = load(c.recs);
    ASSERT_TRUE(r.errors.empty());
    std::vector<uint8_t> got(c.want.size(), 0);
    EXPECT_EQ(r.image.read(c.address, got.data(), got.size(), F), c.present);
    EXPECT_EQ(got, c.want);
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const std::optional<uint8_t> b = r.image.byte_at(static_cast<uint32_t>(c.address + i));
      EXPECT_EQ(b.has_value(), c.want[i] != F) << i;
      if (b) {
        EXPECT_EQ(*b, c.want[i]) << i;
      }
    }
  }
}

TEST(ImageRead, ViewsAreOneRecordsBytes) {
  const LoadResult r = load({{0x100, seq(1, 8)}, {0x108, seq(9, 4)}, {0x104, {0x77}}, {0xfffffffe, seq(0x30, 4)}});
  struct Case {
    uint32_t address;
    std::size_t n;
    std::vector<uint8_t> want;  // empty: no view
  };
  const std::vector<Case> cases = {
      {0x100, 4, {1, 2, 3, 4}},   {0x105, 3, {6, 7, 8}},   {0x104, 1, {0x77}},
      {0x103, 2, {}},             // into the later record at 0x104
      {0x106, 4, {}},             // across adjacent records
      {0x10a, 4, {}},             // into the gap after
      {0x0ff, 1, {}},             // in a gap
      {0x100, 0, {}},             // nothing to view
      {0xfffffffe, 2, {0x30, 0x31}}, {0, 2, {0x32, 0x33}},
      {0xffffffff, 2, {}},        // one record, but its bytes at 0 are a piece of their own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const uint8_t* v = r.image.view(c.address, c.n);
    if (c.want.empty()) {
      EXPECT_EQ(v, nullptr);
    } else {
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(v, v + c.n), c.want);
    }
  }
}

TEST(ImageRead, WordsInEitherByteOrder) {
  const LoadResult r = load({{0x100, {0x27, 0xbd, 0xff, 0xe8, 0x03}}, {0x105, {0xe0, 0x00}}, {0x10c, {1, 2}},
                             {0xfffffffe, {0xa1, 0xa2}}, {0, {0xa3, 0xa4}}});
  struct Case {
    uint32_t address;
    std::optional<uint32_t> big, little;
  };
  const std::vector<Case> cases = {
      {0x100, 0x27bdffe8, 0xe8ffbd27},
      {0x101, 0xbdffe803, 0x03e8ffbd},  // no alignment
      {0x103, 0xe803e000, 0x00e003e8},  // across adjacent records
      {0x104, std::nullopt, std::nullopt},  // 0x107 is a gap
      {0x10b, std::nullopt, std::nullopt},  // 0x10b is a gap
      {0x10c, std::nullopt, std::nullopt},  // two bytes only
      {0xfffffffe, 0xa1a2a3a4, 0xa4a3a2a1},  // across the wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(r.image.word_at(c.address), c.big);
    EXPECT_EQ(r.image.word_at(c.address, Endian::big), c.big);
    EXPECT_EQ(r.image.word_at(c.address, Endian::little), c.little);
  }
}

// The words of word_at are those of the word dump, in both byte orders.
TEST(ImageRead, WordsAreTheDumpsWords) {
  std::vector<Rec> recs;
  for (uint32_t a = 0x1000; a < 0x1100; a += 16) recs.push_back({a, seq(static_cast<uint8_t>(a * 7), 16)});
  const LoadResult r = load(recs);
  for (const Endian order : {Endian::big, Endian::little}) {
    std::string dump;
    auto w = make_dump_writer(OutputSink::memory(dump), WordOptions{order == Endian::little});
    ASSERT_TRUE(write_image(r.image, *w));
    std::string mine;
    for (uint32_t a = 0x1000; a < 0x1100; a += 4) {
      char line[32];
      std::snprintf(line, sizeof line, "%08x: %08x\n", a, *r.image.word_at(a, order));
      mine += line;
    }
    EXPECT_EQ(mine, dump);
  }
}

TEST(ImageRead, AnEmptyImageIsAllGap) {
  const Image empty;
  EXPECT_FALSE(empty.byte_at(0).has_value());
  EXPECT_FALSE(empty.word_at(0).has_value());
  EXPECT_EQ(empty.view(0, 1), nullptr);
  uint8_t b[3] = {1, 2, 3};
  EXPECT_EQ(empty.read(0xffffffff, b, 3, 0x5a), 0u);
  EXPECT_EQ(b[0], 0x5a);
  EXPECT_EQ(b[2], 0x5a);
  EXPECT_EQ(empty.read(0, nullptr, 0), 0u);
}

// Random records, overlapping, out of order and near the top of the address
// space: every byte, and ranges from everywhere, as the model has them.
TEST(ImageRead, RandomImagesReadAsTheirModel) {
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const uint32_t base = round % 4 == 3 ? 0xfffffe00 : 0x1000;
    std::vector<Rec> recs;
    const int count = 1 + static_cast<int>(rng() % 60);
    uint32_t next = base;
    for (int i = 0; i < count; ++i) {
      Rec r;
      r.bytes = seq(static_cast<uint8_t>(rng()), 1 + static_cast<int>(rng() % (round % 2 ? 250 : 20)));
      r.address = round % 3 == 0 ? next : static_cast<uint32_t>(base + rng() % 1024);
      next += static_cast<uint32_t>(r.bytes.size() + rng() % 4);
      recs.push_back(r);
    }
    const LoadResult r = load(recs);
    const std::map<uint32_t, uint8_t> model = memory_of(recs);
    for (uint32_t a = base - 8; a != static_cast<uint32_t>(next + 1024); ++a) {
      const auto it = model.find(a);
      const std::optional<uint8_t> b = r.image.byte_at(a);
      ASSERT_EQ(b.has_value(), it != model.end()) << a;
      if (b) {
        ASSERT_EQ(*b, it->second) << a;
      }
    }
    for (int i = 0; i < 50; ++i) {
      const uint32_t from = static_cast<uint32_t>(base - 8 + rng() % 1400);
      std::vector<uint8_t> got(rng() % 600, 0);
      std::vector<uint8_t> want(got.size(), 0xc3);
      std::size_t present = 0;
      for (std::size_t k = 0; k < want.size(); ++k) {
        const auto it = model.find(static_cast<uint32_t>(from + k));
        if (it != model.end()) want[k] = it->second, ++present;
      }
      ASSERT_EQ(r.image.read(from, got.data(), got.size(), 0xc3), present) << from;
      ASSERT_EQ(got, want) << from;
      if (const uint8_t* v = r.image.view(from, got.size())) {
        EXPECT_EQ(present, got.size());
        EXPECT_EQ(std::vector<uint8_t>(v, v + got.size()), want);
      }
    }
  }
}

}  // namespace
}  // namespace morvel
