// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
  // A later file's symbol at the value of an indexed one: the index is built
  // after each file, and the new key merged in keeps the earlier name.
  t.build_index();
  t.newsym("next_file", 0x100);
  t.newsym("next_file", 0x300);
  EXPECT_EQ(label(t, 0x100, 0), "first       ");
  t.build_index();
  EXPECT_EQ(label(t, 0x100, 0), "first       ");
  EXPECT_EQ(label(t, 0x302, 12), "           x+0x2   ");
  const SymbolTable::LabelSpan span = t.label_span(0x104, nullptr);
  ASSERT_NE(span.column, nullptr);
  EXPECT_EQ(std::string(span.column, SymbolTable::label_width), "       first");
}

// Copies and moves keep their own symbols: a copy changed afterwards leaves
// its source as it was, and a table moved from or assigned over is whole.
TEST(SymbolTable, CopiesAndMovesKeepTheirOwnSymbols) {
  SymbolTable source;
  for (uint32_t i = 0; i < 300; ++i) source.newsym("symbol_with_a_long_name_" + std::to_string(i), i * 0x40);
  source.build_index();
  const std::string before = lookup(source, 0x1234, 0);
  SymbolTable copy = source;
  copy.newsym("late", 0x1230);
  copy.build_index();
  EXPECT_EQ(lookup(copy, 0x1234, 0), "late+0x4   ");
  EXPECT_EQ(lookup(source, 0x1234, 0), before);
  SymbolTable assigned;
  assigned.newsym("other", 0);
  assigned = copy;
  const SymbolTable& alias = assigned;
  assigned = alias;  // assigned to itself
  SymbolTable moved = std::move(assigned);
  EXPECT_EQ(lookup(moved, 0x1234, 0), "late+0x4   ");
  EXPECT_EQ(moved.size(), 301u);
  SymbolTable emptied;
  emptied = std::move(moved);
  EXPECT_EQ(lookup(emptied, 0x1234, 0), "late+0x4   ");
  std::string listed;
  source.prsyms(listed);
  EXPECT_NE(listed.find("00001200 symbol_with_a_long_name_72\n"), std::string::npos);
}

