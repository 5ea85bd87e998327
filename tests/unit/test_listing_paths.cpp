// SPDX-License-Identifier: MIT
// The listing writer formats each line straight into the output buffer; the
// library's disasm and dis16 format into a string. Both go through one
// formatter: the same words must give the same text either way, MIPS32 and
// MIPS16, with and without symbols, in either byte order, whole or cut to the
// second column, however the bytes are split into runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "morvel/disasm.h"
#include "morvel/symtab.h"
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

// The listing as the string formatters give it: every byte through the word
// register, the mode from the symbols, each line from disasm.
std::string through_strings(const std::vector<Symbol>& symbols, const std::vector<uint8_t>& bytes,
                            uint32_t base, ListingSettings settings) {
  SymbolTable table;
  for (const Symbol& s : symbols) table.newsym(s.name, s.value);
  table.build_index();
  DisasmContext ctx;
  ctx.symbols = &table;
  ctx.isa = settings.isa;
  WordRegister words;
  words.reset();
  int tiny = 0;
  std::string listing;
  std::string line;
  auto word = [&](uint32_t address) {
    table.setTiny(address, tiny);
    const uint32_t w = words.word();
    if (tiny) {
      if (disasm(ctx, line, address + 1, settings.order.halfwords(w)) == address + 3)
        words.step_back_halfword();
    } else if ((address & 3) != 0) {
      // Off a word boundary the MIPS16 formatter lists the word's halfwords.
      if (disasm(ctx, line, address, settings.order.halfwords(w)) == address + 2) words.step_back_halfword();
      if (settings.ocm) col2only(line);
    } else {
      disasm(ctx, line, address, settings.order.word(w));
      if (settings.ocm) col2only(line);
    }
    listing += line;
    listing += '\n';
  };
  words.feed(base, bytes.data(), bytes.size(), word);
  words.finish(base + static_cast<uint32_t>(bytes.size()) - 1, word);
  return listing;
}

// The listing writer, given the bytes in runs of the lengths `cuts` cycles
// through. Without `index` the symbol table is left unindexed, which the
// writer reads by its slower lookups.
std::string through_writer(const std::vector<Symbol>& symbols, const std::vector<uint8_t>& bytes,
                           uint32_t base, ListingSettings settings, const std::vector<std::size_t>& cuts,
                           bool index = true) {
  SymbolTable table;
  Output out;
  ListingWriter writer(out, settings, table);
  writer.start_file();
  for (const Symbol& s : symbols) writer.symbol(s.value, s.name);
  if (index) table.build_index();
  std::size_t at = 0;
  for (std::size_t k = 0; at < bytes.size(); ++k) {
    const std::size_t n = std::min(cuts[k % cuts.size()], bytes.size() - at);
    writer.bytes(base + static_cast<uint32_t>(at), bytes.data() + at, n);
    at += n;
  }
  writer.end_file(base + static_cast<uint32_t>(bytes.size()) - 1);
  return out.str();
}

// The listing writer given `bytes` in runs of the lengths `lengths` cycles
// through, each run following the last or, with `breaks`, three bytes later
// after every third run; the last symbol is added halfway, between two runs,
// as a library client may. Counts the writer's pieces into `pieces` and
// `miscut` where given.
std::string through_runs(const std::vector<Symbol>& symbols, const std::vector<uint8_t>& bytes, uint32_t base,
                         ListingSettings settings, const std::vector<std::size_t>& lengths, bool breaks,
                         uint64_t* pieces = nullptr, uint64_t* miscut = nullptr) {
  SymbolTable table;
  Output out;
  {
    ListingWriter writer(out, settings, table);
    writer.start_file();
    const std::size_t late = symbols.empty() ? 0 : symbols.size() - 1;
    for (std::size_t k = 0; k < late; ++k) writer.symbol(symbols[k].value, symbols[k].name);
    table.build_index();
    std::size_t at = 0;
    uint32_t last = base;
    for (std::size_t k = 0; at < bytes.size(); ++k) {
      if (k == 20 && late < symbols.size()) {
        writer.symbol(symbols[late].value, symbols[late].name);
        table.build_index();
      }
      const std::size_t n = std::min(lengths[k % lengths.size()], bytes.size() - at);
      writer.bytes(base + static_cast<uint32_t>(at), bytes.data() + at, n);
      last = base + static_cast<uint32_t>(at + n - 1);
      at += n;
      if (breaks && k % 3 == 2) at += 3;
    }
    writer.end_file(last);
    if (pieces != nullptr) *pieces = writer.pieces();
    if (miscut != nullptr) *miscut = writer.miscut_pieces();
  }
  return out.str();
}

