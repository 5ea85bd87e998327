// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers/run_tool.h"
#include "helpers/srec_make.h"
#include "input/srec_decoder.h"
#include "platform/system.h"

namespace morvel {
namespace {

// Records everything a decoded line or file produced, as text: D data,
// E a data record's error, P an entry point, Y a symbol, X a symbol
// record's error (entry records fail silently).
struct Recorder : DecodeSink {
  std::string log;
  void data(uint32_t address, const uint8_t* bytes, int length) override {
    char buf[16];
    snprintf(buf, sizeof buf, "D%08x:", address);
    log += buf;
    for (int i = 0; i < length; ++i) {
      snprintf(buf, sizeof buf, "%02x", bytes[i]);
      log += buf;
    }
    log += ';';
  }
  void error(long code) override {
    log += 'E';
    log += std::to_string(code);
    log += ';';
  }
  void entry(uint32_t address) override {
    char buf[16];
    snprintf(buf, sizeof buf, "P%08x;", address);
    log += buf;
  }
  void symbol(uint32_t value, std::string_view name) override {
    char buf[16];
    snprintf(buf, sizeof buf, "Y%08x=", value);
    log += buf;
    log += name;
    log += ';';
  }
  void symbol_error(long code) override {
    log += 'X';
    log += std::to_string(code);
    log += ';';
  }
};

std::string decode(const std::string& line) {
  Recorder r;
  decode_line(line, r);
  return r.log;
}

TEST(Decoder, DecodesEachRecordTypeOrReportsItsError) {
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"S107100012345678D4", "D00001000:12345678;"},
      {"s107100012345678D4", ""},  // only an upper-case S starts a record
      {"S107100012345678d4", "D00001000:12345678;"},
      {"S309800000001234567862", "D80000000:12345678;"},
      {"S206012345AABB2B", "D00012345:aabb;"},
      {"S107100012345678D5", "E-4;"},    // checksum
      {"S107100012345678D4 ", "E-2;"},   // length disagrees with the count
      {"S107100012345678D", "E-2;"},
      {"S1G7100012345678D4", "E-1;"},    // count is no hex number
      {"S10710001234567XD4", "E-1;"},
      {"S1030000FC", ""},                // no data bytes: nothing added, no error
      {"S1020000", "E-1;"},              // too short a count leaves no room for the checksum
      {"S9030000FC", "P00000000;"},
      {"S7058000020078", "P80000200;"},
      {testing::srec(8, 0x123456), "P00123456;"},
      {"S7058000020079", ""},            // entry checksum mismatch is silent
      {"S705800002007", ""},
      {"S40E80000010main,00", "Y80000010=main;"},
      {"S41400000100a,00000200b,00", "Y00000100=a;Y00000200=b;"},
      {"S40A00000100,00", "Y00000100=;"},  // an empty name
      {"S40E80000010main", "X2;"},                      // no comma: nothing defined
      {"S41400000100a,0000020", "Y00000100=a;X2;"},     // entries before the fault stay
      {"S40E80000010main,", "Y80000010=main;X4;"},      // closing field missing: entries stay
      {"S4zz80000010main,00", "X1;"},                   // the count is no pair of digits
      {"S40300008001hP_,00", "Y00008001=hP_;"},  // count short of the contents: the first entry stays
      // Count 12 leaves 3 after the first entry (the commas are not counted),
      // so the second is read too, and the closing field after it is no pair
      // of digits.
      {"S40C10000028f,0FFFFFF0vE9,zz", "Y10000028=f;Y0ffffff0=vE9;X4;"},
      {"S00600004844521B", ""},
      {"S5030001FB", ""},
      {"", ""},
      {"S", ""},
      {"hello", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.line), c.expected) << c.line;
}

TEST(Decoder, LongRecordsAreDecodedWhole) {
  std::vector<uint8_t> data(250);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  std::string line = testing::srec(3, 0x1000, data);
  ASSERT_EQ(line.substr(0, 4), "S3FF");
  Recorder r;
  decode_line(line, r);
  EXPECT_EQ(r.log.substr(0, 12), "D00001000:00");
  EXPECT_EQ(r.log.size(), 10 + 500 + 1);
  // 43 data bytes in S3 (100 characters) decode too.
  EXPECT_EQ(decode(testing::srec(3, 0, std::vector<uint8_t>(43, 0xab))).size(), 10 + 86 + 1);
}

