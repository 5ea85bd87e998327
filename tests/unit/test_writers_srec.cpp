// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "writers/srec_writer.h"

namespace morvel {
namespace {

// A run of bytes at consecutive addresses.
struct ByteRun {
  // Address of bytes[0]; byte i belongs at address + i, modulo 2^32.
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// Values are cut to eight bits, so a count past 256 would start again at 0.
std::vector<uint8_t> counting(int n, int first = 0) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

// Single-byte calls, as the conversion pass makes them, then the end record.
std::string write(int datasize, const std::vector<ByteRun>& runs, uint32_t end) {
  Output out;
  SrecWriter w(out, datasize);
  // Nothing marks where one run ends and the next begins: the writer has to find the breaks from
  // the addresses alone.
  for (const ByteRun& r : runs)
    for (std::size_t i = 0; i < r.bytes.size(); ++i) w.srecSend(r.address + static_cast<uint32_t>(i), r.bytes[i]);
  // Also brings out the bytes still held for an unfinished record, so it has to come before the
  // text is read.
  w.do_erec(end);
  return out.str();
}

TEST(SrecWriter, WritesUpperCaseS3RecordsAndOneS7PerFile) {
  // In the first case the count 09 is 4 address bytes, 4 data bytes and 1 checksum byte. The
  // checksum is the complement of the low byte of the sum of count, address and data:
  // 09+80+12+34+56+78 = 19D hex, and the complement of 9D is 62.
  struct Case { const char* what; int datasize; std::vector<ByteRun> runs; uint32_t end; const char* expected; } cases[] = {
      {"four bytes", 32, {{0x80000000, {0x12, 0x34, 0x56, 0x78}}}, 0x80000003,
       "S309800000001234567862\nS7058000000377\n"},
      {"upper-case digits", 32, {{0xabcdef00, {0xab, 0xcd}}}, 0xabcdef01, "S307ABCDEF00ABCD19\nS705ABCDEF0192\n"},
      {"no bytes: S7 only", 32, {}, 0, "S70500000000FA\n"},
      {"address break starts a record", 32, {{0x100, {1, 2}}, {0x200, {3}}}, 0x200,
       "S307000001000102F4\nS3060000020003F4\nS70500000200F8\n"},
      {"one byte per record", 1, {{0x10, {0xaa, 0xbb}}}, 0x11,
       "S30600000010AA3F\nS30600000011BB2D\nS70500000011E9\n"},
      {"repeated address starts a record", 32, {{0xbfc10020, {0x00}}, {0xbfc10020, {0x00}}}, 0xbfc10020,
       "S306BFC100200059\nS306BFC100200059\nS705BFC100205A\n"},
      {"lower address starts a record", 32, {{0x101, {1}}, {0x100, {2}}}, 0x100,
       "S3060000010101F6\nS3060000010002F6\nS70500000100F9\n"},
      {"checksum of all-ones bytes", 2, {{0xffffffff, {0xff}}}, 0xffffffff, "S306FFFFFFFFFFFE\nS705FFFFFFFFFE\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.datasize, c.runs, c.end), c.expected) << c.what;
}

// Data bytes per record, record by record.
std::vector<int> record_sizes(const std::string& s) {
  std::vector<int> sizes;
  std::size_t start = 0;
  while (start < s.size()) {
    // Relies on every record, the last included, ending in a newline.
    const std::size_t nl = s.find('\n', start);
    // The count also covers four address bytes and the checksum, hence the 5: S309 gives 4. The S7
    // record is passed over.
    if (s.compare(start, 2, "S3") == 0) sizes.push_back(std::stoi(s.substr(start + 2, 2), nullptr, 16) - 5);
    start = nl + 1;
  }
  return sizes;
}

TEST(SrecWriter, RecordsHoldDatasizeBytesAndBreakAtGaps) {
  // A run that continues the one before shares its records: 0x1000 + 64 is 0x1040, so only the
  // size limit splits there. 0x1000 + 10 is 0x100a, so a run at 0x100b leaves one byte out and
  // starts a new record.
  struct Case { int datasize; std::vector<ByteRun> runs; std::vector<int> sizes; } cases[] = {
      {32, {{0x1000, counting(33)}}, {32, 1}},
      {32, {{0x1000, counting(32)}}, {32}},
      {32, {{0x1000, counting(31)}}, {31}},
      {32, {{0x1000, counting(64)}, {0x1040, counting(1)}}, {32, 32, 1}},
      {32, {{0x1000, counting(10)}, {0x100b, counting(10)}}, {10, 10}},
      {16, {{0x1000, counting(40)}}, {16, 16, 8}},
      {250, {{0x1000, counting(251)}}, {250, 1}},
      {1, {{0x1000, counting(3)}}, {1, 1, 1}},
      // Addresses wrap: 0xffffffff is followed by 0.
      {32, {{0xfffffffe, counting(4)}}, {4}},
  };
  // The end address 0 affects only the S7 record, which record_sizes ignores.
  for (const auto& c : cases) EXPECT_EQ(record_sizes(write(c.datasize, c.runs, 0)), c.sizes) << c.datasize;
}

TEST(SrecWriter, FullRecordIsWrittenWhenTheNextByteArrives) {
  Output out;
  SrecWriter w(out, 4);
  for (uint32_t a = 0; a < 4; ++a) w.srecSend(a, 0x11);
  EXPECT_EQ(out.str(), "");
  // The fifth byte pushes out the four held ones and is itself held, so 22 is missing from the
  // text below.
  w.srecSend(4, 0x22);
  EXPECT_EQ(out.str(), "S3090000000011111111B2\n");
}

TEST(SrecWriter, RecordOf250BytesHasCountFF) {
  const std::string s = write(250, {{0, std::vector<uint8_t>(250, 0)}}, 0);
  EXPECT_EQ(s.substr(0, 4), "S3FF");
  // "S3FF", eight address digits, 500 data digits and two checksum digits precede the newline.
  EXPECT_EQ(s.find('\n'), 4u + 8 + 500 + 2);
}

TEST(SrecWriter, RecordSizeOutsideOneTo250IsLimited) {
  struct Case { int datasize; std::vector<int> sizes; } cases[] = {
      {0, {1, 1, 1}}, {-5, {1, 1, 1}}, {251, {3}}, {1000, {3}},
  };
  for (const auto& c : cases) EXPECT_EQ(record_sizes(write(c.datasize, {{0, counting(3)}}, 0)), c.sizes) << c.datasize;
  // Three bytes fit in one record under many limits; 252 bytes show that the upper one is exactly
  // 250.
  EXPECT_EQ(record_sizes(write(1000, {{0, counting(252)}}, 0)), (std::vector<int>{250, 2}));
}

TEST(SrecWriter, BulkSendWritesWhatSingleBytesWrite) {
  // A fixed seed gives the same runs each time, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int datasize : {1, 2, 16, 32, 250}) {
    std::vector<ByteRun> runs;
    uint32_t a = 0xfffff000;  // crosses the top of the address space
    for (int i = 0; i < 200; ++i) {
      // Lengths run from 0 to 599, so a run can be empty or span several records.
      ByteRun r{a, std::vector<uint8_t>(rng() % 600)};
      for (auto& b : r.bytes) b = static_cast<uint8_t>(rng());
      // Next run either follows on directly (split of one run) or after a gap.
      a += static_cast<uint32_t>(r.bytes.size()) + (rng() % 3 == 0 ? 0 : rng() % 100);
      // Moving r empties its bytes, so the next address has to be computed first.
      runs.push_back(std::move(r));
    }
    Output out;
    SrecWriter w(out, datasize);
    for (const ByteRun& r : runs) w.srecSend(r.address, r.bytes.data(), r.bytes.size());
    w.do_erec(a);
    ASSERT_EQ(out.str(), write(datasize, runs, a)) << datasize;
  }
}

}  // namespace
}  // namespace morvel