TEST(ListingPaths, TheWriterAndTheStringFormattersGiveTheSameText) {
  std::mt19937 random(5);
  // Random words, and a stretch of each kind that random words seldom give:
  // zeros, branches and jumps (labelled targets), MIPS16 jal and EXTEND,
  // Release 2 words (ext, bc1t on a condition code, the MIPS16e save with
  // EXTEND and jrc).
  std::vector<uint8_t> bytes(4096 + 2);  // not a whole number of words
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  const uint32_t seeded[] = {0x00000000, 0x10000004, 0x0c000400, 0x08000410, 0x0411fff0,
                             0x18100040, 0xf0021000, 0xf3e06a08, 0x2205b202, 0x65006500,
                             0x7c623580, 0x4505fffc, 0xf70864f8, 0xe8a064f4};
  for (std::size_t i = 0; i < std::size(seeded); ++i) {
    for (int k = 0; k < 4; ++k) bytes[64 + 4 * i + k] = static_cast<uint8_t>(seeded[i] >> (24 - 8 * k));
    for (int k = 0; k < 4; ++k) bytes[2112 + 4 * i + k] = static_cast<uint8_t>(seeded[i] >> (24 - 8 * k));
  }
  // At a word address, at an odd one, and where the addresses wrap around.
  for (const uint32_t base : {0x80001000u, 0x80001001u, 0xfffff800u}) {
  // MIPS32 from the start, MIPS16 (odd values) from the middle on and back,
  // names shorter and longer than the label column, one longer than any
  // line, and symbols on halfwords and on targets.
  const std::vector<Symbol> symbols = {
      {base, "start"},
      {base + 0x40, "a_name_longer_than_the_column"},
      {base + 0x103, "halfword_entry"},
      {base + 0x800 + 1, "mips16_routine"},
      {base + 0x900, "back_to_mips32"},
      {base + 0xa00 + 1, std::string(300, 'n')},
      {base + 0xb00, "x"},
      {0x00001000, "low"},
      {0x08000100, "jal_target"},
  };
  const std::vector<std::vector<std::size_t>> splits = {{4096 + 2}, {32}, {1, 2, 3, 5, 7}, {6, 10}};
  for (const Isa isa : {Isa::classic, Isa::mips32r2}) {
  for (const bool little : {false, true}) {
    for (const bool ocm : {false, true}) {
      for (const auto& with : {std::vector<Symbol>{}, symbols}) {
        ListingSettings one{ByteOrder{little}, ocm};
        one.isa = isa;
        const std::string want = through_strings(with, bytes, base, one);
        for (const auto& cuts : splits) {
          for (const bool index : {true, false}) {
            for (const unsigned threads : {1u, 3u}) {
              ListingSettings settings{ByteOrder{little}, ocm, threads, 64};
              settings.isa = isa;
              ASSERT_EQ(through_writer(with, bytes, base, settings, cuts, index), want)
                  << std::hex << "base " << base << std::dec << " little " << little << " ocm " << ocm
                  << " symbols " << with.size() << " cut " << cuts[0] << " index " << index << " threads "
                  << threads << " isa " << static_cast<int>(isa);
            }
          }
        }
      }
    }
  }
  }
  }
}

// A jump to a symbol whose name is longer than any fixed room, and one
// longer than the whole output buffer: the line grows to hold it on both
// paths.
TEST(ListingPaths, TargetsWithVeryLongNamesComeOutWhole) {
  constexpr uint32_t base = 0x00400000;
  for (const std::size_t length : {std::size_t{5000}, Output::block + 100}) {
    const std::vector<Symbol> symbols = {{base, "here"}, {0x00400100, std::string(length, 'z')}};
    // j 0x400100, jal 0x400100 (MIPS16, from an odd routine), a nop between
    std::vector<uint8_t> bytes = {0x08, 0x10, 0x00, 0x40, 0, 0, 0, 0, 0x18, 0x10, 0x00, 0x40};
    std::vector<Symbol> with_mips16 = symbols;
    with_mips16.push_back({base + 8 + 1, "m16"});
    for (const auto& with : {symbols, with_mips16}) {
      const std::string want = through_strings(with, bytes, base, ListingSettings{});
      EXPECT_NE(want.find(std::string(length, 'z') + "       "), std::string::npos);
      EXPECT_EQ(through_writer(with, bytes, base, ListingSettings{}, {12}), want);
      EXPECT_EQ(through_writer(with, bytes, base, ListingSettings{}, {1}), want);
    }
  }
}

