// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "morvel/disasm.h"
#include "morvel/symtab.h"

namespace morvel {
namespace {

std::string lookup(const SymbolTable& t, uint32_t a, int width) {
  std::string out = "untouched";
  if (t.adr2symoff(out, a, width) == 0) return "<none>";
  return out;
}

// The label of `a`, found both through the index and, before it is built,
// by a walk of the table: the two must agree.
std::string label(const SymbolTable& t, uint32_t a, int width) {
  SymbolTable indexed = t;
  indexed.build_index();
  std::string found = lookup(indexed, a, width);
  EXPECT_EQ(lookup(t, a, width), found) << std::hex << a;
  return found;
}

TEST(SymbolTable, LabelsAreNamePlusPaddedOffset) {
  SymbolTable t;
  t.newsym("a", 0x100);
  t.newsym("b", 0x200);
  struct Case { uint32_t address; int width; const char* expected; } cases[] = {
      {0x1ff, 0, "a+0xff  "},
      {0x200, 0, "b       "},
      {0x204, 0, "b+0x4   "},
      {0x12545, 0, "b+0x12345"},
      {0x2ff, 0, "b+0xff  "},
      {0x11ff, 0, "b+0xfff "},
      {0x1200, 0, "b+0x1000"},
      {0xffffffff, 0, "b+0xfffffdff"},
      {0x1200, 12, "           b+0x1000"},
      {0xff, 0, "<none>"},
      {0x200, 12, "           b       "},
  };
  for (const auto& c : cases) EXPECT_EQ(label(t, c.address, c.width), c.expected) << std::hex << c.address;
}

TEST(SymbolTable, KeepsTheLengthOfTheLongestName) {
  SymbolTable t;
  EXPECT_EQ(t.longest_name(), 0u);
  t.newsym("abc", 1);
  t.newsym("a_longer_name", 2);
  t.newsym("b", 3);
  EXPECT_EQ(t.longest_name(), 13u);
  t.build_index();
  EXPECT_EQ(t.longest_name(), 13u);
}

// The stretches of addresses sharing a label: below the first symbol,
// between two, after the last; equal values give the earliest name.
TEST(SymbolTable, LabelSpansCoverTheAddressesOfEachLabel) {
  SymbolTable t;
  t.newsym("first", 0x100);
  t.newsym("twin", 0x200);
  t.newsym("later_twin", 0x200);
  t.newsym("a_name_longer_than_twelve", 0x300);
  t.build_index();
  ASSERT_TRUE(t.index_current());
  struct Case { uint32_t address; uint32_t value; uint64_t end; const char* column; } cases[] = {
      {0x0, 0, 0x100, nullptr},
      {0xff, 0, 0x100, nullptr},
      {0x100, 0x100, 0x200, "       first"},
      {0x1ff, 0x100, 0x200, "       first"},
      {0x200, 0x200, 0x300, "        twin"},
      {0x300, 0x300, uint64_t{1} << 32, "a_name_longe"},
      {0xffffffff, 0x300, uint64_t{1} << 32, "a_name_longe"},
  };
  std::size_t hint = 0;
  for (const auto& c : cases) {
    for (std::size_t* h : {static_cast<std::size_t*>(nullptr), &hint}) {
      const SymbolTable::LabelSpan span = t.label_span(c.address, h);
      EXPECT_EQ(span.value, c.value) << std::hex << c.address;
      EXPECT_EQ(span.end, c.end) << std::hex << c.address;
      if (c.column == nullptr) {
        EXPECT_EQ(span.column, nullptr) << std::hex << c.address;
      } else {
        ASSERT_NE(span.column, nullptr) << std::hex << c.address;
        EXPECT_EQ(std::string(span.column, SymbolTable::label_width), c.column) << std::hex << c.address;
      }
    }
  }
  t.newsym("new", 0x400);
  EXPECT_FALSE(t.index_current());
}

TEST(SymbolTable, WidthCutsAndRightAligns) {
  SymbolTable t;
  t.newsym("checksum_region", 0x10);
  t.newsym("main", 0x20);
  EXPECT_EQ(label(t, 0x10, 12), "checksum_reg       ");
  EXPECT_EQ(label(t, 0x24, 12), "        main+0x4   ");
  // Symbols added after a lookup get their column text too once indexed.
  t.newsym("exactly12chr", 0x30);
  t.newsym("x", 0x8);
  EXPECT_EQ(label(t, 0x3c, 12), "exactly12chr+0xc   ");
  EXPECT_EQ(label(t, 0x8, 12), "           x       ");
  EXPECT_EQ(label(t, 0x14, 12), "checksum_reg+0x4   ");
}

TEST(SymbolTable, EarliestOfEqualValuesWinsAndDuplicatesStay) {
  SymbolTable t;
  t.newsym("first", 0x100);
  t.newsym("second", 0x100);
  t.newsym("x", 0x300);
  t.newsym("x", 0x200);
  EXPECT_EQ(label(t, 0x100, 0), "first       ");
  EXPECT_EQ(label(t, 0x204, 0), "x+0x4   ");
  EXPECT_EQ(label(t, 0x304, 0), "x+0x4   ");
  // Symbols added later are found, walked and indexed alike.
  t.newsym("zeroth", 0x100);
  t.newsym("late", 0x180);
  EXPECT_EQ(label(t, 0x100, 0), "first       ");
  EXPECT_EQ(label(t, 0x180, 0), "late       ");
}

TEST(SymbolTable, EmptyTableLeavesBufferUntouched) {
  SymbolTable t;
  std::string out = "keep";
  EXPECT_EQ(t.adr2symoff(out, 0x100, 12), 0);
  EXPECT_EQ(out, "keep");
}

TEST(SymbolTable, HintedLookupsMatchPlainOnes) {
  SymbolTable t;
  for (uint32_t v = 0; v < 4000; v += 40) {
    std::string name = "s";
    name += std::to_string(v);
    t.newsym(name, v + 8);
  }
  std::size_t hint = 0;
  for (uint32_t a : {0u, 4u, 8u, 12u, 60u, 4000u, 3000u, 100u, 0xffffffffu, 48u}) {
    std::string plain, hinted;
    int r1 = t.adr2symoff(plain, a, 0);
    int r2 = t.append_label(hinted, a, 0, &hint);
    EXPECT_EQ(r1, r2) << a;
    if (r1) {
      EXPECT_EQ(plain, hinted) << a;
    }
  }
}

// The label a walk of the table in descending value order would find.
std::string reference_label(const std::vector<std::pair<uint32_t, std::string>>& defs, uint32_t a) {
  const std::pair<uint32_t, std::string>* best = nullptr;
  for (const auto& d : defs) {
    if (d.first <= a && (best == nullptr || d.first > best->first)) best = &d;
  }
  if (best == nullptr) return "<none>";
  uint32_t off = a - best->first;
  char buf[32];
  if (off == 0) return best->second + "       ";
  snprintf(buf, sizeof buf, "+0x%-4x", off);
  return best->second + buf;
}

TEST(SymbolTable, LookupsAgreeWithAWalkOfTheTable) {
  // Clustered and spread values, duplicates, symbols added in several batches.
  std::vector<std::pair<uint32_t, std::string>> defs;
  SymbolTable t;
  uint32_t seed = 12345;
  auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 0; i < 3000; ++i) {
      uint32_t v = (i % 3 == 0) ? rnd() : 0x80000000u + (rnd() & 0xfffff);
      std::string name = "s";
      name += std::to_string(defs.size());
      defs.emplace_back(v, name);
      t.newsym(name, v);
    }
    // Before the index is built the lookups walk the table.
    for (int i = 0; i < 300; ++i) {
      uint32_t a = (i % 2 == 0) ? rnd() : 0x80000000u + (rnd() & 0xfffff);
      std::string plain = "untouched";
      std::string got = t.adr2symoff(plain, a, 0) ? plain : "<none>";
      ASSERT_EQ(got, reference_label(defs, a)) << std::hex << a;
    }
    t.build_index();
    std::size_t hint = 0;
    for (int i = 0; i < 3000; ++i) {
      uint32_t a = (i % 2 == 0) ? rnd() : 0x80000000u + (rnd() & 0xfffff);
      std::string plain = "untouched";
      std::string got = t.adr2symoff(plain, a, 0) ? plain : "<none>";
      ASSERT_EQ(got, reference_label(defs, a)) << std::hex << a;
      std::string hinted;
      if (t.append_label(hinted, a, 0, &hint) == 0) hinted = "<none>";
      ASSERT_EQ(hinted, got) << std::hex << a;
    }
  }
}

