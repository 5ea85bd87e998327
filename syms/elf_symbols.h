// SPDX-License-Identifier: MIT
// The symbols of one ELF file that a listing uses as labels, read with
// elfutils' libelf: which ones are kept, their values for morvel (bit 0 set
// on MIPS16 code) and what was found wrong with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::syms {

// What to read, from the command line.
struct Selection {
  bool external_only = false;  // -g: global, weak and unique symbols only
  uint32_t offset = 0;         // -T: added, modulo 2^32, to every value
  // The marks where MIPS16 code ends (see mode_marks), in MIPS files;
  // -p leaves them out.
  bool marks = true;
};

// The kind of code an ELF symbol of a MIPS file stands for, by its type,
// st_other and value: MIPS16 when st_other says so (a relocatable file) or,
// in a file that is no microMIPS one, for a function whose value is odd (a
// linked program or shared object, where the linker clears the mark and
// sets bit 0 instead); microMIPS by st_other or, in a microMIPS file, an odd
// function; else neither.
enum class CodeMark { none, mips16, micromips };
CodeMark code_mark(unsigned char type, unsigned char other, uint64_t value, bool micromips_file);

// Where a listing must return to MIPS32 because nothing else sets the mode
// there, as symbols with even values: at the start of every loaded section
// with contents where no symbol stands (named after the section, ".rodata"),
// and at the end of a MIPS16 function when the bytes after it, still in its
// section, start no symbol and lie in none (named after the function with
// ".end": "inflate.end"), unless they are fewer than the section's
// alignment up to the next symbol or the section's end: padding, which
// stays with the function. Addresses are taken modulo 2^32, as with an
// offset added. Section starts only in files that place their
// sections at addresses (not relocatable ones). The entries are what
// read_elf_symbols adds to its symbols unless Selection::marks is false.
struct Section {
  std::size_t index;  // in the section header table
  uint32_t address;
  uint64_t size;
  uint64_t align;  // sh_addralign
  std::string name;
};
struct Placed {
  uint32_t address;  // the code address: bit 0 of a MIPS16 function cleared
  uint64_t size;
  std::size_t shndx;
  std::string_view name;
  bool mips16_function;
};
struct Mark {
  uint32_t address;
  std::string name;
};
std::vector<Mark> mode_marks(const std::vector<Section>& sections, const std::vector<Placed>& symbols,
                             bool relocatable);

// One symbol as it goes into the S4 records.
struct Symbol {
  uint32_t value;    // the ELF value plus the offset, bit 0 set for MIPS16 code
  std::string name;  // the name byte for byte, not yet fitted to a record
};

// Why a file gave no symbols at all.
enum class Fault {
  none,
  empty,         // the file has no bytes
  not_elf,       // not an ELF file (an archive counts as not ELF)
  corrupt,       // libelf refused a header, a section or the symbol data
  no_symtab,     // no symbol table (a stripped file)
  bad_strtab,    // the symbol table's string table index is out of range
  name_past_end  // a symbol's name starts past the end of its string table
};

// Everything one file yields. With a fault, `symbols` is empty.
struct FileSymbols {
  Fault fault = Fault::none;
  std::string detail;            // with a fault: libelf's message or the index concerned
  std::vector<Symbol> symbols;   // in address order; at one address functions, then
                                 // objects, then the rest; global before local
  std::size_t micromips = 0;     // symbols of microMIPS code
  std::string first_micromips;   // the first of them in the symbol table
  std::size_t wide = 0;          // values that are no 32-bit address (64-bit files)
  std::string first_wide;
};

// Reads the symbols of the ELF image in `data` (`size` bytes). The bytes are
// not kept after the call.
FileSymbols read_elf_symbols(const void* data, std::size_t size, const Selection& sel);

// The same for an image the caller lets libelf change in place (its bytes
// are converted where the file's byte order is not the machine's): no copy.
FileSymbols read_elf_image(char* data, std::size_t size, const Selection& sel);

// The message for a fault, without the file name: "not an ELF file", ...
std::string describe(const FileSymbols& f);

}  // namespace morvel::syms