// Symbols with empty names, the only ones of their table, label as the
// empty name and its offset, before and after the index is built.
TEST(SymbolTable, EmptyNamesLabelAsTheOffsetAlone) {
  for (const std::string_view name : {std::string_view{}, std::string_view("")}) {
    SymbolTable t;
    t.newsym(name, 0x10);
    EXPECT_EQ(label(t, 0x14, 0), "+0x4   ");
    EXPECT_EQ(label(t, 0x10, 3), "          ");
    std::string listed;
    t.prsyms(listed);
    EXPECT_EQ(listed, "00000010 \n");
  }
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

// The definition a walk of the table finds for `a`: the greatest value at
// or below it, the earliest defined of equal values; null when none.
const std::pair<uint32_t, std::string>* reference_symbol(
    const std::vector<std::pair<uint32_t, std::string>>& defs, uint32_t a) {
  const std::pair<uint32_t, std::string>* best = nullptr;
  for (const auto& d : defs) {
    if (d.first <= a && (best == nullptr || d.first > best->first)) best = &d;
  }
  return best;
}

// The label of that definition as label_text writes it: "%s" or "%*.*s" of
// the name, then seven spaces or "+0x%-4x".
std::string reference_label_text(const std::pair<uint32_t, std::string>* best, uint32_t a,
                                 int width) {
  if (best == nullptr) return "<none>";
  char buf[160];
  if (width > 0)
    snprintf(buf, sizeof buf, "%*.*s", width, width, best->second.c_str());
  else
    snprintf(buf, sizeof buf, "%s", best->second.c_str());
  std::string out = buf;
  const uint32_t off = a - best->first;
  if (off == 0) return out + "       ";
  snprintf(buf, sizeof buf, "+0x%-4x", off);
  return out + buf;
}

// label_text and label_span agree with a walk of the table for tables of
// every shape (names of every length around the copy's block sizes and the
// key's own room; values crowded in one place, spread over all addresses,
// at both ends), for ascending and random addresses, with a cursor and
// without. label_text writes nothing past the room it was given, and nothing
// at all when the label does not fit.
TEST(SymbolTable, LabelTextAgreesWithAWalkForTablesOfEveryShape) {
  struct Shape {
    const char* what;
    int symbols;
    uint32_t base;
    uint32_t spread;  // values base + [0, spread]
    bool ends;        // also symbols at 0 and 0xffffffff
  } shapes[] = {
      {"a few", 5, 0x1000, 0x100, false},
      {"crowded", 1000, 0x80000000u, 0x3ff, false},
      {"one region", 1000, 0x10000, 0x3fffff, false},
      {"every address", 1000, 0, 0xffffffffu, true},
      {"at both ends", 200, 0xfffff000u, 0xfff, true},
      // Enough symbols for the index to sort them by their values' bytes:
      // spread over the whole space, and crowded in one piece of it.
      {"many everywhere", 6000, 0, 0xffffffffu, true},
      {"many in one piece", 6000, 0x00400000, 0xffff, false},
  };
  uint32_t seed = 777;
  auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    std::vector<std::pair<uint32_t, std::string>> defs;
    SymbolTable t;
    auto add = [&](uint32_t v) {
      // Lengths 1 to 40: short ones, those around 5, 16 and 20, long ones.
      const std::size_t len = 1 + defs.size() % 40;
      std::string name;
      for (std::size_t i = 0; i < len; ++i) name += static_cast<char>('a' + (defs.size() + i) % 26);
      defs.emplace_back(v, name);
      t.newsym(name, v);
    };
    if (shape.ends) {
      add(0);
      add(0xffffffffu);
    }
    for (int i = 0; i < shape.symbols; ++i) {
      const uint32_t r = rnd();
      const uint32_t v = shape.base + (shape.spread == 0xffffffffu ? r : r % (shape.spread + 1));
      add(v);
      if (i % 7 == 0) add(v);  // a second name of the same value
    }
    t.build_index();
    // Addresses: the values, their neighbours, and any at all.
    std::vector<uint32_t> addresses;
    for (const auto& d : defs) {
      addresses.push_back(d.first);
      addresses.push_back(d.first - 1);
      addresses.push_back(d.first + 5);
    }
    for (int i = 0; i < 2000; ++i) {
      const uint32_t r = rnd();
      addresses.push_back(i % 2 ? r : shape.base + r % (shape.spread / 2 + 2) * 2);
    }
    std::vector<uint32_t> ascending = addresses;
    std::sort(ascending.begin(), ascending.end());
    for (const auto* order : {&addresses, &ascending}) {
      std::size_t hint = 0;
      std::size_t span_hint = 0;
      for (uint32_t a : *order) {
        const auto* best = reference_symbol(defs, a);
        for (int width : {0, 12, 7, 30}) {
          const std::string expected = reference_label_text(best, a, width);
          // The room label_text asks for: the name column and the longest
          // offset.
          const std::size_t needed =
              best == nullptr ? 0 : (width > 0 ? std::size_t(width) : best->second.size()) + 11;
          for (std::size_t* h : {static_cast<std::size_t*>(nullptr), &hint}) {
            for (std::size_t room : {std::size_t{200}, needed, needed - 1}) {
              if (best == nullptr && room != 200) continue;
              char buf[256];
              std::memset(buf, '#', sizeof buf);
              const std::size_t n = t.label_text(buf, room, a, width, h);
              if (room < needed) {
                ASSERT_EQ(n, SymbolTable::no_room) << std::hex << a << " width " << std::dec << width;
                ASSERT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
                continue;
              }
              ASSERT_EQ(n == 0 ? std::string("<none>") : std::string(buf, n), expected)
                  << std::hex << a << " width " << std::dec << width << " room " << room;
              ASSERT_EQ(std::string(buf + room, sizeof buf - room), std::string(sizeof buf - room, '#'));
            }
          }
        }
        const SymbolTable::LabelSpan span = t.label_span(a, &span_hint);
        if (best == nullptr) {
          ASSERT_EQ(span.column, nullptr) << std::hex << a;
          ASSERT_GT(span.end, a);
        } else {
          ASSERT_NE(span.column, nullptr) << std::hex << a;
          ASSERT_EQ(std::string(span.column, SymbolTable::label_width),
                    reference_label_text(best, best->first, 12).substr(0, 12))
              << std::hex << a;
          ASSERT_EQ(span.value, best->first);
          // The next value above, or the end of the address space.
          uint64_t next = uint64_t{1} << 32;
          for (const auto& d : defs)
            if (d.first > a && d.first < next) next = d.first;
          ASSERT_EQ(span.end, next) << std::hex << a;
        }
      }
    }
  }
}

