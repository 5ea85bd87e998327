// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "input/image.h"
#include "input/span_join.h"

namespace morvel {
namespace {

using Span = MemoryImage::Span;
using Joiner = SpanJoiner<Span>;

struct Rec {
  uint32_t address;
  int length;
};

// (address, length, bytes or fill) of every run, with the bytes' values.
using Runs = std::vector<std::tuple<uint32_t, uint64_t, bool, std::vector<uint8_t>>>;

void add(Runs& runs, const Span& s) {
  std::vector<uint8_t> bytes;
  if (s.data) bytes.assign(s.data, s.data + s.length);
  runs.emplace_back(s.address, s.length, s.data != nullptr, std::move(bytes));
}

// Bytes at consecutive addresses taken as one stream: how the writers see
// them, whatever the runs are.
std::vector<std::tuple<uint32_t, bool, uint8_t>> bytes_of(const Runs& runs) {
  std::vector<std::tuple<uint32_t, bool, uint8_t>> out;
  for (const auto& [address, length, data, bytes] : runs)
    for (uint64_t i = 0; i < length; ++i)
      out.emplace_back(address + static_cast<uint32_t>(i), data, data ? bytes[i] : 0);
  return out;
}

void load(MemoryImage& img, const std::vector<Rec>& recs) {
  uint8_t value = 1;
  for (const Rec& r : recs) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(r.length));
    for (uint8_t& b : bytes) b = value++;
    img.addDataRec(r.address, bytes.data(), r.length);
  }
}

Runs plain_runs(const std::vector<Rec>& recs, bool fill) {
  MemoryImage img;
  load(img, recs);
  img.start(fill);
  Runs runs;
  for (Span s; img.next(s);) add(runs, s);
  return runs;
}

Runs joined_runs(const std::vector<Rec>& recs, bool fill) {
  MemoryImage img;
  load(img, recs);
  img.start(fill);
  Joiner joiner;
  Runs runs;
  for (Span s; joiner.next(s, [&](Span& r) { return img.next(r); });) add(runs, s);
  return runs;
}

// The runs of records at consecutive addresses become one; a gap, a fill
// run, an overlap and the wrap after 0xffffffff end a run. The bytes
// handed out are those of the walk without joins.
TEST(SpanJoiner, JoinsRecordsAtConsecutiveAddressesOnly) {
  struct Case {
    const char* what;
    std::vector<Rec> recs;
    bool fill;
    std::vector<std::pair<uint32_t, uint64_t>> runs;  // address, length
  };
  const std::vector<Case> cases = {
      {"adjacent in order", {{0x100, 4}, {0x104, 4}, {0x108, 2}}, false, {{0x100, 10}}},
      {"adjacent out of order", {{0x108, 2}, {0x100, 4}, {0x104, 4}}, false, {{0x100, 10}}},
      {"gap", {{0x100, 4}, {0x106, 4}}, false, {{0x100, 4}, {0x106, 4}}},
      {"gap filled", {{0x100, 4}, {0x106, 4}, {0x10a, 1}}, true, {{0x100, 4}, {0x104, 2}, {0x106, 5}}},
      {"overlap", {{0x100, 8}, {0x104, 8}, {0x10c, 4}}, false, {{0x100, 8}, {0x104, 12}}},
      {"same address twice", {{0x100, 4}, {0x100, 4}, {0x104, 4}}, false, {{0x100, 4}, {0x100, 8}}},
      {"to the top, then 0", {{0xfffffff8, 8}, {0, 4}}, false, {{0, 4}, {0xfffffff8, 8}}},
      {"across the top", {{0xfffffff8, 4}, {0xfffffffc, 8}, {4, 4}}, false, {{4, 4}, {0xfffffff8, 4}, {0xfffffffc, 8}}},
      {"across the top and on", {{0xfffffffc, 8}, {4, 4}}, false, {{4, 4}, {0xfffffffc, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Runs joined = joined_runs(c.recs, c.fill);
    std::vector<std::pair<uint32_t, uint64_t>> got;
    for (const auto& r : joined) got.emplace_back(std::get<0>(r), std::get<1>(r));
    EXPECT_EQ(got, c.runs);
    EXPECT_EQ(bytes_of(joined), bytes_of(plain_runs(c.recs, c.fill)));
  }
}

// Many records: runs of at most the buffer's size, the same bytes.
TEST(SpanJoiner, LongStretchesAreCutAtTheBufferSize) {
  std::vector<Rec> recs;
  for (uint32_t i = 0; i < 5000; ++i) recs.push_back({0x10000 + 32 * i, 32});
  recs.push_back({0x10000 + 32 * 5000 + 8, 32});
  const Runs joined = joined_runs(recs, false);
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(std::get<1>(joined[0]), Joiner::buffer_size);
  EXPECT_EQ(std::get<1>(joined[1]), Joiner::buffer_size);
  EXPECT_EQ(std::get<1>(joined[2]), 32 * 5000 - 2 * Joiner::buffer_size);
  EXPECT_EQ(std::get<0>(joined[3]), 0x10000u + 32 * 5000 + 8);
  EXPECT_EQ(bytes_of(joined), bytes_of(plain_runs(recs, false)));
}

// The walk may release a run's bytes when it is asked for the next: the
// joiner copies them first. A long run passes as it is, in the walk's own
// memory, and ends the joined run before it; one byte shorter, it is
// joined.
TEST(SpanJoiner, CopiesBytesBeforeTheWalkMovesOnAndPassesLongRuns) {
  const uint64_t d = Joiner::direct;
  std::vector<std::vector<uint8_t>> bytes = {std::vector<uint8_t>(10, 1), std::vector<uint8_t>(d - 1, 2),
                                             std::vector<uint8_t>(d, 3), std::vector<uint8_t>(4, 4)};
  const uint32_t at[] = {0x100, 0x10a, static_cast<uint32_t>(0x109 + d), static_cast<uint32_t>(0x109 + 2 * d)};
  std::vector<uint8_t> scratch;
  std::size_t i = 0;
  auto next = [&](Span& s) {
    std::fill(scratch.begin(), scratch.end(), 0xee);  // the last run's bytes are gone
    if (i == bytes.size()) return false;
    scratch = bytes[i];
    s = Span{at[i], scratch.data(), scratch.size()};
    ++i;
    return true;
  };
  Joiner joiner;
  Runs runs;
  std::vector<bool> passed;
  for (Span s; joiner.next(s, next);) {
    add(runs, s);
    passed.push_back(joiner.passed());
    if (joiner.passed()) {
      EXPECT_EQ(s.data, scratch.data());
    }
  }
  ASSERT_EQ(runs.size(), 3u);
  std::vector<uint8_t> first(10, 1);
  first.insert(first.end(), d - 1, 2);
  EXPECT_EQ(std::get<3>(runs[0]), first);
  EXPECT_EQ(std::get<3>(runs[1]), bytes[2]);
  EXPECT_EQ(std::get<3>(runs[2]), bytes[3]);
  EXPECT_EQ(passed, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace morvel
