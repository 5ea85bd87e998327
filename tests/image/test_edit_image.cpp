// SPDX-License-Identifier: MIT
// The editable image of morvel/edit.h and the image files of
// morvel/image_files.h, against a model: a map of address to byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "morvel/edit.h"
#include "morvel/image_files.h"

namespace morvel {
namespace {

using Model = std::map<uint32_t, uint8_t>;

// Flattens the segments into the map, so that comparing two maps checks both which addresses are
// held and what they hold. It reads only through segments(), so it relies on expect_sound to catch
// overlapping segments, which a map would quietly merge.
Model model_of(const EditImage& image) {
  Model m;
  for (const Segment& s : image.segments())
    for (uint64_t i = 0; i < s.length; ++i) m[static_cast<uint32_t>(s.address + i)] = s.data[i];
  return m;
}

// The segments are ordered, never empty, never touching or overlapping.
void expect_sound(const EditImage& image) {
  // The end is kept in 64 bits because a segment may run up to the last address: 16 bytes at
  // 0xfffffff0 end at 0x100000000, which 32 bits would turn into 0.
  uint64_t end = 0;
  bool first = true;
  uint64_t total = 0;
  for (const Segment& s : image.segments()) {
    EXPECT_GT(s.length, 0u);
    // The first segment has nothing before it and may start at 0, which the strict comparison with
    // the initial end of 0 would fail. For the others the comparison is strict because neighbours
    // must have been joined: after a segment 0x100 to 0x103, another at 0x104 is an error.
    if (!first) {
      EXPECT_GT(s.address, end) << "segments touch or overlap at " << s.address;
    }
    end = uint64_t{s.address} + s.length;
    EXPECT_LE(end, uint64_t{1} << 32);
    total += s.length;
    first = false;
  }
  EXPECT_EQ(total, image.byte_count());
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A file's format by its first bytes: the first line, or, in text, the
// first line that starts like a record.
TEST(FileFormat, TheFirstLineThatStartsLikeARecordSays) {
  // Two heads need care in how they are spelled. The one with a zero byte gives its length, 9,
  // since a string built from the bare literal would stop at the zero. "\x7f" stands apart from
  // "ELF" because E is a hex digit and would be read as part of the escape.
  const struct {
    std::string head;
    FileFormat want;
  } cases[] = {
      {"", FileFormat::srec},
      {"\n  \r\n", FileFormat::srec},
      {"S00600004844521B\n", FileFormat::srec},
      {"\xEF\xBB\xBFS1130000\n", FileFormat::srec},
      {":10000000\n", FileFormat::ihex},
      {"  :00000001FF\r\n", FileFormat::ihex},
      {"# built by make\nS3090000\n", FileFormat::srec},
      {"; a comment\r\n:00000001FF\r\n", FileFormat::ihex},
      {"# two lines\n# of comment\n  S107\n", FileFormat::srec},
      {"hello world\n", FileFormat::binary},
      {"Sx not a record\nno record either\n", FileFormat::binary},
      {std::string("\x01\x02\nS3090000\n"), FileFormat::binary},
      {std::string("abc\0\nS309", 9), FileFormat::binary},
      {"\x7f" "ELF\nS3", FileFormat::binary},
  };
  for (const auto& c : cases) EXPECT_EQ(file_format_of(c.head), c.want) << c.head;
}

TEST(Checksum, CheckValuesOfTheNineDigits) {
  const std::string text = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  // The narrower sums are the low bits of 0x1dd, so sum8 is 0xdd. The twos form is what brings the
  // sum to zero, 0x100 - 0xdd = 0x23, and the ones form inverts the bits, 0xff - 0xdd = 0x22.
  struct Row {
    Checksum kind;
    uint32_t value;
  };
  // CRC check values as published; sums worked out: the digits add up to 0x1dd.
  const Row rows[] = {
      {Checksum::crc32, 0xcbf43926},        {Checksum::crc16_ccitt_false, 0x29b1},
      {Checksum::crc16_xmodem, 0x31c3},     {Checksum::crc16_modbus, 0x4b37},
      {Checksum::sum8, 0xdd},               {Checksum::sum16, 0x01dd},
      {Checksum::sum32, 0x1dd},             {Checksum::sum8_twos, 0x23},
      {Checksum::sum16_twos, 0xfe23},       {Checksum::sum32_twos, 0xfffffe23},
      {Checksum::sum8_ones, 0x22},          {Checksum::sum16_ones, 0xfe22},
      {Checksum::sum32_ones, 0xfffffe22},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(checksum(r.kind, p, 9), r.value) << checksum_name(r.kind);
    // The name must lead back to its kind, so two kinds sharing a name would fail here. An unknown
    // name gives a result that tests as false, as checked after the loop.
    EXPECT_EQ(checksum_by_name(checksum_name(r.kind)), r.kind);
    // In an image with a gap before it, the gap counted as the fill byte.
    EditImage image;
    image.add(0x100, p, 9);
    EXPECT_EQ(image.checksum(r.kind, AddressRange{0x100, 9}), r.value) << checksum_name(r.kind);
  }
  EXPECT_FALSE(checksum_by_name("crc99"));
}

TEST(Checksum, LongInputsAndGapsAgreeWithTheBytes) {
  // Eight bytes a step and the tail, and a gap counted as its fill byte.
  std::mt19937 rng(7);
  std::vector<uint8_t> data(1000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (Checksum kind : {Checksum::crc32, Checksum::crc16_modbus, Checksum::crc16_ccitt_false, Checksum::sum16}) {
    EditImage image;
    image.add(0, data.data(), 400);
    image.add(600, data.data() + 600, 400);
    // The reference is a plain array in which addresses 400 to 599, held by neither segment, carry
    // the fill byte.
    std::vector<uint8_t> filled = data;
    std::fill(filled.begin() + 400, filled.begin() + 600, uint8_t{0x5a});
    // Lengths 7, 8 and 9 stand around one step of eight: a tail alone, a step alone, a step and a
    // tail. They end inside the first segment; length 1000 is the one that crosses the gap.
    for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{1000}})
      EXPECT_EQ(image.checksum(kind, AddressRange{0, n}, 0x5a), checksum(kind, filled.data(), n));
    EXPECT_EQ(image.checksum(kind, AddressRange{0, 1000}, 0x5a), checksum(kind, filled.data(), 1000));
  }
}

TEST(Checksum, StoredInEitherByteOrder) {
  const std::string text = "123456789";
  EditImage image;
  image.add(0, reinterpret_cast<const uint8_t*>(text.data()), 9);
  // Both results are stored outside the nine bytes summed, so the first write does not change what
  // the second one computes. The CRC is 0xcbf43926, so little endian puts 0x26 at 0x10 and big
  // endian puts 0xcb at 0x20.
  image.write_checksum(Checksum::crc32, AddressRange{0, 9}, 0x10, Endian::little);
  image.write_checksum(Checksum::crc32, AddressRange{0, 9}, 0x20, Endian::big);
  uint8_t le[4], be[4];
  image.read(0x10, le, 4);
  image.read(0x20, be, 4);
  EXPECT_EQ(std::vector<uint8_t>(le, le + 4), (std::vector<uint8_t>{0x26, 0x39, 0xf4, 0xcb}));
  EXPECT_EQ(std::vector<uint8_t>(be, be + 4), (std::vector<uint8_t>{0xcb, 0xf4, 0x39, 0x26}));
  // Over bytes held, with the error rule: refused and reported.
  const AddResult r = image.write_checksum(Checksum::crc16_xmodem, AddressRange{0, 9}, 8, Endian::big, 0xff,
                                           Overlap::error);
  // A 16-bit checksum at 8 needs addresses 8 and 9. Address 8 holds the last digit and 9 is free,
  // so the overlap is one byte long, and the refusal leaves the digit in place.
  ASSERT_EQ(r.overlaps.size(), 1u);
  EXPECT_EQ(r.overlaps[0].start, 8u);
  EXPECT_EQ(r.overlaps[0].length, 1u);
  EXPECT_EQ(image.byte_at(8), '9');
}

TEST(EditImage, AddingUnderEachOverlapRuleAgreesWithTheModel) {
  std::mt19937 rng(45);
  for (Overlap rule : {Overlap::later_wins, Overlap::earlier_wins, Overlap::error}) {
    EditImage image;
    Model m;
    for (int step = 0; step < 400; ++step) {
      // Addresses below 2000 and lengths up to 60 over 400 steps make the additions collide often,
      // so joining, splitting and covering of segments all come up.
      const uint32_t a = rng() % 2000;
      const uint32_t n = 1 + rng() % 60;
      std::vector<uint8_t> d(n);
      for (auto& b : d) b = static_cast<uint8_t>(rng());
      // The overlaps to expect, worked out from the model before the image changes: runs of
      // addresses already held. If 10, 11 and 13 are held, an addition over 10 to 14 should report
      // 10 with length 2 and 13 with length 1.
      std::vector<AddressRange> want;
      for (uint32_t i = 0; i < n; ++i) {
        if (!m.count(a + i)) continue;
        if (!want.empty() && want.back().start + want.back().length == a + i) ++want.back().length;
        else want.push_back(AddressRange{a + i, 1});
      }
      const AddResult r = image.add(a, d.data(), n, rule);
      ASSERT_EQ(r.overlaps.size(), want.size());
      for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(r.overlaps[k].start, want[k].start);
        EXPECT_EQ(r.overlaps[k].length, want[k].length);
      }
      // Under the error rule one held byte refuses the whole addition, including its bytes that
      // would have landed on free addresses, so the model stays as it was.
      if (rule == Overlap::error && !want.empty()) continue;
      // For the error rule this point is reached only without overlaps, so the test for a free
      // address lets all the bytes through.
      for (uint32_t i = 0; i < n; ++i)
        if (rule == Overlap::later_wins || !m.count(a + i)) m[a + i] = d[i];
    }
    expect_sound(image);
    EXPECT_EQ(model_of(image), m);
  }
}

TEST(EditImage, RemoveCropFillAgreeWithTheModel) {
  std::mt19937 rng(46);
  EditImage image;
  Model m;
  for (int step = 0; step < 600; ++step) {
    const uint32_t a = rng() % 4000, n = 1 + rng() % 300;
    // Operation 4 crops, but only on steps divisible by 50. A crop throws away most of the image,
    // and more of them would leave the other operations little to work on.
    const int op = static_cast<int>(rng() % 5);
    if (op == 0) {
      std::vector<uint8_t> d(n, static_cast<uint8_t>(step));
      image.add(a, d.data(), n, Overlap::later_wins);
      for (uint32_t i = 0; i < n; ++i) m[a + i] = static_cast<uint8_t>(step);
    } else if (op == 1) {
      image.remove(AddressRange{a, n});
      for (uint32_t i = 0; i < n; ++i) m.erase(a + i);
    } else if (op == 2) {
      const uint8_t pattern[3] = {1, 2, static_cast<uint8_t>(step)};
      // The longest gap that may be filled, 0 to 49 bytes. With 0 nothing is filled, as a gap has
      // at least one byte.
      const uint64_t most = rng() % 50;
      // The model: gaps of the range, each with its length.
      std::vector<std::pair<uint32_t, uint32_t>> gaps;
      // Finds the gaps as pairs of offsets from a, the second one past the end. A gap is measured
      // only within the range: with 90 to 129 free and a range of 100 to 119, it counts as 20
      // bytes, not 40.
      for (uint32_t i = 0; i < n;) {
        if (m.count(a + i)) {
          ++i;
          continue;
        }
        uint32_t j = i;
        while (j < n && !m.count(a + j)) ++j;
        gaps.emplace_back(i, j);
        i = j;
      }
      image.fill(AddressRange{a, n}, pattern, 3, most);
      // The pattern runs from the start of the range, not from the start of each gap: a gap
      // beginning at offset 4 gets pattern[1] first, since 4 % 3 is 1.
      for (auto [i, j] : gaps)
        if (j - i <= most)
          for (uint32_t k = i; k < j; ++k) m[a + k] = pattern[k % 3];
    } else if (op == 3) {
      const uint8_t pattern[2] = {0xaa, static_cast<uint8_t>(step)};
      // Unlike fill, overwrite writes the whole range, both over held bytes and into gaps, so the
      // model is set without looking at what it had.
      image.overwrite(AddressRange{a, n}, pattern, 2);
      for (uint32_t i = 0; i < n; ++i) m[a + i] = pattern[i % 2];
    } else if (step % 50 == 0) {
      // The second range may lie below the first, overlap it or be empty (k is 0), and crop must
      // take them in such an order.
      const uint32_t b = rng() % 4000, k = rng() % 500;
      image.crop({AddressRange{a, n}, AddressRange{b, k}});
      Model kept;
      for (auto [addr, v] : m)
        if ((addr >= a && addr < a + n) || (addr >= b && addr < b + k)) kept[addr] = v;
      m = kept;
    }
    // Soundness is checked after every step, so a broken segment list shows up where it arises;
    // the bytes are compared once at the end.
    expect_sound(image);
  }
  EXPECT_EQ(model_of(image), m);
}

TEST(EditImage, OffsetWrapsModuloTheAddressSpace) {
  EditImage image;
  const std::vector<uint8_t> d = bytes_of("abcdefgh");
  image.add(0xfffffffc, d.data(), 8);  // wraps: 4 bytes at the top, 4 at 0
  // The eight bytes are consecutive modulo 2^32 but make two segments, since a segment may not run
  // past the top. The fifth byte, 'e', lands on 0xfffffffc + 4, which is 0.
  ASSERT_EQ(image.segment_count(), 2u);
  EXPECT_EQ(image.byte_at(0), 'e');
  EXPECT_EQ(image.byte_at(0xffffffff), 'd');
  // The entry point moves with the bytes: 0xfffffffc + 4 wraps to 0, where 'a' then stands.
  image.set_entry(0xfffffffc);
  image.offset(4);  // the two halves meet again, at 0
  expect_sound(image);
  ASSERT_EQ(image.segment_count(), 1u);
  EXPECT_EQ(image.lowest_address(), 0u);
  EXPECT_EQ(image.entry(), 0u);
  uint8_t back[8];
  EXPECT_EQ(image.read(0, back, 8), 8u);
  EXPECT_EQ(std::string(back, back + 8), "abcdefgh");
  // Adding 0xfffffffe is subtracting 2 modulo 2^32. So 'a' goes from 0 to 0xfffffffe, 'c' to 0 and
  // 'h' from 7 to 5.
  image.offset(0xfffffffe);  // down by two: wraps again
  expect_sound(image);
  EXPECT_EQ(image.byte_at(0xfffffffe), 'a');
  EXPECT_EQ(image.byte_at(5), 'h');
  EXPECT_EQ(image.byte_count(), 8u);
}

TEST(EditImage, CompareReportsEachKindOfDifference) {
  EditImage a, b;
  // The strings differ at index 2 and at indexes 5 and 6, so the neighbouring pair must come back
  // as one range of length 2.
  const std::vector<uint8_t> x = bytes_of("0123456789"), y = bytes_of("01x34yy789");
  a.add(0x100, x.data(), 10);
  b.add(0x100, y.data(), 10);
  a.add(0x200, x.data(), 4);
  b.add(0x300, x.data(), 2);
  a.add(0x400, x.data(), 4);
  b.add(0x402, x.data() + 2, 4);  // overlaps a's last two bytes, equal there, then runs on
  const ImageDiff d = compare(a, b);
  ASSERT_EQ(d.different.size(), 2u);
  EXPECT_EQ(d.different[0].start, 0x102u);
  EXPECT_EQ(d.different[1].start, 0x105u);
  EXPECT_EQ(d.different[1].length, 2u);
  // Of a's bytes at 0x400 to 0x403, b also holds the last two with equal values, so only 0x400 and
  // 0x401 belong to a alone, and b alone has what follows from 0x404.
  ASSERT_EQ(d.only_a.size(), 2u);
  EXPECT_EQ(d.only_a[0].start, 0x200u);
  EXPECT_EQ(d.only_a[1].start, 0x400u);
  EXPECT_EQ(d.only_a[1].length, 2u);
  ASSERT_EQ(d.only_b.size(), 2u);
  EXPECT_EQ(d.only_b[0].start, 0x300u);
  EXPECT_EQ(d.only_b[1].start, 0x404u);
  EXPECT_FALSE(d.equal());
  EXPECT_TRUE(compare(a, a).equal());
  EXPECT_TRUE(compare(EditImage(), EditImage()).equal());
}

TEST(EditImage, MergeKeepsTheRuleAndTakesEntryAndHeader) {
  EditImage a, b;
  const std::vector<uint8_t> x = bytes_of("aaaa"), y = bytes_of("bbbb");
  a.add(0, x.data(), 4);
  b.add(2, y.data(), 4);
  b.set_entry(2);
  b.set_header("boot");
  // Each merge gets its own copy of a, since merge changes the image it is called on. The images
  // share addresses 2 and 3.
  EditImage refused = a;
  // Called without a rule, merge refuses on overlap, and bytes 4 and 5 of b, which are free in a,
  // are not taken either.
  EXPECT_FALSE(refused.merge(b).ok());
  EXPECT_EQ(refused.byte_count(), 4u);
  EditImage later = a, earlier = a;
  later.merge(b, Overlap::later_wins);
  earlier.merge(b, Overlap::earlier_wins);
  EXPECT_EQ(later.byte_at(3), 'b');
  EXPECT_EQ(earlier.byte_at(3), 'a');
  EXPECT_EQ(earlier.byte_at(5), 'b');
  EXPECT_EQ(later.entry(), 2u);
  EXPECT_EQ(later.header(), "boot");
  const ImageInfo i = info(later);
  // Addresses 0 to 5 are held. The highest is the last address held, not the one after it.
  EXPECT_EQ(i.bytes, 6u);
  EXPECT_EQ(i.highest, 5u);
}

// Intel HEX records: a bad one is an error with its line, the rest is read.
TEST(ImageFiles, IntelHexErrorsNameTheirLines) {
  const std::string text =
      ":0400000102030405ED\n"   // 1: a type 01 with data: bad length
      ":10010000214601360121470136007EFE09D2190140\n"  // 2: good
      ":10011000XX4601360121470136007EFE09D2190140\n"  // 3: bad digit
      ":10012000214601360121470136007EFE09D2190121\n"  // 4: bad checksum
      ":0300300002337A1E\r\n"     // 5: good, CR LF
      ":03003000023301\n"         // 6: short: bad length
      ":020000060000F8\n"         // 7: type 06: bad type
      "not a record\n"            // 8: skipped
      ":0400000500000100F6\n"     // 9: start linear address 0x100
      ":00000001FF\n"             // 10: end
      ":0300400002337A0E\n";      // 11: after the end: not read
  const ReadResult r = read_image_text(text, "t.hex");
  EXPECT_EQ(r.format, FileFormat::ihex);
  struct Want {
    uint64_t line;
    RecordResult code;
  };
  const Want want[] = {{1, record_bad_length}, {3, record_bad_digit}, {4, record_bad_checksum},
                       {6, record_bad_length}, {7, record_bad_type}};
  ASSERT_EQ(r.errors.size(), std::size(want));
  for (std::size_t k = 0; k < r.errors.size(); ++k) {
    EXPECT_EQ(r.errors[k].line, want[k].line);
    EXPECT_EQ(r.errors[k].code, want[k].code) << "line " << r.errors[k].line;
    EXPECT_EQ(r.errors[k].file, "t.hex");
  }
  EXPECT_EQ(r.image.byte_count(), 16u + 3u);
  EXPECT_EQ(r.image.byte_at(0x30), 0x02);
  EXPECT_FALSE(r.image.byte_at(0x40));
  EXPECT_EQ(r.image.entry(), 0x100u);
  EXPECT_EQ(r.kinds, (std::vector<std::string>{"00", "01", "05"}));
}

// Written and read back: the same image, for every record form.
TEST(ImageFiles, RoundTripsThroughEveryForm) {
  std::mt19937 rng(47);
  EditImage image;
  // Some runs cross a limit of an address form: 0xfff0 + 40 passes 0x10000 and 0xfffe0 + 40 passes
  // 0x100000. The last run is cut to 16 bytes so that it ends exactly at 2^32 instead of wrapping
  // to 0.
  for (uint32_t base : {0x0u, 0xfff0u, 0x12345u, 0xfffe0u, 0x00ffff00u, 0xfffffff0u}) {
    std::vector<uint8_t> d(40);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    image.add(base, d.data(), base == 0xfffffff0u ? 16 : 40);
  }
  // No byte is held at 0x1234, and the entry must still survive cropping, writing and reading. It
  // fits in 16 bits, so even the smallest forms can carry it.
  image.set_entry(0x1234);
  image.set_header("morvel test");
  // Returns a cropped copy and leaves the image whole for the later rows. The length is top + 1 in
  // 64 bits, because 0xffffffff + 1 would be 0 in 32 bits and keep nothing.
  auto limit = [&](uint32_t top) {
    EditImage part = image;
    part.crop({AddressRange{0, uint64_t{top} + 1}});
    return part;
  };
  struct Row {
    const char* name;
    uint32_t top;  // the image cropped to this
    bool ihex;
    int kind;  // S-record type or Intel HEX address bits
  };
  const Row rows[] = {{"S1", 0xffff, false, 1},     {"S2", 0xffffff, false, 2}, {"S3", 0xffffffff, false, 3},
                      {"auto", 0xffffffff, false, 0}, {"I8HEX", 0xffff, true, 16}, {"I16HEX", 0xfffff, true, 20},
                      {"I32HEX", 0xffffffff, true, 32}};
  for (const Row& row : rows) {
    const EditImage part = limit(row.top);
    std::string text;
    WriteStatus s;
    if (row.ihex) {
      IhexWriteOptions o;
      o.address_bits = row.kind;
      s = write_ihex(part, OutputSink::memory(text), o);
    } else {
      SrecWriteOptions o;
      o.data_type = row.kind;
      s = write_srecords(part, OutputSink::memory(text), o);
    }
    ASSERT_EQ(s, WriteStatus::ok) << row.name;
    const ReadResult back = read_image_text(text, row.name);
    EXPECT_TRUE(back.errors.empty()) << row.name;
    EXPECT_TRUE(compare(back.image, part).equal()) << row.name;
    EXPECT_EQ(back.image.entry(), 0x1234u) << row.name;
    // Intel HEX has no header record, so the header is compared only for the S-record forms.
    if (!row.ihex) {
      EXPECT_EQ(back.image.header(), "morvel test") << row.name;
    }
  }
  // Too high for the form asked for.
  std::string text;
  // These writes use the uncropped image, whose bytes reach 0xffffffff, beyond both 16 and 20
  // address bits.
  SrecWriteOptions s1;
  s1.data_type = 1;
  EXPECT_EQ(write_srecords(image, OutputSink::memory(text), s1), WriteStatus::too_high);
  IhexWriteOptions i16;
  i16.address_bits = 20;
  EXPECT_EQ(write_ihex(image, OutputSink::memory(text), i16), WriteStatus::too_high);
}

// A file read a block at a time gives what its text gives, a bad record's
// line counted across the blocks.
TEST(ImageFiles, FilesReadInBlocksAsTheirText) {
  EditImage image;
  // Three MiB give more than 90000 lines in both formats: 196608 data records of 16 bytes in Intel
  // HEX, 98304 of 32 bytes in S-records.
  std::vector<uint8_t> d(3 << 20);
  std::mt19937 rng(48);
  for (auto& b : d) b = static_cast<uint8_t>(rng());
  image.add(0x10000, d.data(), d.size());
  for (bool ihex : {true, false}) {
    std::string text;
    if (ihex) write_ihex(image, OutputSink::memory(text));
    else write_srecords(image, OutputSink::memory(text));
    // Spoil the checksum of the record on line 90000.
    std::size_t at = 0;
    for (int line = 1; line < 90000; ++line) at = text.find('\n', at) + 1;
    const std::size_t end = text.find('\n', at);
    // Changes the last checksum digit to another valid digit, so the error is a bad checksum and
    // not a bad digit. This relies on the lines ending in a bare newline, with the digit right
    // before it.
    text[end - 1] = text[end - 1] == '0' ? '1' : '0';
    const std::string path = testing::TempDir() + (ihex ? "blocks.hex" : "blocks.srec");
    {
      // Binary mode keeps the newlines as they are, so the file holds exactly the text that is
      // read from memory.
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
      std::fclose(f);
    }
    const ReadResult file = read_image_file(path);
    const ReadResult mem = read_image_text(text, path);
    std::remove(path.c_str());
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].line, 90000u);
    EXPECT_EQ(file.errors[0].code, record_bad_checksum);
    EXPECT_EQ(mem.errors[0].line, 90000u);
    EXPECT_TRUE(compare(file.image, mem.image).equal());
    // Exactly the one spoiled record is lost, 16 data bytes in Intel HEX and 32 in S-records.
    EXPECT_EQ(file.image.byte_count(), d.size() - (ihex ? 16 : 32));
  }
}

