// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/image.h"

namespace morvel {
namespace {

struct Rec {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// The byte stream of an image as "address:byte" pairs.
std::string stream(const std::vector<Rec>& recs, bool fill, uint32_t offset = 0) {
  MemoryImage img;
  for (const auto& r : recs) img.addDataRec(r.address, r.bytes.data(), static_cast<int>(r.bytes.size()));
  img.start(fill);
  std::string s;
  uint32_t a = 0;
  for (int b; (b = img.getbyte(a, offset)) >= 0;) {
    char buf[24];
    snprintf(buf, sizeof buf, "%x:%02x ", a, b);
    s += buf;
  }
  EXPECT_TRUE(img.empty());
  return s;
}

TEST(MemoryImage, HandsOutBytesInAddressOrder) {
  struct Case {
    std::vector<Rec> recs;
    bool fill;
    uint32_t offset;
    std::string expected;
  } cases[] = {
      {{{0x200, {2}}, {0x100, {1}}}, false, 0, "100:01 200:02 "},
      // Equal addresses: records in read order, addresses going back.
      {{{0x100, {1, 2}}, {0x100, {3}}}, false, 0, "100:01 101:02 100:03 "},
      // Overlap: neither merged nor trimmed, and no fill.
      {{{0x100, {1, 2, 3}}, {0x101, {9}}}, true, 0, "100:01 101:02 102:03 101:09 "},
      {{{0x100, {1, 2}}, {0x104, {5}}}, false, 0, "100:01 101:02 104:05 "},
      {{{0x104, {5}}, {0x100, {1, 2}}}, true, 0, "100:01 101:02 102:00 103:00 104:05 "},
      // No fill before the first record.
      {{{0x100, {1}}}, true, 0, "100:01 "},
      // The offset moves only the reported addresses.
      {{{0x102, {2}}, {0x100, {1}}}, true, 0x1000, "1100:01 1101:00 1102:02 "},
      {{{0x100, {1}}}, false, 0xffffff00u, "0:01 "},
      // Past the top of the address space the addresses wrap and nothing is filled.
      {{{0xfffffffe, {1, 2, 3}}, {0xffffffffu, {9}}}, true, 0, "fffffffe:01 ffffffff:02 0:03 ffffffff:09 "},
      {{{0xfffffffe, {1}}, {0xffffffffu, {2}}}, true, 0, "fffffffe:01 ffffffff:02 "},
      // A record without bytes leaves no trace.
      {{{0x100, {1}}, {0x102, {}}, {0x104, {2}}}, false, 0, "100:01 104:02 "},
      {{}, true, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stream(c.recs, c.fill, c.offset), c.expected) << c.expected;
}

TEST(MemoryImage, EndOfStreamKeepsTheLastAddressAndEmptiesTheImage) {
  MemoryImage img;
  const uint8_t b[] = {7, 8};
  img.addDataRec(0x40, b, 2);
  img.start(false);
  uint32_t a = 0;
  EXPECT_EQ(img.getbyte(a, 0), 7);
  EXPECT_EQ(img.getbyte(a, 0), 8);
  EXPECT_EQ(img.getbyte(a, 0), -1);
  EXPECT_EQ(a, 0x41u);
  EXPECT_TRUE(img.empty());
  // The image serves the next file afresh.
  img.addDataRec(0x10, b, 1);
  img.start(false);
  EXPECT_EQ(img.getbyte(a, 0), 7);
  EXPECT_EQ(a, 0x10u);
}

TEST(MemoryImage, LargeGapsAreFilledInBoundedRuns) {
  MemoryImage img;
  const uint8_t b[] = {1};
  img.addDataRec(0, b, 1);
  img.addDataRec(0xC0000000u, b, 1);
  img.start(true);
  MemoryImage::Span s;
  uint64_t filled = 0;
  int runs = 0;
  while (img.next(s, 1 << 20)) {
    if (s.data == nullptr) {
      EXPECT_LE(s.length, 1u << 20);
      filled += s.length;
    }
    ++runs;
  }
  EXPECT_EQ(filled, 0xC0000000u - 1);
  EXPECT_GT(runs, 3000);
}

TEST(MemoryImage, ShuffledRecordsGiveTheSameStreamAsSortedOnes) {
  std::vector<Rec> sorted;
  for (uint32_t i = 0; i < 5000; ++i)
    sorted.push_back({0x1000 + 4 * i, {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 0x5a}});
  std::vector<Rec> shuffled = sorted;
  for (std::size_t i = shuffled.size() - 1; i > 0; --i) std::swap(shuffled[i], shuffled[(i * 7919) % i]);
  EXPECT_EQ(stream(shuffled, true), stream(sorted, true));
}

// More records than fit the sort's scratch buffer in one 64 KiB piece of the
// address space, many at equal addresses: address order, read order among
// equals.
TEST(MemoryImage, CrowdedRecordsKeepReadOrderAmongEqualAddresses) {
  for (uint32_t distinct : {3u, 300u, 40000u}) {
    std::vector<Rec> recs;
    for (uint32_t i = 0; i < 100000; ++i)
      recs.push_back({0x20000 + (i * 7919u) % distinct, {uint8_t(i), uint8_t(i >> 8)}});
    std::vector<Rec> sorted = recs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Rec& a, const Rec& b) { return a.address < b.address; });
    EXPECT_EQ(stream(recs, false), stream(sorted, false)) << distinct << " addresses";
  }
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// A log of records as the decoder's workers write it, its notes kept.
RecordLog log_of(const std::vector<Rec>& recs) {
  std::size_t size = 0;
  for (const Rec& r : recs) size += record_log_header + r.bytes.size();
  RecordLog log;
  log.bytes.reset(static_cast<uint8_t*>(std::malloc(size)));
  log.capacity = size;
  for (const Rec& r : recs) {
    const auto n = static_cast<uint16_t>(r.bytes.size());
    uint8_t* at = log.bytes.get() + log.size;
    std::memcpy(at, &r.address, 4);
    std::memcpy(at + 4, &n, 2);
    std::memcpy(at + record_log_header, r.bytes.data(), n);
    log.size += record_log_header + n;
    log.note(r.address, n);
  }
  return log;
}

// Logs taken whole (in order after the records before) or record by record
// (out of order, within or between logs, after records added one by one)
// give the stream of the same records added one by one.
TEST(MemoryImage, KeptLogsGiveTheStreamOfTheirRecords) {
  const std::vector<Rec> a = {{0x100, {1, 2, 3, 4}}, {0x104, {5, 6}}, {0x104, {7}}};
  const std::vector<Rec> b = {{0x200, {8, 9}}, {0x300, {10}}};
  const std::vector<Rec> low = {{0x80, {11, 12}}, {0x90, {13}}};
  const std::vector<Rec> down = {{0x400, {14, 15}}, {0x3ff, {16}}};
  const std::vector<Rec> top = {{0xfffffffe, {17, 18, 19}}, {0xffffffff, {20}}};
  const std::vector<std::vector<std::vector<Rec>>> cases = {
      {a, b}, {b, a}, {a, low, b}, {a, down, b}, {down, a}, {a, top}, {top, a}, {a, b, top, low},
  };
  for (const auto& logs : cases) {
    bool has_top = false;
    for (const auto& l : logs) has_top = has_top || l.front().address == top.front().address;
    for (const bool fill : {false, true}) {
      if (fill && has_top) continue;  // not 4 GiB of filled stream
      for (const bool first_by_hand : {false, true}) {
        MemoryImage img;
        std::vector<Rec> all;
        if (first_by_hand) {
          for (const Rec& r : b) img.addDataRec(r.address, r.bytes.data(), static_cast<int>(r.bytes.size()));
          all = b;
        }
        for (const auto& l : logs) {
          img.add_log(log_of(l));
          all.insert(all.end(), l.begin(), l.end());
        }
        img.start(fill);
        std::string s;
        uint32_t address = 0;
        for (int byte; (byte = img.getbyte(address, 0)) >= 0;) {
          char buf[24];
          snprintf(buf, sizeof buf, "%x:%02x ", address, byte);
          s += buf;
        }
        EXPECT_EQ(s, stream(all, fill)) << logs.size() << " logs, fill " << fill << ", by hand " << first_by_hand;
      }
    }
  }
}

}  // namespace
}  // namespace morvel