// Worker threads: the writer gathers the bytes of runs that follow each
// other into pieces, cuts each where the walk of the lines reaches its size,
// and formats the pieces side by side. The text must be that of one thread
// whatever the pieces' size, the runs' lengths and breaks, the mode, the
// symbols (one added halfway) and the byte order; and every piece must end
// where the next one was cut to begin.
TEST(ListingPaths, WorkerThreadsGiveTheTextOfOneThread) {
  std::mt19937 random(11);
  std::vector<uint8_t> bytes(4 * 1024 + 3);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  // MIPS16 jal and EXTEND prefixes, often, so that two-halfword lines cross
  // the pieces' ends; and runs of zero words.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const unsigned r = random() % 8;
    if (r == 0) bytes[at] = 0xf0 | (bytes[at] & 0x07);
    if (r == 1) bytes[at + 2] = 0x18 | (bytes[at + 2] & 0x07);
    if (r == 2) bytes[at] = bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
  }
  struct Place {
    const char* what;
    uint32_t base;
    bool gathered;  // whether a run that crosses no break is gathered
  };
  const Place places[] = {
      {"word-aligned", 0x80001000, true},
      {"odd", 0x80001001, true},
      {"halfword", 0x00400002, true},
      {"wrapping around the address space", 0xfffff000, false},
  };
  struct Symbols {
    const char* what;
    int count;
  };
  const Symbols tables[] = {{"none", 0}, {"few", 6}, {"many", 200}};
  struct Runs {
    const char* what;
    std::vector<std::size_t> lengths;
    bool breaks;  // a few bytes left out after every third run
  };
  const Runs runs[] = {
      {"one run", {bytes.size()}, false},
      {"records", {32}, false},
      {"ragged", {1, 2, 3, 5, 7, 250}, false},
      {"the first run short", {2, 3000}, false},
      {"records with breaks", {32}, true},
  };
  for (const Place& place : places) {
    for (const Symbols& table : tables) {
      std::vector<Symbol> symbols;
      std::mt19937 pick(static_cast<unsigned>(table.count));
      for (int k = 0; k < table.count; ++k) {
        // Word and halfword places, MIPS16 (odd) and MIPS32 values, and a
        // few below and above the bytes.
        const uint32_t offset = static_cast<uint32_t>(pick() % (bytes.size() + 64)) & ~uint32_t{1};
        const uint32_t odd = pick() % 2;
        symbols.push_back({place.base + offset - 32 + odd, std::string(1 + pick() % 30, 'a' + k % 26)});
      }
      for (const Runs& r : runs) {
        for (const bool little : {false, true}) {
          for (const bool ocm : {false, true}) {
            if (ocm && little) continue;
            const ListingSettings one{ByteOrder{little}, ocm, 1};
            const std::string want = through_runs(symbols, bytes, place.base, one, r.lengths, r.breaks);
            for (const unsigned threads : {2u, 3u}) {
              for (const uint64_t piece : {uint64_t{5}, uint64_t{64}, uint64_t{1000}}) {
                ListingSettings many{ByteOrder{little}, ocm, threads, piece};
                uint64_t pieces = 0;
                uint64_t miscut = 0;
                const std::string got =
                    through_runs(symbols, bytes, place.base, many, r.lengths, r.breaks, &pieces, &miscut);
                ASSERT_EQ(got, want) << place.what << ", symbols " << table.what << ", " << r.what
                                     << ", little " << little << " ocm " << ocm << ", threads " << threads
                                     << ", piece " << piece;
                EXPECT_EQ(miscut, 0u) << place.what << ", " << table.what << ", " << r.what << ", piece "
                                      << piece;
                if (place.gathered && r.lengths.size() == 1 && r.lengths[0] == bytes.size()) {
                  EXPECT_GT(pieces, 0u) << place.what << ", " << r.what << ", piece " << piece;
                }
              }
            }
          }
        }
      }
    }
  }
}

// dis16 appends to what the line already holds, and the comment column
// counts from the start of the line, whatever it holds.
TEST(ListingPaths, Dis16AppendsAfterAnyLabelAndKeepsTheCommentColumn) {
  DisasmContext ctx;
  for (const std::string& label : {std::string(), std::string("x"), std::string(70, 'y')}) {
    std::string line = label;
    dis16(ctx, line, 0x00400001, 0x6a640000);  // li v0,100 with a comment
    const std::string rest = " 6a64     li      v0,100";
    ASSERT_EQ(line.substr(0, label.size() + rest.size()), label + rest);
    const std::size_t hash = line.find('#', label.size());
    EXPECT_EQ(hash, std::max<std::size_t>(60, label.size() + rest.size())) << label.size();
    EXPECT_EQ(line.substr(hash), "# 0x00000064");
  }
}

}  // namespace
}  // namespace morvel
