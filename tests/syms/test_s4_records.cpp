// SPDX-License-Identifier: MIT
// The S4 record writer: counts, packing up to the count byte, names cut to
// what a record holds, and morvel's own decoder reading every entry back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/srec_decoder.h"
#include "syms/s4_records.h"

namespace {

using morvel::syms::max_name;
using morvel::syms::NameCut;
using morvel::syms::Symbol;
using morvel::syms::write_records;

// Collects the decoded symbols in the order they arrive and ignores the other callbacks. The name
// is copied into a string of its own, so got does not depend on the buffer behind the string_view.
struct Entries : morvel::DecodeSink {
  std::vector<Symbol> got;
  void data(uint32_t, const uint8_t*, int) override {}
  void error(long) override {}
  void entry(uint32_t) override {}
  void symbol(uint32_t value, std::string_view name) override { got.push_back({value, std::string(name)}); }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // start always moves to just past a line feed, so after the loop it equals the text's size only
  // if the last line was ended. Empty text gives no lines and passes that check too.
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  EXPECT_EQ(start, text.size()) << "the last record ends without a line feed";
  return out;
}

TEST(S4Records, WritesTheLayoutMorvelReads) {
  struct Case {
    std::vector<Symbol> symbols;
    std::string records;
  };
  // The count is 2 plus, for each entry, 8 and the length of its name; the commas are left out.
  // For main that is 2 + 8 + 4 = 14, written 0E; for a and b it is 2 + 9 + 9 = 20, written 14.
  const Case cases[] = {
      {{}, ""},
      {{{0x80000010, "main"}}, "S40E80000010main,00\n"},
      {{{0x100, "a"}, {0x200, "b"}}, "S41400000100a,00000200b,00\n"},
      {{{0x80001001, "f16"}, {0, ""}}, "S41580001001f16,00000000,00\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    std::vector<NameCut> cuts;
    write_records(c.symbols, out, cuts);
    EXPECT_EQ(out, c.records);
    EXPECT_TRUE(cuts.empty());
  }
}

TEST(S4Records, PacksEntriesUpToTheCountByteAndMorvelReadsThemAll) {
  // Names of lengths 0 to 300, so that records end at every possible point.
  std::vector<Symbol> symbols;
  // By i % 251 the lengths run from 0 to 250 and then from 0 to 49 again. Odd i gives an odd
  // value, so marked MIPS16 addresses are covered as well.
  for (uint32_t i = 0; i <= 300; ++i) symbols.push_back({i * 4 + (i & 1), std::string(i % 251, 'a' + i % 26)});
  std::string out;
  std::vector<NameCut> cuts;
  write_records(symbols, out, cuts);
  Entries e;
  std::vector<std::string> records = lines(out);
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string& line = records[r];
    uint32_t count = 0;
    ASSERT_TRUE(morvel::gethex(count, line, 2, 2)) << line;
    std::size_t before = e.got.size();
    EXPECT_EQ(morvel::symrec(line, e), 0) << line;
    std::size_t used = 2;
    for (std::size_t i = before; i < e.got.size(); ++i) used += 8 + e.got[i].name.size();
    EXPECT_EQ(used, count) << line;
    // Packed: the next record's first entry would not have fitted.
    if (r + 1 < records.size()) {
      // The number of entries read so far is also the index of the next record's first symbol. Its
      // name is measured as it would be written, after cutting, and 255 is the most that two hex
      // digits can count.
      std::size_t next = morvel::syms::fitted_name(symbols[e.got.size()].name, nullptr).size();
      EXPECT_GT(count + 8 + next, 255u) << line;
    }
  }
  ASSERT_EQ(e.got.size(), symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    EXPECT_EQ(e.got[i].value, symbols[i].value);
    EXPECT_EQ(e.got[i].name, symbols[i].name.substr(0, max_name));
  }
  // A name may take 255 - 2 - 8 = 245 characters. Each of the five longer lengths occurs once, as
  // the second round of lengths stops at 49.
  EXPECT_EQ(cuts.size(), 5u);  // the names of 246 to 250 characters
}

TEST(S4Records, CutsNamesARecordCannotHoldAndSaysWhy) {
  struct Case {
    std::string name;
    std::string written;
    NameCut::Why why;
  };
  // In the row of 300 characters and a comma the length limit is met before the comma, so the
  // reason is too_long.
  const Case cases[] = {
      {"operator,", "operator", NameCut::Why::comma},
      {",", "", NameCut::Why::comma},
      {"two\nlines", "two", NameCut::Why::line_feed},
      {std::string(246, 'x'), std::string(245, 'x'), NameCut::Why::too_long},
      {std::string(300, 'y') + ",", std::string(245, 'y'), NameCut::Why::too_long},
      {std::string(245, 'z'), std::string(245, 'z'), NameCut::Why::too_long},  // fits: no cut
  };
  for (const Case& c : cases) {
    std::string out;
    std::vector<NameCut> cuts;
    // The second symbol shows that a cut name does not disturb what follows. After a name of 245
    // characters the record is full, so the second symbol needs another one, and all lines are
    // decoded into the same sink.
    write_records({{0x1234, c.name}, {0x5678, "next"}}, out, cuts);
    Entries e;
    for (const std::string& line : lines(out)) EXPECT_EQ(morvel::symrec(line, e), 0) << line;
    ASSERT_EQ(e.got.size(), 2u) << c.name;
    EXPECT_EQ(e.got[0].name, c.written);
    EXPECT_EQ(e.got[1].name, "next");
    // Equal lengths mean that nothing was cut, and then the why of the case is not looked at.
    if (c.written.size() == c.name.size()) {
      EXPECT_TRUE(cuts.empty());
    } else {
      ASSERT_EQ(cuts.size(), 1u) << c.name;
      EXPECT_EQ(cuts[0].why, c.why) << c.name;
      EXPECT_EQ(cuts[0].name, c.name);
      EXPECT_EQ(cuts[0].kept, c.written.size());
    }
  }
}

}  // namespace
