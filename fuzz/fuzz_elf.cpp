// SPDX-License-Identifier: MIT
// Fuzz target: morvel-syms over arbitrary ELF bytes.
//
// The first byte chooses -g and an offset; the rest is the file, read with
// libelf from memory. A file either fails with a fault and no symbols, or
// its symbols go through the record writer, and morvel's own S4 decoder must
// read back every entry with its value and its name as cut, from records
// whose counts stay within one byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/srec_decoder.h"
#include "syms/elf_symbols.h"
#include "syms/s4_records.h"

namespace {

struct Entries : morvel::DecodeSink {
  std::vector<morvel::syms::Symbol> got;
  void data(uint32_t, const uint8_t*, int) override {}
  void error(long) override {}
  void entry(uint32_t) override {}
  void symbol(uint32_t value, std::string_view name) override { got.push_back({value, std::string(name)}); }
};

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  morvel::syms::Selection sel;
  sel.external_only = (data[0] & 1) != 0;
  sel.offset = (data[0] & 2) != 0 ? 0x80000000u : 0;
  morvel::syms::FileSymbols f = morvel::syms::read_elf_symbols(data + 1, size - 1, sel);
  if (f.fault != morvel::syms::Fault::none) {
    if (!f.symbols.empty()) broken("a faulty file yields symbols");
    if (morvel::syms::describe(f).empty()) broken("a fault without a message");
    return 0;
  }
  for (std::size_t i = 1; i < f.symbols.size(); ++i) {
    if (f.symbols[i].value < f.symbols[i - 1].value) broken("symbols out of address order");
  }
  std::string out;
  std::vector<morvel::syms::NameCut> cuts;
  morvel::syms::write_records(f.symbols, out, cuts);
  Entries e;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string_view line(out.data() + start, nl - start);
    if (morvel::symrec(line, e) != 0) broken("a record morvel cannot decode");
  }
  if (start != out.size()) broken("a record without a line end");
  if (e.got.size() != f.symbols.size()) broken("entries lost in the records");
  std::size_t ncut = 0;
  for (std::size_t i = 0; i < e.got.size(); ++i) {
    const std::string& name = f.symbols[i].name;
    std::string_view want = morvel::syms::fitted_name(name, nullptr);
    if (e.got[i].value != f.symbols[i].value || e.got[i].name != want) broken("an entry reads back otherwise");
    if (want.size() != name.size()) ++ncut;
  }
  if (ncut != cuts.size()) broken("a name cut without a note");
  return 0;
}