TEST(SymbolTable, SetTinyTakesModeOfSymbolStartingThere) {
  SymbolTable t;
  t.newsym("g", 0x80001000);
  t.newsym("f", 0x80001001);
  t.newsym("h", 0x80002000);
  int walked = 0;
  t.setTiny(0x80001000, walked);
  EXPECT_EQ(walked, 1);
  t.build_index();
  int flag = 0;
  t.setTiny(0x80001000, flag);
  EXPECT_EQ(flag, 1);
  t.setTiny(0x80001004, flag);
  EXPECT_EQ(flag, 1);  // no symbol: unchanged
  t.setTiny(0x80002000, flag);
  EXPECT_EQ(flag, 0);
  flag = 1;
  t.setTiny(0x80001001, flag);  // an odd address never matches
  EXPECT_EQ(flag, 1);
}

TEST(SymbolTable, PrsymsListsInDescendingValueOrder) {
  SymbolTable t;
  t.newsym("a", 0x100);
  t.newsym("c", 0x300);
  t.newsym("b1", 0x200);
  t.newsym("b2", 0x200);
  std::string out;
  t.prsyms(out);
  EXPECT_EQ(out, "00000300 c\n00000200 b1\n00000200 b2\n00000100 a\n");
}

// Lists `words` from `base` as the conversion pass does: the mode of each
// word from the table, then the line.
std::vector<std::string> listing(const SymbolTable& t, const std::vector<uint32_t>& words,
                                 uint32_t base) {
  DisasmContext ctx;
  ctx.symbols = &t;
  std::vector<std::string> lines;
  std::string line;
  int tiny = 0;
  std::size_t mode_hint = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const uint32_t address = base + 4 * static_cast<uint32_t>(i);
    t.setTiny(address, tiny, &mode_hint);
    disasm(ctx, line, tiny ? address + 1 : address, words[i]);
    lines.push_back(line);
  }
  return lines;
}

