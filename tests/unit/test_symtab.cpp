#include <gtest/gtest.h>

#include "morvel/symtab.h"

namespace morvel {
namespace {

std::string label(const SymbolTable& t, uint32_t a, int width) {
  std::string out = "untouched";
  if (t.adr2symoff(out, a, width) == 0) return "<none>";
  return out;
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
      {0xff, 0, "<none>"},
      {0x200, 12, "           b       "},
  };
  for (const auto& c : cases) EXPECT_EQ(label(t, c.address, c.width), c.expected) << std::hex << c.address;
}

TEST(SymbolTable, WidthCutsAndRightAligns) {
  SymbolTable t;
  t.newsym("checksum_region", 0x10);
  t.newsym("main", 0x20);
  EXPECT_EQ(label(t, 0x10, 12), "checksum_reg       ");
  EXPECT_EQ(label(t, 0x24, 12), "        main+0x4   ");
  // Symbols added after a lookup get their column text too.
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
  // Symbols added later join the index at the next lookup.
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

TEST(SymbolTable, StrccatAppendsAndPassesNullThrough) {
  std::string s = "ab";
  EXPECT_EQ(strccat(&s, 'c'), &s);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(strccat(nullptr, 'c'), nullptr);
}

}  // namespace
}  // namespace morvel