// A table filled a few symbols at a time, with the index brought up to date
// after each batch (as after each of many small files), keeps its index in
// runs that are merged as they grow: every lookup must still be that of a
// walk of the whole table. Later batches define values that earlier ones
// did, whose first name keeps labelling, and values between and around
// them.
TEST(SymbolTable, ATableIndexedBatchByBatchAgreesWithAWalk) {
  uint32_t seed = 2626;
  auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u; };
  std::vector<std::pair<uint32_t, std::string>> defs;
  SymbolTable t;
  std::size_t hint = 0;
  std::size_t span_hint = 0;
  const std::size_t batch_sizes[] = {1, 2, 3, 1, 7, 50, 1, 1, 4, 300, 2, 5};
  for (int batch = 0; batch < 120; ++batch) {
    const std::size_t n = batch_sizes[batch % std::size(batch_sizes)];
    for (std::size_t i = 0; i < n; ++i) {
      uint32_t v;
      const uint32_t r = rnd();
      if (!defs.empty() && r % 5 == 0) v = defs[(r >> 8) % defs.size()].first;  // a value defined before
      else if (r % 5 == 1) v = 0xffffffffu - (r >> 8) % 8;                     // at the top
      else v = 0x80000000u + (r >> 8) % 0x10000;
      std::string name = "b" + std::to_string(batch) + "_" + std::to_string(i);
      defs.emplace_back(v, name);
      t.newsym(name, v);
    }
    t.build_index();
    ASSERT_TRUE(t.index_current());
    std::vector<uint32_t> addresses = {0, 0x7fffffffu, 0xffffffffu, 0xfffffffeu};
    for (int k = 0; k < 40; ++k) {
      const auto& d = defs[rnd() % defs.size()];
      addresses.push_back(d.first);
      addresses.push_back(d.first - 1);
      addresses.push_back(d.first + 1);
      addresses.push_back(0x80000000u + rnd() % 0x10010);
    }
    if (batch % 2 == 1) std::sort(addresses.begin(), addresses.end());
    for (uint32_t a : addresses) {
      const auto* best = reference_symbol(defs, a);
      for (int width : {0, 12}) {
        for (std::size_t* h : {static_cast<std::size_t*>(nullptr), &hint}) {
          char buf[128];
          const std::size_t got = t.label_text(buf, sizeof buf, a, width, h);
          ASSERT_EQ(got == 0 ? std::string("<none>") : std::string(buf, got), reference_label_text(best, a, width))
              << "batch " << batch << std::hex << " address " << a;
        }
      }
      const SymbolTable::LabelSpan span = t.label_span(a, &span_hint);
      uint64_t next = uint64_t{1} << 32;
      for (const auto& d : defs)
        if (d.first > a && d.first < next) next = d.first;
      ASSERT_EQ(span.end, next) << "batch " << batch << std::hex << " address " << a;
      if (best == nullptr) {
        ASSERT_EQ(span.column, nullptr);
      } else {
        ASSERT_NE(span.column, nullptr);
        ASSERT_EQ(span.value, best->first);
        ASSERT_EQ(std::string(span.column, SymbolTable::label_width),
                  reference_label_text(best, best->first, 12).substr(0, 12));
      }
      // The mode: a symbol at a + 1 (MIPS16) wins over one at a.
      int tiny = 7;
      t.setTiny(a & ~uint32_t{1}, tiny);
      const uint32_t even = a & ~uint32_t{1};
      int want = 7;
      for (const auto& d : defs) {
        if (d.first == even + 1) want = 1;
        else if (d.first == even && want != 1) want = 0;
      }
      ASSERT_EQ(tiny, want) << std::hex << even;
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

// The rule itself, given the value at or below the address + 1, as the
// listing's walk applies it: the ends of the address range included.
TEST(SymbolTable, ApplyModeSetsTheModeOfASymbolStartingThere) {
  struct Case {
    uint32_t address, value;
    int before, after;
  } cases[] = {
      {0x1000, 0x1001, 0, 1},          {0x1000, 0x1000, 1, 0},
      {0x1000, 0x0ffc, 1, 1},          {0x1000, 0x0ffc, 0, 0},  // starts below: unchanged
      {0x1001, 0x1001, 0, 0},          {0x1003, 0x1002, 1, 1},  // an odd address: unchanged
      {0, 0, 1, 0},                    {0, 1, 0, 1},
      {0xfffffffe, 0xffffffff, 0, 1},  {0xfffffffe, 0xfffffffe, 1, 0},
      {0xffffffff, 0xffffffff, 0, 0},
  };
  for (const Case& c : cases) {
    int flag = c.before;
    SymbolTable::apply_mode(c.address, c.value, flag);
    EXPECT_EQ(flag, c.after) << std::hex << c.address << " " << c.value;
  }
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
    threads.emplace_back([&shared, &words, &lines] { lines = listing(shared, words, base); });
  for (auto& th : threads) th.join();
  const std::vector<std::string> expected = listing(alone, words, base);
  ASSERT_EQ(expected.size(), words.size());
  for (const auto& lines : got) EXPECT_TRUE(lines == expected);
}

// Iteration, lookup by name and by address, and the label text against a
// plain model of the rules (definition order; the first defined of a name;
// the greatest value at or below, the first defined of equal values), for
// a table indexed at once, batch by batch, and not at all.
// A name defined again after it was looked up keeps its first value,
// however the index by name holds the two definitions: in runs of their
// own (a large older run and a small newer one) or merged.
TEST(SymbolTable, ANameDefinedAgainAfterAFindKeepsItsFirstValue) {
  struct Case {
    std::size_t before;  // other names defined with the first definition
    std::size_t after;   // other names defined with the second
  };
  for (const Case c : {Case{0, 0}, Case{10, 0}, Case{100, 3}, Case{3, 100}, Case{40, 40}}) {
    SCOPED_TRACE(std::to_string(c.before) + " before, " + std::to_string(c.after) + " after");
    SymbolTable t;
    auto named = [](char first, std::size_t i) {
      std::string name(1, first);
      name += std::to_string(i);
      return name;
    };
    for (std::size_t i = 0; i < c.before; ++i) t.add_symbol(named('b', i), static_cast<uint32_t>(i));
    t.add_symbol("twice", 0x1000);
    t.build_index();
    ASSERT_EQ(t.find("twice")->value, 0x1000u);
    for (std::size_t i = 0; i < c.after; ++i) t.add_symbol(named('a', i), static_cast<uint32_t>(i));
    t.add_symbol("twice", 0x2000);
    t.build_index();
    EXPECT_EQ(t.find("twice")->value, 0x1000u);
    t.add_symbol("twice", 0x3000);  // not yet indexed: found by the walk after the runs
    EXPECT_EQ(t.find("twice")->value, 0x1000u);
  }
}

TEST(SymbolTable, IterationAndLookupsByNameAndAddressFollowTheLabelRules) {
  struct Def { const char* name; uint32_t value; };
  const std::vector<Def> defs = {
      {"main", 0x80001000}, {"fn16", 0x80002001}, {"dup", 0x80003000}, {"other", 0x80003000},
      {"dup", 0x80004000},  {"zero", 0},          {"", 0x80005000},    {"a_rather_long_symbol_name_indeed", 0x80006000},
      {"fn16", 0x80007000}, {"top", 0xffffffff}};
  for (int batch : {0, 1, 3, 100}) {
    SymbolTable t;
    for (std::size_t i = 0; i < defs.size(); ++i) {
      t.add_symbol(defs[i].name, defs[i].value);
      if (batch != 0 && (i + 1) % static_cast<std::size_t>(batch) == 0) t.build_index();
    }
    SCOPED_TRACE(batch);
    // Definition order, MIPS16 mark and address.
    ASSERT_EQ(t.size(), defs.size());
    std::size_t i = 0;
    for (const SymbolTable::Symbol s : t) {
      EXPECT_EQ(s.name, defs[i].name);
      EXPECT_EQ(s.value, defs[i].value);
      EXPECT_EQ(s.mips16(), (defs[i].value & 1) != 0);
      EXPECT_EQ(s.address(), defs[i].value & ~1u);
      ++i;
    }
    EXPECT_EQ(i, defs.size());
    EXPECT_EQ(t.end() - t.begin(), static_cast<std::ptrdiff_t>(defs.size()));
    EXPECT_EQ(t.begin()[1].name, "fn16");
    // By name: the first defined.
    struct ByName { const char* name; bool found; uint32_t value; } names[] = {
        {"main", true, 0x80001000}, {"dup", true, 0x80003000}, {"fn16", true, 0x80002001},
        {"", true, 0x80005000},     {"zero", true, 0},         {"a_rather_long_symbol_name_indeed", true, 0x80006000},
        {"nope", false, 0},         {"du", false, 0},           {"dupe", false, 0}};
    for (const ByName& c : names) {
      const auto s = t.find(c.name);
      ASSERT_EQ(s.has_value(), c.found) << c.name;
      if (s) {
        EXPECT_EQ(s->value, c.value) << c.name;
        EXPECT_EQ(s->name, c.name);
      }
    }
    // By address: at or below, value compared whole; labels as a listing's.
    struct ByAddress { uint32_t address; const char* name; const char* label; const char* column; } addresses[] = {
        {0x0, "zero", "zero       ", "        zero       "},
        {0x80000fff, "zero", "zero+0x80000fff", "        zero+0x80000fff"},
        {0x80001000, "main", "main       ", "        main       "},
        {0x80002000, "main", "main+0x1000", "        main+0x1000"},
        {0x80002001, "fn16", "fn16       ", "        fn16       "},
        {0x80003004, "dup", "dup+0x4   ", "         dup+0x4   "},
        {0x80004000, "dup", "dup       ", "         dup       "},
        {0x80005002, "", "+0x2   ", "            +0x2   "},
        {0x80006010, "a_rather_long_symbol_name_indeed", "a_rather_long_symbol_name_indeed+0x10  ",
         "a_rather_lon+0x10  "},
        {0xfffffffe, "fn16", "fn16+0x7fff8ffe", "        fn16+0x7fff8ffe"},
        {0xffffffff, "top", "top       ", "         top       "}};
    for (const ByAddress& c : addresses) {
      const auto s = t.at_or_below(c.address);
      ASSERT_TRUE(s.has_value()) << std::hex << c.address;
      EXPECT_EQ(s->name, c.name) << std::hex << c.address;
      EXPECT_EQ(t.label_of(c.address), c.label) << std::hex << c.address;
      EXPECT_EQ(t.label_of(c.address, SymbolTable::label_width), c.column) << std::hex << c.address;
    }
  }
  SymbolTable none;
  none.add_symbol("high", 0x1000);
  EXPECT_FALSE(none.at_or_below(0xfff).has_value());
  EXPECT_EQ(none.label_of(0xfff), "");
  EXPECT_FALSE(SymbolTable().find("x").has_value());
  EXPECT_EQ(SymbolTable().begin(), SymbolTable().end());
}

// The index by name is made by the first lookup by name: threads that look
// names up at once in a table added to since share it safely, and each
// finds the first defined symbol of every name.
TEST(SymbolTable, LookupsByNameInManyThreadsAtOnceAgree) {
  const auto name = [](uint32_t i) { return std::string(1, 's').append(std::to_string(i)); };
  SymbolTable t;
  for (uint32_t i = 0; i < 3000; ++i) t.add_symbol(name(i % 1000), 0x1000 + 4 * i);
  t.build_index();
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&t, &wrong, &name, k] {
      for (uint32_t i = 0; i < 1000; ++i) {
        const auto s = t.find(name(i));
        if (!s || s->value != 0x1000 + 4 * i) ++wrong[static_cast<std::size_t>(k)];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  // Added to after the first lookups: the next one sees the new name.
  t.add_symbol("late", 0x100);
  t.build_index();
  ASSERT_TRUE(t.find("late").has_value());
  EXPECT_EQ(t.find("s5")->value, 0x1000u + 4 * 5);
  SymbolTable copy = t;
  EXPECT_EQ(copy.find("late")->value, 0x100u);
}

TEST(SymbolTable, StrccatAppendsAndPassesNullThrough) {
  std::string s = "ab";
  EXPECT_EQ(strccat(&s, 'c'), &s);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(strccat(nullptr, 'c'), nullptr);
}

}  // namespace
}  // namespace morvel
