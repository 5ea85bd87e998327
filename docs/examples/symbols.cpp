// SPDX-License-Identifier: MIT
// The symbols of a file without a listing: each in definition order with
// its MIPS16 mark, a lookup by name and by address, the label text of an
// address; then the image listed with the symbols of another table, which
// the listing only reads (as a table loaded from a separate .s4 file).
#include <morvel/morvel.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1]);
  if (loaded.status != morvel::LoadStatus::ok) return 1;
  const morvel::SymbolTable& symbols = loaded.symbols;

  for (const morvel::SymbolTable::Symbol s : symbols)
    std::printf("%08x %-6s %.*s\n", s.address(), s.mips16() ? "mips16" : "", static_cast<int>(s.name.size()),
                s.name.data());

  if (const auto main_fn = symbols.find("main")) std::printf("main is at %08x\n", main_fn->value);
  if (!symbols.find("no_such_symbol")) std::printf("no_such_symbol: none\n");
  if (const auto s = symbols.at_or_below(0x80001034))
    std::printf("80001034 lies in %.*s\n", static_cast<int>(s->name.size()), s->name.data());
  std::printf("label of 80001034: \"%s\"\n", symbols.label_of(0x80001034).c_str());
  std::printf("label column:      \"%s\"\n", symbols.label_of(0x80001034, morvel::SymbolTable::label_width).c_str());

  // The same image labelled by a table of its own: one symbol, "start".
  morvel::SymbolTable other;
  other.add_symbol("start", 0x80001030);
  other.build_index();
  std::string text;
  const auto listing = morvel::make_listing_writer(morvel::OutputSink::memory(text), other);
  if (!listing || !morvel::write_image(loaded.image, *listing)) return 1;
  // Its first two lines from "start" on.
  const std::size_t from = text.rfind('\n', text.find("start ")) + 1;
  const std::size_t to = text.find('\n', text.find('\n', from) + 1) + 1;
  std::fputs(text.substr(from, to - from).c_str(), stdout);
  return 0;
}
