// SPDX-License-Identifier: MIT
// What a listing takes from an ELF file besides its labels: the byte order,
// the loaded sections with their bytes, and each symbol's size and section
// (for --symbol, and to keep the labels of a relocatable object's sections
// apart). The labels themselves, and which code is MIPS16, come from
// syms/elf_symbols.h, as morvel-syms writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvel::list {

struct ElfSection {
  std::string name;
  std::size_t index = 0;  // the section header's index
  uint32_t address = 0;
  bool code = false;      // SHF_EXECINSTR
  std::size_t offset = 0; // its bytes in the file
  std::size_t size = 0;
};

// A defined symbol as the symbol table gives it.
struct ElfSymbolExtent {
  std::string name;
  uint32_t address = 0;  // st_value, without the MIPS16 mark
  uint64_t size = 0;
  std::size_t section = 0;
};

struct ElfFile {
  std::string error;         // non-empty: why the file gave nothing
  bool little_endian = false;
  bool relocatable = false;  // ET_REL: every section starts at its own 0
  bool mips = false;
  std::vector<ElfSection> sections;        // SHF_ALLOC with bytes, in header order
  std::vector<ElfSymbolExtent> symbols;    // defined, named, in symbol-table order
};

// True when `data` starts with the ELF magic.
bool is_elf(const char* data, std::size_t size);

// True when the ELF header in `data` says ET_REL (a relocatable object).
bool is_relocatable(const char* data, std::size_t size);

// Reads the ELF image in `data`, which libelf may change in place (with
// `symbols`, the symbol table, converted to the machine's byte order) but
// not the bytes of the sections listed. Without `symbols` only the headers
// are read, and `symbols` of the result stays empty.
ElfFile read_elf_file(char* data, std::size_t size, bool symbols);

}  // namespace morvel::list