// One table, only read, serves listings in several threads at once; each
// thread's lines are those of a listing on its own.
TEST(SymbolTable, SharedTableListsTheSameLinesInEveryThread) {
  const uint32_t base = 0x80000000u;
  uint32_t seed = 99;
  auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u; };
  // The shared table is read first by the threads; a copy made before any
  // lookup gives the single-threaded listing.
  SymbolTable t;
  for (int i = 0; i < 3000; ++i) {
    // Spread over the listed words and beyond; every fifth one MIPS16.
    uint32_t v = base + (rnd() >> 12) * 4 + (i % 5 == 0 ? 1 : 0);
    std::string name = "f";
    name += std::to_string(i);
    t.newsym(name, v);
  }
  t.build_index();
  const SymbolTable alone = t;
  std::vector<uint32_t> words(40000);
  for (auto& w : words) w = rnd();

  const SymbolTable& shared = t;
  std::vector<std::vector<std::string>> got(8);
  std::vector<std::thread> threads;
  for (auto& lines : got)
    threads.emplace_back([&shared, &words, &lines, base] { lines = listing(shared, words, base); });
  for (auto& th : threads) th.join();
  const std::vector<std::string> expected = listing(alone, words, base);
  ASSERT_EQ(expected.size(), words.size());
  for (const auto& lines : got) EXPECT_TRUE(lines == expected);
}

TEST(SymbolTable, StrccatAppendsAndPassesNullThrough) {
  std::string s = "ab";
  EXPECT_EQ(strccat(&s, 'c'), &s);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(strccat(nullptr, 'c'), nullptr);
}

}  // namespace
}  // namespace morvel
