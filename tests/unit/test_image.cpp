// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/image.h"
#include "input/span_join.h"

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
  log.chunk = SharedChunk::make_small(SharedChunk::head + size);
  log.records = log.chunk.get();
  log.capacity = size;
  for (const Rec& r : recs) {
    const auto n = static_cast<uint16_t>(r.bytes.size());
    uint8_t* at = log.records + log.size;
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

namespace morvel {
namespace {

// The runs of a walk joined as the pass joins them, with the image's fast
// joining (`follow`) or without it, as "address/length:bytes" items.
std::string joined_walk(MemoryImage& img, bool fill, unsigned threads, bool follow) {
  img.start(fill, threads);
  SpanJoiner<MemoryImage::Span> joiner;
  MemoryImage::Span run;
  auto next = [&](MemoryImage::Span& r) { return img.next(r); };
  std::string s;
  for (;;) {
    const bool more = follow ? joiner.next(run, next,
                                           [&](uint8_t* to, uint64_t room, uint64_t end, uint64_t below) {
                                             return img.follow(to, room, end, below);
                                           })
                             : joiner.next(run, next);
    if (!more) break;
    s += std::to_string(run.address) + '/' + std::to_string(run.length) + ':';
    if (run.data != nullptr) s.append(reinterpret_cast<const char*>(run.data), static_cast<std::size_t>(run.length));
  }
  EXPECT_TRUE(img.empty());
  return s;
}

// Records in every order the sort and the joining meet: ascending runs at
// consecutive addresses (joined), gaps, overlaps, equal addresses read far
// apart (in blocks that different threads count), records of no bytes, and
// a record that runs past 0xffffffff, in enough records that the sort is
// spread over threads. Every way gives the stream of one thread without the
// fast joining.
TEST(MemoryImage, SortOnThreadsAndFastJoiningGiveTheWalkOfOneThread) {
  std::vector<Rec> recs;
  uint32_t seed = 12345;
  auto random = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (uint32_t k = 0; k < 300000; ++k) {
    const uint32_t r = random();
    Rec rec;
    switch (r % 8) {
      case 0: rec.address = (random() % 200000) * 32; break;  // anywhere, often on another record
      case 1: rec.address = (random() % 200000) * 32 + 5; break;  // overlapping
      case 2: rec.address = 0x7fff0000 + (random() % 4096) * 16; break;
      default: rec.address = recs.empty() ? 0 : recs.back().address + static_cast<uint32_t>(recs.back().bytes.size());
    }
    rec.bytes.resize(r % 61 == 0 ? 0 : 1 + r % 40);
    for (std::size_t i = 0; i < rec.bytes.size(); ++i) rec.bytes[i] = static_cast<uint8_t>(k + i);
    recs.push_back(std::move(rec));
  }
  recs.push_back({0xfffffff0, std::vector<uint8_t>(32, 0xee)});
  recs.push_back({0x10, {1, 2, 3}});
  auto image_of = [&](MemoryImage& img, bool logs) {
    if (!logs) {
      for (const Rec& r : recs) img.addDataRec(r.address, r.bytes.data(), static_cast<int>(r.bytes.size()));
      return;
    }
    for (std::size_t at = 0; at < recs.size(); at += 5000) {
      std::vector<Rec> part(recs.begin() + static_cast<std::ptrdiff_t>(at),
                            recs.begin() + static_cast<std::ptrdiff_t>(std::min(recs.size(), at + 5000)));
      part.erase(std::remove_if(part.begin(), part.end(), [](const Rec& r) { return r.bytes.empty(); }), part.end());
      img.add_log(log_of(part));
    }
  };
  // The ascending records alone, and all of them (out of order).
  std::vector<Rec> ascending;
  for (const Rec& r : recs)
    if (ascending.empty() || r.address >= ascending.back().address) ascending.push_back(r);
  for (const bool all : {false, true}) {
    if (!all) std::swap(recs, ascending);
    MemoryImage first;
    image_of(first, false);
    const std::string want = joined_walk(first, false, 1, false);
    for (const bool logs : {false, true}) {
      for (const unsigned threads : {1u, 3u, 8u}) {
        for (const bool follow : {false, true}) {
          MemoryImage img;
          image_of(img, logs);
          EXPECT_EQ(joined_walk(img, false, threads, follow), want)
              << "all " << all << " logs " << logs << " threads " << threads << " follow " << follow;
        }
      }
    }
    if (!all) std::swap(recs, ascending);
  }
}

// An image walked on threads gives its blocks back on a thread of its own
// while the walk goes on, and is empty after: filled again, with blocks
// released in order (ascending) or all at the end (shuffled), it gives the
// same walk as an image of one thread each time.
TEST(MemoryImage, AnImageWalkedOnThreadsIsFilledAndWalkedAgain) {
  auto fill = [](MemoryImage& img, uint32_t round) {
    uint32_t seed = 777 + round;
    for (uint32_t k = 0; k < 150000; ++k) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t address = round == 1 ? (seed >> 8) % 100000 * 40 : k * 40;
      std::vector<uint8_t> bytes(40, static_cast<uint8_t>(k + round));
      img.addDataRec(address, bytes.data(), static_cast<int>(bytes.size()));
    }
  };
  MemoryImage threaded;
  for (uint32_t round = 0; round < 3; ++round) {
    MemoryImage one;
    fill(one, round);
    fill(threaded, round);
    EXPECT_EQ(joined_walk(threaded, round == 2, 8, true), joined_walk(one, round == 2, 1, true)) << "round " << round;
  }
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// A share of the owner of a run keeps its bytes where they are after the
// walk has moved on and let go of its block (the fault overwrites a chunk as
// its last share goes); a joined run, in the joiner's buffer, has none.
TEST(MemoryImage, AShareOfARunsOwnerKeepsItsBytesAfterTheWalkMovedOn) {
  for (const unsigned threads : {1u, 3u}) {
    MemoryImage img;
    std::vector<uint8_t> rec(250);
    // About 3 MiB in records that follow on: blocks of the heap, then of
    // huge pages.
    for (uint32_t k = 0; k < 12000; ++k) {
      for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(k + i);
      img.addDataRec(0x10000 + k * 250, rec.data(), static_cast<int>(rec.size()));
    }
    img.start(false, threads);
    overwrite_released_blocks = true;
    MemoryImage::Span span;
    ASSERT_TRUE(img.next(span));
    ASSERT_NE(span.owner, nullptr);
    const SharedChunk kept = *span.owner;
    const std::vector<uint8_t> want(span.data, span.data + span.length);
    const uint8_t* const data = span.data;
    uint64_t bytes = span.length;
    while (img.next(span)) bytes += span.length;
    EXPECT_EQ(bytes, uint64_t{12000} * 250);
    EXPECT_TRUE(img.empty());
    EXPECT_EQ(kept.use_count(), 1u) << threads;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), data)) << threads;
    overwrite_released_blocks = false;

    // Joined runs are copies.
    for (uint32_t k = 0; k < 4; ++k) img.addDataRec(0x100 + k * 16, rec.data(), 16);
    img.start(false, threads);
    SpanJoiner<MemoryImage::Span> joiner;
    ASSERT_TRUE(joiner.next(span, [&](MemoryImage::Span& r) { return img.next(r); }));
    EXPECT_EQ(span.length, 64u);
    EXPECT_EQ(span.owner, nullptr);
    img.clear();
  }
}

}  // namespace
}  // namespace morvel
