// SPDX-License-Identifier: MIT
// Fuzz target: the listing formatted by worker threads against the listing
// of one thread.
//
// The first bytes choose the run and the symbols, the rest are the image's
// bytes:
//   h[0] bit 0 -l, bit 1 -m, bits 2-3 the number of threads less 2
//   h[1] the size of a piece less 4 (the writer gathers runs into pieces)
//   h[2..5] the address of the first byte
//   h[6] the lengths of the runs the bytes are handed over in: 1 + h[6] % 64;
//        bit 6 leaves three bytes out after every other run, bit 7 sets a
//        second length, 1 + h[6] / 2
//   h[7] the number of symbols (at most 31); each takes three bytes: an
//        offset from the first address less 64 (16 bits), and a byte whose
//        bit 0 marks a MIPS16 routine, bits 1-5 the name's length less 1 and
//        bit 6 adds it between the runs instead of before them
// The text of both runs must be the same byte for byte, and every piece must
// end where the next one was cut to begin.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvel/symtab.h"
#include "text/output.h"
#include "writers/listing.h"

namespace {

using morvel::ListingSettings;
using morvel::ListingWriter;
using morvel::Output;
using morvel::SymbolTable;

struct Symbol {
  uint32_t value;
  std::string name;
  bool late;
};

struct Run {
  ListingSettings settings;
  uint32_t base = 0;
  std::vector<std::size_t> lengths;
  bool breaks = false;
  std::vector<Symbol> symbols;
  const uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

std::string listing(const Run& run, const ListingSettings& settings, uint64_t& miscut) {
  SymbolTable table;
  Output out;
  {
    ListingWriter writer(out, settings, table);
    writer.start_file();
    for (const Symbol& s : run.symbols)
      if (!s.late) writer.symbol(s.value, s.name);
    table.build_index();
    std::size_t at = 0;
    uint32_t last = run.base;
    for (std::size_t k = 0; at < run.size; ++k) {
      if (k == 3) {
        for (const Symbol& s : run.symbols)
          if (s.late) writer.symbol(s.value, s.name);
        table.build_index();
      }
      const std::size_t n = std::min(run.lengths[k % run.lengths.size()], run.size - at);
      writer.bytes(run.base + static_cast<uint32_t>(at), run.bytes + at, n);
      last = run.base + static_cast<uint32_t>(at + n - 1);
      at += n;
      if (run.breaks && k % 2 == 1) at += 3;
    }
    writer.end_file(last);
    miscut = writer.miscut_pieces();
  }
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  Run run;
  run.settings.order.little = (data[0] & 1) != 0;
  run.settings.ocm = (data[0] & 2) != 0;
  run.base = uint32_t{data[2]} << 24 | uint32_t{data[3]} << 16 | uint32_t{data[4]} << 8 | data[5];
  run.lengths.push_back(1 + data[6] % 64);
  if (data[6] & 0x80) run.lengths.push_back(1 + data[6] / 2);
  run.breaks = (data[6] & 0x40) != 0;
  std::size_t at = 8;
  for (unsigned k = 0; k < data[7] % 32u && at + 3 <= size; ++k, at += 3) {
    const int offset = (data[at] << 8 | data[at + 1]) - 64;
    const uint8_t how = data[at + 2];
    const uint32_t value = (run.base + static_cast<uint32_t>(offset)) & ~uint32_t{1};
    run.symbols.push_back({value | (how & 1u), std::string(1 + (how >> 1 & 31), static_cast<char>('a' + k)),
                           (how & 0x40) != 0});
  }
  run.bytes = data + at;
  run.size = size - at;
  if (run.size == 0) return 0;

  ListingSettings one = run.settings;
  one.threads = 1;
  ListingSettings many = run.settings;
  many.threads = 2 + (data[0] >> 2 & 3);
  many.piece = 4 + data[1];
  uint64_t miscut_one = 0;
  uint64_t miscut_many = 0;
  const std::string want = listing(run, one, miscut_one);
  const std::string got = listing(run, many, miscut_many);
  if (got != want) {
    std::fprintf(stderr, "the listing of %u threads differs from that of one\n", many.threads);
    std::abort();
  }
  if (miscut_many != 0) {
    std::fprintf(stderr, "a piece did not end where the next one was cut to begin\n");
    std::abort();
  }
  return 0;
}
