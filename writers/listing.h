// SPDX-License-Identifier: MIT
// Disassembly listing (the default) and its "ocm info" form (-m): every word
// of the image through disasm as one listing line. A symbol that starts at a
// word sets the mode: MIPS16 for an odd value, MIPS32 for an even one; every
// file starts in MIPS32 mode. Under -m a MIPS32 line is cut to its second
// column, the instruction word; MIPS16 lines stay whole.
//
// With more than one thread (and an image large enough to pay for them,
// where ListingSettings::ahead tells its size), the bytes of consecutive
// runs that follow each other without a break are gathered into pieces of
// about the same size;
// each piece is cut where the walk of the lines reaches its end (see
// ListingWriter::advance, which knows the mode and the length of each line
// without formatting it), formatted by a worker thread into a buffer of its
// own, and the buffers go out in order. The text is the same as from one
// thread, byte for byte; what is gathered but not yet out goes out at the
// first break in the addresses, symbol(), end_file() or flush().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "morvel/disasm.h"
#include "morvel/symtab.h"
#include "platform/piece_ring.h"
#include "text/output.h"
#include "writers/byte_order.h"
#include "writers/words.h"
#include "writers/writer.h"

namespace morvel {

struct ListingSettings {
  ByteOrder order;   // -l
  bool ocm = false;  // -m: MIPS32 lines cut to their second column
  // Threads that format the lines of long runs, as resolved (at most
  // max_threads): 1 formats every line in the calling thread.
  unsigned threads = 1;
  // With more than one thread: the bytes of a piece (tests make it small).
  uint64_t piece = uint64_t{32} << 10;
  Isa isa = Isa::classic;  // the opcode tables of the lines
  // The size of the image being written, where known: the threads format
  // only the images that pay for them (ListingWriter::threaded_from).
  const platform::WorkAhead* ahead = nullptr;
};

// What the text of a line depends on beyond its word and address: the
// formatter's context (with its label cursor), the mode, and the stretch of
// addresses that share the label of the last word's address + 1. Each
// thread that formats lines has one of its own.
struct LineState {
  DisasmContext dis;
  int tiny = 0;                 // MIPS16 mode
  SymbolTable::LabelSpan span;  // empty at the start of a file
};

class ListingWriter final : public Writer {
 public:
  // The S4 entries of every file go into `symbols`, which labels this and
  // every later file.
  ListingWriter(Output& out, ListingSettings settings, SymbolTable& symbols)
      : ListingWriter(out, settings, symbols, &symbols) {}
  // Labels from `symbols`, which it only reads; the S4 entries go into
  // `add_to` (they label the lines only when it is `symbols`), or nowhere
  // when it is null.
  ListingWriter(Output& out, ListingSettings settings, const SymbolTable& symbols, SymbolTable* add_to);
  ~ListingWriter() override;

  void start_file() override;
  void symbol(uint32_t value, std::string_view name) override;
  void bytes(uint32_t address, const uint8_t* data, uint64_t n) override;
  void end_file(uint32_t last) override;
  // Writes out what is gathered; the stream itself is the caller's to flush.
  bool flush() override;

  // Pieces formatted by worker threads, and those whose lines did not end
  // where the next piece was cut to begin (for tests: the second stays 0
  // while advance() walks as the formatter does).
  uint64_t pieces() const;
  uint64_t miscut_pieces() const;

 private:
  class Workers;
  // Threads pay for the lines of an image of this many bytes.
  static constexpr uint64_t threaded_from = uint64_t{2} << 20;
  // The output buffer is taken this much at a time for many lines.
  static constexpr std::size_t stretch = std::size_t{64} << 10;

  void update_room();
  uint64_t whole_words(uint32_t address, const uint8_t* data, uint64_t i, uint64_t n);
  bool gathering() const;
  bool gatherable(uint32_t address, uint64_t n) const;
  void gather(uint32_t address, const uint8_t* data, uint64_t n);
  void flush_gathered();
  uint64_t format_words(LineState& st, Output& out, uint32_t address, const uint8_t* data, uint64_t i,
                        uint64_t stop, uint64_t n) const;
  uint64_t advance(LineState& st, uint32_t address, const uint8_t* data, uint64_t i, uint64_t stop,
                   uint64_t n) const;
  void set_mode(LineState& st, uint32_t address) const;
  template <bool Tiny>
  char* stretch_lines(LineState& st, char* p, const char* last, uint32_t address, const uint8_t* data,
                      uint64_t& i, uint64_t until) const;
  char* line(LineState& st, char* p, uint32_t address, uint32_t w, uint32_t& taken) const;
  template <class Write>
  char* mode_line(bool tiny, char* p, uint32_t address, uint32_t w, uint32_t& taken, Write&& write) const;
  char* unindexed_line(LineState& st, char* p, uint32_t address, uint32_t w, uint32_t& taken) const;
  char* labelled_line(LineState& st, char* p, uint32_t address, uint32_t w, uint32_t& taken) const;
  uint32_t word(uint32_t address, uint32_t w);

  Output& out_;
  ListingSettings settings_;
  const SymbolTable& symbols_;
  SymbolTable* add_to_;
  LineState state_;
  std::size_t fixed_room_ = 0;  // line_room of the context without symbols, and the newline
  std::size_t room_ = 0;        // the same with the symbols
  std::string line_;            // a line longer than the output buffer
  WordRegister words_;
  std::unique_ptr<Workers> workers_;  // made for the first bytes gathered
};

// Reduces a listing line to its second white-space separated column.
void col2only(std::string& line);
// The same for the line [line, end) in a buffer; returns its new end.
char* col2only(char* line, char* end);

}  // namespace morvel
