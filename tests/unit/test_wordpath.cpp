#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "helpers/run_tool.h"
#include "helpers/srec_make.h"
#include "text/format.h"
#include "writers/byte_order.h"
#include "writers/listing.h"
#include "writers/words.h"

namespace morvel {
namespace {

using testing::run_tool;
using testing::srec;

std::string lines(std::initializer_list<std::string> recs) {
  std::string s;
  for (const auto& r : recs) s += r + "\n";
  return s;
}

TEST(WordPath, DumpBinaryAndReversal) {
  const std::string five = lines({srec(1, 0x1000, {0x12, 0x34, 0x56, 0x78, 0x9a})});
  const std::string gap = lines({srec(1, 0x1000, {0x12, 0x34}), srec(1, 0x2000, {0x56, 0x78})});
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string expected;
  } cases[] = {
      // An unfinished last word is completed with zero bytes after the data.
      {{"-n"}, five, "00001000: 12345678\n00001004: 9a000000\n"},
      {{"-nl"}, five, "00001000: 78563412\n00001004: 0000009a\n"},
      {{"-b"}, five, std::string("\x12\x34\x56\x78\x9a\0\0\0", 8)},
      {{"-bl"}, five, std::string("\x78\x56\x34\x12\0\0\0\x9a", 8)},
      // Without gap filling a word may span a gap; its address is that of its fourth byte minus 3.
      {{"-n"}, gap, "00001ffe: 12345678\n"},
      {{"-b"}, gap, std::string("\x12\x34", 2) + std::string(0x2000 - 0x1002, '\0') + "\x56\x78"
                        + std::string(2, '\0')},
      {{"-n", "-T80000000"}, five, "80001000: 12345678\n80001004: 9a000000\n"},
      // Three real bytes: the word's address is that of its first real byte.
      {{"-n"}, lines({srec(1, 0x1000, {1, 2, 3, 4, 5, 6, 7})}), "00001000: 01020304\n00001004: 05060700\n"},
      // -b wins over -n and -m, -n over -m.
      {{"-bnm"}, lines({srec(1, 0x10, {1, 2, 3, 4})}), std::string("\x01\x02\x03\x04", 4)},
      {{"-nm"}, lines({srec(1, 0x10, {1, 2, 3, 4})}), "00000010: 01020304\n"},
      // A file without data bytes writes nothing on the word path.
      {{"-n"}, lines({srec(9, 0)}), ""},
  };
  for (const auto& c : cases) {
    auto r = run_tool(c.args, c.input);
    EXPECT_EQ(r.out, c.expected) << c.args[0] << " " << c.input;
    EXPECT_EQ(r.status, 0);
  }
}

TEST(WordPath, SymbolsAreListedUnderDumpAndEntriesReported) {
  std::string in = lines({testing::s4({{0x80000010, "main"}}), srec(3, 0x80000010, {0, 0, 0, 0}),
                          srec(7, 0x80000010), "S107100012345678D5"});
  auto r = run_tool({"-n"}, in);
  EXPECT_EQ(r.out, "80000010: main\n80000010: 00000000\n");
  EXPECT_EQ(r.err, "Entry point 80000010\nerr -4\n");
  // Entry points are not reported under -f or -A.
  EXPECT_EQ(run_tool({"-f"}, in).err, "err -4\n");
  EXPECT_EQ(run_tool({"-A", "x"}, in).err, "err -4\n");
}

TEST(WordPath, EverySecondFileStartsAFreshWord) {
  testing::TempFile a(lines({srec(1, 0x100, {1, 2, 3})}), "a.srec");
  testing::TempFile b(lines({srec(1, 0x200, {4, 5, 6, 7})}), "b.srec");
  auto r = run_tool({"-n", a.path(), b.path()});
  EXPECT_EQ(r.out, "00000100: 01020300\n00000200: 04050607\n");
}

TEST(WordPath, WordRoutines) {
  uint32_t w = 0x12345678;
  word_swap(w);
  EXPECT_EQ(w, 0x78563412u);
  uint16_t h = 0x1234;
  byte_swap(h);
  EXPECT_EQ(h, 0x3412u);
  Output out;
  putw(0x0a0b0c0d, out);
  EXPECT_EQ(out.str(), "\x0a\x0b\x0c\x0d");

  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"80001000 27bdffe8 addiu   sp,sp,0xffe8", "27bdffe8"},
      {"        main        27bdffe8 addiu   sp,sp,0xffe8", "27bdffe8"},
      {"        main+0x4    afbf0014 sw      ra,20(sp)", "afbf0014"},
      {"8000100c 00000000 nop", "00000000"},
      {"one two", "two"},
      {"single", ""},
      {"", ""},
  };
  for (auto c : cases) {
    col2only(c.line);
    EXPECT_EQ(c.line, c.expected);
  }
}

// The dump line formatter against printf: every digit value in every
// position, and random pairs.
TEST(WordPath, DumpLineMatchesPrintf) {
  std::vector<std::pair<uint32_t, uint32_t>> values = {
      {0, 0}, {0xffffffff, 0xffffffff}, {0x01234567, 0x89abcdef}, {0xfedcba98, 0x76543210},
      {0x9a9a9a9a, 0xa9a9a9a9}, {0x0000000a, 0xa0000000}};
  std::mt19937 random(7);
  for (int i = 0; i < 1000; ++i) values.emplace_back(random(), random());
  for (auto [address, word] : values) {
    char got[20];
    char want[20];
    ASSERT_EQ(text::dump_line(got, address, word), got + 19);
    std::snprintf(want, sizeof want, "%08x: %08x\n", address, word);
    ASSERT_EQ(std::string(got, 19), std::string(want, 19)) << std::hex << address << " " << word;
  }
}

}  // namespace
}  // namespace morvel
