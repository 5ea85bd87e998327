// SPDX-License-Identifier: MIT
// Symbol table of a listing: names and values from S4 records.
//
// Bit 0 of a value marks a MIPS16 routine. Lookups behave as if the table
// were kept in descending value order with equal values in definition order;
// the table keeps a sorted index so that no lookup scans.
//
// The index is built by build_index(), which the loaders call after adding
// their symbols; a lookup never changes the table. A table that is only read
// may therefore be shared by any number of threads. Symbols added after the
// last build_index() are found too, but by a walk of the whole table.
//
// The index is a few sorted runs, the oldest and largest first, each more
// than twice the size of the next: the symbols of one build_index() make a
// run of their own, and runs of about the same size are merged, so that
// symbols added a few at a time (many small files) cost O(log n) each over
// the life of the table, not O(n) every time. Symbols added at once, as by
// one file, make one run, and a table of one run is searched as one array.
//
// Symbols of one file labelling the image of another: load_srecords()
// gives each file a LoadResult of its own, whose table holds only that
// file's S4 records. To list the image of one file with the symbols of a
// separate ".s4" file, hand the symbol file's table to the listing writer
// and the image file's image to write_image(), which hands over no symbols:
//   LoadResult syms = load_srecords("prog.s4"), code = load_srecords("prog.srec");
//   auto w = make_listing_writer(sink, syms.symbols);
//   write_image(code.image, *w);
// To label with both files' symbols, as the tool does for "morvel prog.s4
// prog.srec", add the symbols of the later file to the table of the earlier
// one (for (auto s : code.symbols) syms.symbols.add_symbol(s.name, s.value);
// then build_index()): of equal values the earliest defined labels, so the
// order in which the tables are joined is the order of the files on the
// tool's command line.
//
// Exceptions: the calls that add or copy memory throw std::bad_alloc when it
// runs out: newsym (also std::length_error for a name of 4 GiB or more),
// build_index, copying a table, and those that append to a std::string
// (adr2symoff, append_label, label_of, prsyms, strccat). Lookups into a caller's
// buffer (label_text, label_span, setTiny), find, at_or_below, symbol,
// iteration and moves throw nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morvel/export.h"
#include "morvel/target.h"

namespace morvel {

class SymbolStore;

class MORVEL_API SymbolTable {
 public:
  // Width of the label column of a listing line: the name cut and
  // right-aligned to it, then seven spaces or the offset.
  static constexpr int label_width = 12;

  // One symbol as it was defined: its value, bit 0 set for a MIPS16
  // routine, and its name. The name's characters belong to the table: they
  // stay valid until the next symbol is added, or the table is moved from
  // or destroyed.
  struct Symbol {
    uint32_t value = 0;
    std::string_view name;
    bool mips16() const { return (value & 1) != 0; }
    // The address the routine starts at: the value without the MIPS16 mark.
    uint32_t address() const { return value & ~uint32_t{1}; }
  };

  // Adds a symbol; the name is copied. Lookups see it at once, but use the
  // index only after the next build_index(). Throws std::bad_alloc when
  // memory runs out (its symbols are then as they were), std::length_error
  // for a name of 4 GiB or more. The classic name of this call is newsym.
  void add_symbol(std::string_view name, uint32_t value) { newsym(name, value); }

  // The symbol defined `i`-th (from 0), for i < size(): iteration is in
  // definition order, the order of the S4 records read. For value order,
  // sort a copy (std::stable_sort by value keeps definition order among
  // equal values, which is the order the lookups use).
  Symbol symbol(std::size_t i) const;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Symbol;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Symbol;
    const_iterator() = default;
    Symbol operator*() const { return table_->symbol(i_); }
    Symbol operator[](difference_type n) const { return table_->symbol(i_ + static_cast<std::size_t>(n)); }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { const_iterator old = *this; return ++i_, old; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { const_iterator old = *this; return --i_, old; }
    const_iterator& operator+=(difference_type n) { return i_ += static_cast<std::size_t>(n), *this; }
    const_iterator& operator-=(difference_type n) { return i_ -= static_cast<std::size_t>(n), *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_ - b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.i_ != b.i_; }
    friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.i_ < b.i_; }
    friend bool operator>(const const_iterator& a, const const_iterator& b) { return a.i_ > b.i_; }
    friend bool operator<=(const const_iterator& a, const const_iterator& b) { return a.i_ <= b.i_; }
    friend bool operator>=(const const_iterator& a, const const_iterator& b) { return a.i_ >= b.i_; }

   private:
    friend class SymbolTable;
    const_iterator(const SymbolTable* table, std::size_t i) : table_(table), i_(i) {}
    const SymbolTable* table_ = nullptr;
    std::size_t i_ = 0;
  };
  // Every symbol, in definition order.
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  // The symbol of this name that was defined first (a name defined twice
  // keeps its first value, as labels show the earliest defined of equal
  // values), or none. O(log n): the first lookup by name after symbols
  // were added brings an index by name up to date (O(k log k) for k new
  // symbols, 4 bytes a symbol; a table never asked by name has none).
  // Lookups by name may run in several threads at once.
  std::optional<Symbol> find(std::string_view name) const;

  // The symbol that labels `address`: the one with the greatest value at or
  // below it, the earliest defined of equal values, or none. The value is
  // compared whole, MIPS16 mark included: a MIPS16 routine at 0x1000 (value
  // 0x1001) labels 0x1001 and up, so 0x1000 itself gets the symbol before.
  // O(log n) with the index up to date.
  std::optional<Symbol> at_or_below(uint32_t address) const;