// A bad digit anywhere in the data of a long record, where the bytes are
// decoded many at a time, fails the record as it does in a short one: every
// position of the first two groups of eight bytes and of the tail after
// them, in both digits of a byte, for each record type, with characters just
// outside each range of digits and bytes with the top bit set.
TEST(Decoder, BadDigitInAnyDataPositionFailsTheRecord) {
  const char bad[] = {'/', ':', '@', 'G', '`', 'g', ' ', 'x', '\x80', '\xb0', '\xc1', '\xff'};
  struct Case {
    int type;
    std::size_t data_bytes;
  } cases[] = {{1, 16}, {1, 19}, {2, 24}, {2, 33}, {3, 16}, {3, 40}, {3, 250}};
  for (const auto& c : cases) {
    std::vector<uint8_t> data(c.data_bytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x9f + 37 * i);
    const std::string good = testing::srec(c.type, 0x123456, data);
    ASSERT_EQ(decode(good).substr(0, 1), "D");
    const std::size_t first = 4 + 2 * static_cast<std::size_t>(c.type + 1);  // the first data digit
    for (std::size_t pos = first; pos < first + 2 * c.data_bytes; ++pos) {
      for (char b : bad) {
        std::string line = good;
        line[pos] = b;
        ASSERT_EQ(decode(line), "E-1;") << "S" << c.type << " digit " << pos - first << " char "
                                        << static_cast<int>(static_cast<unsigned char>(b));
      }
    }
  }
}

TEST(Decoder, GethexReadsExactlyNDigits) {
  uint32_t v = 7;
  EXPECT_EQ(gethex(v, "1aF", 0, 3), 1);
  EXPECT_EQ(v, 0x1afu);
  EXPECT_EQ(gethex(v, "12", 0, 3), 0);  // text ends
  EXPECT_EQ(gethex(v, "1g", 0, 2), 0);
  EXPECT_EQ(v, 0x1afu);  // untouched on failure
  EXPECT_EQ(gethex(v, "xx89abcdef", 2, 8), 1);
  EXPECT_EQ(v, 0x89abcdefu);
}

// Decodes a whole file given as text, through a pipe-free temporary file.
std::string decode_file(const std::string& text) {
  int fd = testing::memory_file(text);
  Recorder r;
  EXPECT_TRUE(read_file(fd, r));
  platform::close(fd);
  return r.log;
}

TEST(Decoder, FileLinesEndInLineFeedOrCarriageReturnLineFeed) {
  const std::string lf = "S107100012345678D4\nS9030000FC\n";
  const std::string crlf = "S107100012345678D4\r\nS9030000FC\r\n";
  EXPECT_EQ(decode_file(lf), "D00001000:12345678;P00000000;");
  EXPECT_EQ(decode_file(crlf), decode_file(lf));
  // The last line needs no line end; empty lines and other text are skipped.
  EXPECT_EQ(decode_file("\n\nnot a record\nS107100012345678D4"), "D00001000:12345678;");
}

// A record of count FF (514 characters) is decoded wherever its line falls
// in the file: as the last line without a line end, and across the end of
// a read block at any point of the line or of its line end.
TEST(Decoder, FullLengthRecordsAreDecodedWhereverTheirLinesFall) {
  std::vector<uint8_t> data(250);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const std::string line = testing::srec(3, 0x1000, data);
  ASSERT_EQ(line.size(), 514u);
  const std::string record = decode(line);
  ASSERT_EQ(record.size(), 10 + 500 + 1);
  const std::string next = "S107100012345678D4";
  const std::string after = "D00001000:12345678;";

  EXPECT_EQ(decode_file(line), record);
  EXPECT_EQ(decode_file(next + "\n" + line), after + record);
  EXPECT_EQ(decode_file(line + "\r"), record);
  Recorder text;
  decode_text(next + "\n" + line, text);
  EXPECT_EQ(text.log, after + record);

  // The block ends `k` characters after the line starts: inside the line,
  // just after it, between its carriage return and line feed.
  for (const char* end : {"\n", "\r\n"}) {
    for (std::size_t k : {1, 2, 3, 256, 511, 512, 513, 514, 515}) {
      const std::string pad(read_block_size - k - 1, 'x');
      EXPECT_EQ(decode_file(pad + "\n" + line + end + next + "\n"), record + after)
          << "block ends " << k << " characters into the line" << (end[0] == '\r' ? ", CR LF" : "");
    }
  }
}

