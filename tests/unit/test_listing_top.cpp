// SPDX-License-Identifier: MIT
// The last addresses below 2^32: every listing line there is labelled as a
// plain walk of the symbol table says (the symbol with the greatest value
// at or below the line's lookup address, the earliest defined of equal
// values, the offset modulo 2^32), and the mode is set as the walk says,
// on one thread and on many, whatever the symbols around the top.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "helpers/run_tool.h"
#include "morvel/disasm.h"
#include "morvel/srec.h"
#include "morvel/symtab.h"
#include "morvel/writers.h"
#include "text/output.h"
#include "writers/byte_order.h"
#include "writers/listing.h"
#include "writers/words.h"

namespace morvel {
namespace {

struct Symbol {
  uint32_t value;
  std::string name;
};

struct Span {
  uint32_t address;
  uint32_t length;
};

// The label of `at` from a walk of the symbols: the name cut and
// right-aligned to the label column, then seven spaces or "+0x%-4x" of the
// offset; the address with bit 0 cleared where no symbol lies at or below.
std::string walked_label(const std::vector<Symbol>& symbols, uint32_t at) {
  const Symbol* best = nullptr;
  for (const Symbol& s : symbols)
    if (s.value <= at && (best == nullptr || s.value > best->value)) best = &s;
  char text[64];
  if (best == nullptr) {
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(at & ~uint32_t{1}));
    return text;
  }
  const uint32_t offset = at - best->value;
  if (offset == 0)
    std::snprintf(text, sizeof text, "%12.12s       ", best->name.c_str());
  else
    std::snprintf(text, sizeof text, "%12.12s+0x%-4lx", best->name.c_str(), static_cast<unsigned long>(offset));
  return text;
}

// The mode at a word from a walk of the symbols: a symbol whose value with
// bit 0 cleared is the address sets it, a MIPS16 one (odd value) first.
void walked_mode(const std::vector<Symbol>& symbols, uint32_t address, int& tiny) {
  if ((address & 1) != 0) return;
  bool mips16 = false;
  bool mips32 = false;
  for (const Symbol& s : symbols) {
    mips16 = mips16 || s.value == address + 1;
    mips32 = mips32 || s.value == address;
  }
  if (mips16) tiny = 1;
  else if (mips32) tiny = 0;
}

// The label every line must begin with, in order: the lines' addresses from
// the word register, the modes and labels from the walks; the formatter
// (without symbols) only tells how many bytes each MIPS16 line takes.
std::vector<std::string> walked_labels(const std::vector<Symbol>& symbols, const std::vector<Span>& runs,
                                       const std::vector<uint8_t>& bytes, ByteOrder order) {
  DisasmContext ctx;
  WordRegister words;
  words.reset();
  int tiny = 0;
  std::vector<std::string> labels;
  std::string line;
  auto word = [&](uint32_t address) {
    walked_mode(symbols, address, tiny);
    const uint32_t at = tiny ? address + 1 : address;
    labels.push_back(walked_label(symbols, at));
    // A MIPS16 line, or one off a word boundary in MIPS32 mode, that takes
    // one halfword.
    if ((tiny || (at & 3) != 0) && disasm(ctx, line, at, order.halfwords(words.word())) == at + 2)
      words.step_back_halfword();
  };
  std::size_t k = 0;
  for (const Span& r : runs) {
    words.feed(r.address, bytes.data() + k, r.length, word);
    k += r.length;
  }
  words.finish(runs.back().address + runs.back().length - 1, word);
  return labels;
}

// The listing writer's text of the runs, split into lines.
std::vector<std::string> listed_lines(const std::vector<Symbol>& symbols, const std::vector<Span>& runs,
                                      const std::vector<uint8_t>& bytes, ListingSettings settings) {
  SymbolTable table;
  Output out;
  {
    ListingWriter writer(out, settings, table);
    writer.start_file();
    for (const Symbol& s : symbols) writer.symbol(s.value, s.name);
    table.build_index();
    std::size_t k = 0;
    for (const Span& r : runs) {
      writer.bytes(r.address, bytes.data() + k, r.length);
      k += r.length;
    }
    writer.end_file(runs.back().address + runs.back().length - 1);
  }
  std::vector<std::string> lines;
  const std::string text = out.str();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

TEST(ListingTop, TheLastAddressesAreLabelledAsTheTableWalkSays) {
  constexpr uint32_t top = 0xffffffff;
  std::mt19937 random(26);
  // Random halfwords with many MIPS16 EXTEND and jal prefixes, so that
  // MIPS16 lines of two halfwords end at and cross the top.
  std::vector<uint8_t> bytes(512);
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    const unsigned r = random() % 4;
    bytes[at] = static_cast<uint8_t>(r == 0 ? 0xf0 | (random() & 7) : r == 1 ? 0x18 : random());
    bytes[at + 1] = static_cast<uint8_t>(random());
  }
  // The runs: the last bytes below the top from each of the four places
  // in a word, ending at the top or a byte or two below it (a padded last
  // word); in records; and with gaps, so that a word spanning them starts
  // at any address, the top one included.
  struct Layout {
    const char* what;
    std::vector<Span> runs;
  };
  std::vector<Layout> layouts;
  for (uint32_t start = top - 400; start <= top - 397; ++start) {
    for (uint32_t end = top; end >= top - 2; --end) {
      layouts.push_back({"one run", {{start, end - start + 1}}});
      std::vector<Span> records;
      for (uint64_t a = start; a <= end; a += 32)
        records.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(std::min<uint64_t>(32, end - a + 1))});
      layouts.push_back({"records", records});
    }
  }
  for (uint32_t before = 1; before <= 3; ++before) {
    // `before` bytes below a gap, then the last one, two or three bytes.
    for (uint32_t last = 1; last <= 3; ++last)
      layouts.push_back({"a word across a gap", {{top - 300, 200 + before}, {top - last + 1, last}}});
  }
  // Symbols around the top: at it and the addresses just below, at and
  // between the lines' addresses, just above the first line, far below
  // all, none below the first lines, equal values (the first defined
  // labels), names longer than the column.
  struct Table {
    const char* what;
    std::vector<Symbol> symbols;
  };
  auto scattered = [&](uint32_t from, int count, int parity) {
    std::vector<Symbol> s;
    std::mt19937 pick(static_cast<unsigned>(count * 7 + parity));
    for (int k = 0; k < count; ++k) {
      uint32_t v = top - static_cast<uint32_t>(pick() % (top - from + 1));
      if (parity >= 0) v = (v & ~uint32_t{1}) | static_cast<uint32_t>(parity);
      s.push_back({v, std::string(1 + pick() % 16, static_cast<char>('a' + k % 26))});
    }
    return s;
  };
  std::vector<Table> tables;
  {
    std::vector<Symbol> mips32 = {{0x10, "low"}, {top - 1, "top_pair"}, {top - 3, "below_top"},
                                  {top - 3, "same_value"}, {top - 399, "second"}, {top - 396, "above_first"}};
    for (const Symbol& s : scattered(top - 420, 40, 0)) mips32.push_back(s);
    mips32.push_back({top, "the_very_top"});
    tables.push_back({"MIPS32", mips32});
    std::vector<Symbol> mips16 = {{0x11, "low16"}, {top - 399, "from_the_start"}, {top - 397, "from_two_on"},
                                  {top, "top16"}, {top, "top16_again"}, {top - 201, "long_mips16_routine_name"}};
    for (const Symbol& s : scattered(top - 400, 60, 1)) mips16.push_back(s);
    mips16.push_back({top - 100, "back_to_mips32"});
    tables.push_back({"MIPS16", mips16});
    tables.push_back({"mixed", scattered(top - 410, 80, -1)});
    tables.push_back({"none below the first lines", {{top - 200, "late"}, {top - 199, "late16"}, {top, "t"}}});
    tables.push_back({"only at the top", {{top, "last"}}});
    tables.push_back({"only far below", {{0, "zero"}}});
  }
  for (const Table& table : tables) {
    for (const Layout& layout : layouts) {
      for (const bool little : {false, true}) {
        const std::vector<std::string> want = walked_labels(table.symbols, layout.runs, bytes, ByteOrder{little});
        for (const unsigned threads : {1u, 3u}) {
          for (const uint64_t piece : {uint64_t{5}, uint64_t{64}}) {
            if (threads == 1 && piece != 5) continue;
            const ListingSettings settings{ByteOrder{little}, false, threads, piece};
            const std::vector<std::string> got = listed_lines(table.symbols, layout.runs, bytes, settings);
            ASSERT_EQ(got.size(), want.size()) << table.what << ", " << layout.what;
            for (std::size_t k = 0; k < want.size(); ++k) {
              ASSERT_EQ(got[k].substr(0, want[k].size() + 1), want[k] + " ")
                  << table.what << ", " << layout.what << std::hex << " from " << layout.runs[0].address
                  << " to " << layout.runs.back().address + layout.runs.back().length - 1 << std::dec
                  << ", little " << little << ", threads " << threads << ", piece " << piece << ", line " << k;
            }
          }
        }
      }
    }
  }
}