TEST(ImageFiles, BinaryWithFillAndStart) {
  EditImage image;
  const std::vector<uint8_t> d = bytes_of("ab");
  image.add(0x10, d.data(), 2);
  image.add(0x14, d.data(), 2);
  std::string out;
  BinaryWriteOptions o;
  o.fill = 0xee;
  EXPECT_EQ(write_binary(image, OutputSink::memory(out), o), WriteStatus::ok);
  // Without a start or length the output runs from the lowest address held, 0x10, to the highest,
  // 0x15, with the gap at 0x12 and 0x13 filled. The literal is split because "ab" would otherwise
  // continue the hex escape.
  EXPECT_EQ(out, std::string("ab\xee\xee" "ab"));
  out.clear();
  // The window 0x11 to 0x17 begins inside the first segment and ends two bytes past the last one,
  // and those two are filled as well.
  o.start = 0x11;
  o.length = 7;
  write_binary(image, OutputSink::memory(out), o);
  EXPECT_EQ(out, std::string("b\xee\xee" "ab\xee\xee"));
  // Read as binary at an address.
  ReadOptions r;
  r.format = FileFormat::binary;
  r.binary_address = 0x8000;
  const ReadResult back = read_image_text("xyz", "b", r);
  EXPECT_EQ(back.image.byte_at(0x8002), 'z');
}