// A data record is taken where its count says its line ends only when the
// line does end there: whatever the count, the text decodes as its lines
// decode one by one.
TEST(Decoder, DataRecordsWhoseCountMissesTheLineEndDecodeAsTheirLines) {
  const std::string good = "S107100012345678D4";
  const std::vector<std::string> lines = {
      "S10A100012345678D4",            // count too large: the line ends first
      "S105100012345678D4",            // too small: the line goes on
      "S107100012\n45678D4",          // a line end inside, where the count puts none
      "S1071000123456\n78D4",         // and where the count puts one too
      "S107100012345678D5",            // checksum
      "S107100012345G78D4",            // a letter that is no digit
      "S107100012345678D4\r",         // CR without LF after it: part of the line
      "S107100012345678D4\r\r",       // two CRs
      "S1071000123456 8D4",            // a space
      std::string("S107100012345678D4\0", 19),  // NUL after the checksum
      "S2080010001234567881",          // S2 and S3 too
      "S30900001000123456787F",
      "S30300FC",                      // no address at all
      "S1FF",                          // the count alone
  };
  for (const std::string& line : lines) {
    for (const char* end : {"\n", "\r\n"}) {
      const std::string text = good + end + line + end + good + end;
      std::string want;
      for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        std::string one = text.substr(at, nl - at);
        if (!one.empty() && one.back() == '\r') one.pop_back();
        want += decode(one);
        at = nl + 1;
      }
      Recorder r;
      decode_text(text, r);
      EXPECT_EQ(r.log, want) << ::testing::PrintToString(line) << (end[0] == '\r' ? ", CR LF" : "");
      EXPECT_EQ(decode_file(text), want) << ::testing::PrintToString(line);
    }
  }
}

TEST(Decoder, HugeLinesAreSkippedOrRejectedWithoutBeingHeld) {
  std::string junk(3u << 20, 'x');                // longer than one read
  std::string bad_record = "S1" + std::string(3u << 20, '0');
  std::string bad_count = "S1zz" + std::string(3u << 20, '0');
  std::string text = junk + "\n" + bad_record + "\r\n" + bad_count + "\nS107100012345678D4\n";
  EXPECT_EQ(decode_file(text), "E-2;E-1;D00001000:12345678;");
}

// A file that another process truncates while it is read: the sink cuts the
// file to its first 100 bytes when the first record arrives. The reading
// ends where the file now ends; what was read before stays decoded.
TEST(Decoder, FileThatShrinksWhileReadEndsWhereItNowEnds) {
  std::string text;
  for (uint32_t a = 0; text.size() < (9u << 20); a += 32)
    text += testing::srec(3, a, std::vector<uint8_t>(32, static_cast<uint8_t>(a >> 5))) + "\n";
  testing::TempFile file(text);
  int fd = platform::open_read(file.path());
  ASSERT_GE(fd, 0);
  struct Shrinker : Recorder {
    std::string path;
    bool cut = false;
    void data(uint32_t address, const uint8_t* bytes, int length) override {
      if (!cut) {
        std::error_code ec;
        std::filesystem::resize_file(path, 100, ec);
        cut = !ec;
      }
      Recorder::data(address, bytes, length);
    }
  } r;
  r.path = file.path();
  EXPECT_TRUE(read_file(fd, r));
  platform::close(fd);
  EXPECT_TRUE(r.cut);
  std::string whole = decode_file(text);
  EXPECT_GT(r.log.size(), 100u);
  // The records before the cut, then possibly the error of the line cut short.
  std::string records = r.log.substr(0, r.log.rfind("D"));
  EXPECT_EQ(whole.compare(0, records.size(), records), 0);
  EXPECT_LT(r.log.size(), whole.size());
}