// The library's listing writer, on one thread and on many, over the same
// files: a padded last byte at the top, a word that spans a gap up to it,
// and data moved to the top by an offset (the tool's -T). Its text is the
// tool's, whose line of the top is labelled as the walk says.
TEST(ListingTop, TheLibrarysListingWriterLabelsTheTopAsTheToolDoes) {
  struct Case {
    const char* what;
    std::string text;
    uint32_t offset;
    const char* top_line;  // the line of the word at 0xffffffff
    bool last;             // the last line, else the first
  };
  const Case cases[] = {
      {"a padded last byte", "S40C00000010sym,00\nS306FFFFFFFF6598\n", 0,
       "         sym+0xffffffef 6500     nop     ", false},
      {"a word across a gap",
       "S320FFFFFFFE4DA821D6C2871757D7DC6842008C625E7F2CCED183CA83E7CFC09474\nS307FFFFFFFEC42613\n"
       "S40B00000001l,00\n",
       // MIPS16 from 0 on (l): the word at the top, at an odd address, goes
       // to the MIPS32 formatter at the address + 1, which wraps around to 0.
       0, "00000000 26000000 addiu   zero,s0,0x0", true},
      {"moved to the top", "S40D00000010sym,00\nS30D00000000650024420000000027\n", 0xffffffff,
       "         sym+0xffffffef 6500     nop     ", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    if (c.offset != 0) args.push_back("-TFFFFFFFF");
    const std::string tool = testing::run_tool(args, c.text).out;
    ASSERT_FALSE(tool.empty()) << c.what;
    const std::size_t from = c.last ? tool.rfind('\n', tool.size() - 2) + 1 : 0;
    ASSERT_EQ(tool.substr(from, tool.find('\n', from) - from), c.top_line) << c.what;
    for (const unsigned threads : {1u, 4u}) {
      LoadResult loaded = load_srecords_from_text(c.text);
      std::string listing;
      auto writer =
          make_listing_writer(OutputSink::memory(listing), loaded.symbols, ListingOptions{false, false, threads});
      ASSERT_TRUE(write_image(loaded.image, *writer, WriteOptions{c.offset, false})) << c.what;
      EXPECT_EQ(listing, tool) << c.what << ", threads " << threads;
    }
  }
}

}  // namespace
}  // namespace morvel