TEST(ImageFiles, SrecordErrorsAndHeaderAndOverlaps) {
  const std::string text =
      "S00F000068656C6C6F202020202000003C\n"
      "S1130000285F245F2212226A000424290008237C2A\n"
      "S1130000285F245F2212226A000424290008237C2B\n"  // bad checksum
      "S10500007788FB\n"                              // over the first bytes
      "S9030000FC\n";
  const ReadResult r = read_image_text(text, "x.srec", ReadOptions{FileFormat::automatic, 0, Overlap::later_wins, true});
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].line, 3u);
  EXPECT_EQ(r.errors[0].code, record_bad_checksum);
  // The length is given because the header ends in two zero bytes, which belong to it and must not
  // be cut off.
  EXPECT_EQ(r.image.header(), std::string("hello     \0\0", 12));
  EXPECT_EQ(r.image.byte_at(0), 0x77);
  ASSERT_EQ(r.overlaps.size(), 1u);
  EXPECT_EQ(r.overlaps[0].length, 2u);
  EXPECT_EQ(r.kinds, (std::vector<std::string>{"S0", "S1", "S9"}));
  // An S9 record with address 0 gives an entry of 0, which differs from having no entry.
  EXPECT_EQ(r.image.entry(), 0u);
}

TEST(ImageFiles, FromALoadedImage) {
  const std::string text =
      "S1130000285F245F2212226A000424290008237C2A\n"
      "S10500007788FB\n";
  const LoadResult loaded = load_srecords_from_text(text, "x");
  const EditImage image = EditImage::from_image(loaded.image);
  // The second record rewrites two of the 16 bytes, and bytes loaded twice count once, so the
  // count is not 18.
  EXPECT_EQ(image.byte_count(), 16u);
  EXPECT_EQ(image.byte_at(0), 0x77);  // the record read last
  EXPECT_EQ(image.byte_at(2), 0x24);
}

}  // namespace
}  // namespace morvel