  // The label text of `address` as a listing shows it, without a listing:
  // the name of at_or_below(address), whole when `width` is 0, else cut and
  // right-aligned to `width` characters (label_width for the listing's
  // label column), then seven spaces or "+0x%-4x" of the offset; empty when
  // no symbol lies at or below the address.
  std::string label_of(uint32_t address, int width = 0) const;

  // The mode a symbol that starts exactly at `address` sets (Mode::mips16
  // for one of value address + 1, which wins over one of value address),
  // or none when no symbol starts there (the mode then carries on). For an
  // odd address, none. Formerly setTiny.
  std::optional<Mode> mode_at(uint32_t address) const {
    int flag = -1;
    setTiny(address, flag);
    if (flag < 0) return std::nullopt;
    return flag != 0 ? Mode::mips16 : Mode::mips32;
  }

  // Appends every symbol as "%08lx %s\n" of value and name, in descending
  // value order (definition order among equal values). Formerly prsyms.
  void append_symbol_list(std::string& out) const { prsyms(out); }

  // The classic names of the calls above and below (morvel/classic_names.h
  // lists them all): newsym is add_symbol, adr2symoff is label_of, setTiny
  // is mode_at, prsyms is append_symbol_list.

  // Adds a symbol; the name is copied. Always returns 1. Lookups see it at
  // once, but use the index only after the next build_index(). Throws
  // std::bad_alloc when memory runs out (its symbols are then as they were).
  int newsym(std::string_view name, uint32_t value);

  // Brings the index up to date with the symbols added since its last call:
  // O(k log k) for k new symbols, and merges of runs that come to
  // O(n log n) over the life of a table of n symbols.
  void build_index();

  // Replaces `out` with the label of `address`: the name of the symbol with
  // the greatest value at or below it (the earliest defined of equal values),
  // whole when `width` is 0, else cut and right-aligned to `width`
  // characters, then seven spaces or "+0x%-4x" of the offset. Returns 1, or 0
  // with `out` untouched when no symbol lies at or below the address.
  int adr2symoff(std::string& out, uint32_t address, int width) const;

  // As adr2symoff, but appends to `out` and keeps a cursor in `*hint` so that
  // lookups of ascending addresses cost O(1). `hint` may be null.
  int append_label(std::string& out, uint32_t address, int width, std::size_t* hint) const;

  // As append_label, but writes into dst, at most `room` characters: returns
  // the label's length, 0 when no symbol lies at or below the address, or
  // `no_room` (and nothing written) when the label is longer than `room`.
  static constexpr std::size_t no_room = static_cast<std::size_t>(-1);
  std::size_t label_text(char* dst, std::size_t room, uint32_t address, int width,
                         std::size_t* hint) const;

  // Sets `flag` to the mode (1 for MIPS16) of a symbol that starts exactly at
  // `address`; leaves it unchanged when none does. A MIPS16 symbol (value
  // address + 1) wins over a MIPS32 one at the same address. `hint` as for
  // append_label (a cursor of its own); may be null.
  void setTiny(uint32_t address, int& flag, std::size_t* hint = nullptr) const;

  // The mode rule behind setTiny, for a walk that finds the symbols itself:
  // at an even `address`, where `value` is the greatest symbol value at or
  // below the address + 1, sets `flag` to 1 (MIPS16) when it is the address
  // + 1, to 0 (MIPS32) when it is the address; else leaves it unchanged.
  static constexpr void apply_mode(uint32_t address, uint32_t value, int& flag) {
    if ((address & 1) != 0) return;
    if (value == address + 1) flag = 1;
    else if (value == address) flag = 0;
  }

  // For a walk over ascending addresses, such as a listing: the stretch of
  // addresses that get the label of `address`. `value` is the greatest
  // symbol value at or below the address (0 when none is), `end` the least
  // value above it (2^32 when none is), `column` the name of the symbol (the
  // earliest defined of that value) cut and right-aligned to label_width
  // characters, not NUL-terminated, or null when no symbol lies at or below
  // the address. Every address in [value, end) has this label, with the
  // offset from `value`. Only for a table whose index is up to date
  // (index_current()); `hint` as for append_label.
  struct LabelSpan {
    uint32_t value = 0;
    uint64_t end = 0;
    const char* column = nullptr;
  };
  LabelSpan label_span(uint32_t address, std::size_t* hint) const;

  // True when every symbol is in the index (build_index() was called after
  // the last newsym).
  bool index_current() const { return indexed_ == size_; }

  // Appends every entry as "%08lx %s\n", in descending value order.
  void prsyms(std::string& out) const;

  // Length of the longest name in the table.
  std::size_t longest_name() const { return longest_name_; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // An empty table allocates nothing. Copies copy the symbols and the
  // index; a moved-from table is empty.
  SymbolTable() noexcept;
  ~SymbolTable();
  SymbolTable(const SymbolTable& other);
  SymbolTable& operator=(const SymbolTable& other);
  SymbolTable(SymbolTable&& other) noexcept;
  SymbolTable& operator=(SymbolTable&& other) noexcept;

 private:
  // The symbols, their names and the index: behind the interface, so that a
  // later release may change how they are kept. Null until the first
  // symbol is added. The counts beside it are what the listing asks for
  // every line, kept here so that it asks without a call.
  std::unique_ptr<SymbolStore> store_;
  std::size_t size_ = 0;          // symbols added
  std::size_t indexed_ = 0;       // of them in the index
  std::size_t longest_name_ = 0;  // length of the longest name
  SymbolStore& store();
};

}  // namespace morvel