TEST(Decoder, SymbolRecordsOfAnyLengthKeepTheirNames) {
  std::string name(5u << 20, 'n');
  std::string text = "S4FF00000010" + name + ",00\n";
  std::string log = decode_file(text);
  EXPECT_EQ(log.size(), 1 + 8 + 1 + name.size() + 1);
}

// Also the faults of entry and symbol records, which the tool does not print.
struct FaultRecorder : Recorder {
  void entry_error(long code) override { log += "PE" + std::to_string(code) + ";"; }
  void symbol_error(long code) override { log += "YE" + std::to_string(code) + ";"; }
};

// The log of `text` decoded in memory and read from a file, which must agree.
std::string decode_both(const std::string& text) {
  FaultRecorder in_memory;
  decode_text(text, in_memory);
  FaultRecorder from_file;
  int fd = testing::memory_file(text);
  EXPECT_TRUE(read_file(fd, from_file));
  platform::close(fd);
  EXPECT_EQ(in_memory.log, from_file.log);
  return from_file.log;
}

// A line of more than max_line characters (its line end not counted) is
// dropped, read from a file (where it spans many blocks) or in memory: a
// symbol record keeps none of its entries, and a data or entry record that
// is held only in part fails as one read whole does.
TEST(Decoder, LinesLongerThanTheLimitAreDropped) {
  const auto s4_line = [](std::size_t n) {
    std::string s = "S4FF00001000abc,";  // one entry, then digits without a ","
    s.resize(n, '0');
    return s;
  };
  struct Case {
    std::string text;
    std::string log;
  } cases[] = {
      {s4_line(max_line) + "\n", "Y00001000=abc;YE2;"},
      {s4_line(max_line) + "\r\n", "Y00001000=abc;YE2;"},
      {s4_line(max_line + 1) + "\n", "YE2;"},
      {s4_line(max_line + 1) + "\r\n", "YE2;"},
      {s4_line(max_line + 1), "YE2;"},
      // Longer than a data or entry record is kept in part.
      {"S705" + std::string(5000, '0') + "\n", "PE-2;"},
      {"S7zz" + std::string(5000, '0') + "\n", "PE-1;"},
      {"S3" + std::string(max_line + 1, '0') + "\n", "E-2;"},
  };
  for (const auto& c : cases) {
    const std::string good = testing::srec(1, 0x1000, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(decode_both(c.text + "\n" + good + "\n"), c.log + "D00001000:12345678;") << c.text.size();
  }
}

// A UTF-8 byte order mark at the very start is skipped; anywhere else, and
// the start of one, stays text (which costs the line its record, as before).
TEST(Decoder, ByteOrderMarkAtTheStartIsSkipped) {
  const std::string good = "S107100012345678D4\n";
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    std::string log;
  } cases[] = {
      {mark + good, "D00001000:12345678;"},
      {mark + good + mark + good, "D00001000:12345678;"},
      {mark + mark + good, ""},
      {"\xEF\xBB" + good, ""},
      {"\xEF" + good, ""},
      {"\xEF\xBB\xBE" + good, ""},
      {mark, ""},
      {"\xEF\xBB", ""},
      {mark + "\n" + good, "D00001000:12345678;"},
      {"\n" + mark + good, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_both(c.text), c.log) << c.text.size();

#ifndef _WIN32
  // Through a pipe written a byte at a time the mark may arrive in pieces.
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      for (char b : c.text) {
        if (::write(fds[1], &b, 1) != 1) break;
      }
      ::close(fds[1]);
    });
    FaultRecorder r;
    EXPECT_TRUE(read_file(fds[0], r));
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(r.log, c.log) << c.text.size();
  }
#endif
}

}  // namespace
}  // namespace morvel
