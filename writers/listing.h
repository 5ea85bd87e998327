// SPDX-License-Identifier: MIT
// Disassembly listing (the default) and its "ocm info" form (-m): every word
// of the image through disasm as one listing line. A symbol that starts at a
// word sets the mode: MIPS16 for an odd value, MIPS32 for an even one; every
// file starts in MIPS32 mode. Under -m a MIPS32 line is cut to its second
// column, the instruction word; MIPS16 lines stay whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "morvel/disasm.h"
#include "morvel/symtab.h"
#include "text/output.h"
#include "writers/byte_order.h"
#include "writers/words.h"
#include "writers/writer.h"

namespace morvel {

struct ListingSettings {
  ByteOrder order;   // -l
  bool ocm = false;  // -m: MIPS32 lines cut to their second column
};

class ListingWriter final : public Writer {
 public:
  // The S4 entries of every file go into `symbols`, which labels this and
  // every later file.
  ListingWriter(Output& out, ListingSettings settings, SymbolTable& symbols);

  void start_file() override;
  void symbol(uint32_t value, std::string_view name) override {
    symbols_.newsym(name, value);
    span_ = SymbolTable::LabelSpan{};
  }
  void bytes(uint32_t address, const uint8_t* data, uint64_t n) override;
  void end_file(uint32_t last) override;

 private:
  void update_room();
  uint64_t whole_words(uint32_t address, const uint8_t* data, uint64_t i, uint64_t n);
  char* line(char* p, uint32_t address, uint32_t w, uint32_t& taken);
  char* labelled_line(char* p, uint32_t address, uint32_t w, uint32_t& taken);
  uint32_t word(uint32_t address, uint32_t w);

  Output& out_;
  ListingSettings settings_;
  SymbolTable& symbols_;
  DisasmContext dis_;
  std::size_t fixed_room_ = 0;  // line_room of dis_ without symbols, and the newline
  std::size_t room_ = 0;        // the same with the symbols
  std::string line_;            // a line longer than the output buffer
  WordRegister words_;
  // MIPS16 mode, set from the symbols at each word's address + 1.
  int tiny_ = 0;
  // The stretch of addresses sharing the label of the last word's address
  // + 1; empty at the start of a file.
  SymbolTable::LabelSpan span_;
};

// Reduces a listing line to its second white-space separated column.
void col2only(std::string& line);
// The same for the line [line, end) in a buffer; returns its new end.
char* col2only(char* line, char* end);

}  // namespace morvel
