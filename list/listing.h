// SPDX-License-Identifier: MIT
// The listing of morvel-list: the walk over each region (labels, the mode of
// the code, instructions or data) and the output forms that write its lines.
// A form is a class of its own (Form); the walk knows none of them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "list/program.h"
#include "morvel/disasm.h"
#include "morvel/isa.h"

namespace morvel::list {

// A growing text buffer with room handed out by pointer: a line is written
// straight into it, with no string in between.
class TextBuffer {
 public:
  // Room for at least `n` more bytes, at end().
  char* room(std::size_t n) {
    if (cap_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void commit(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void append(std::string_view s) {
    if (s.empty()) return;
    char* p = room(s.size());
    std::memcpy(p, s.data(), s.size());
    size_ += s.size();
  }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  void grow(std::size_t n);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

// The word at `p` in the byte order `order`.
inline uint32_t load_word(const uint8_t* p, Endian order) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  const bool native = (order == Endian::big) == (std::endian::native == std::endian::big);
  return native ? w : __builtin_bswap32(w);
}

// What each line of the walk hands to a form.
struct Place {
  const Program* program = nullptr;
  const Region* region = nullptr;
  uint32_t address = 0;  // plain, without the MIPS16 mark
};

// The texts of MIPS32 lines after their word column, by word, for the
// words whose text is theirs alone (mips32_text_of_word): a program has
// most of its instructions many times over (lw v0,-32680(gp), jr ra), and
// a line found here is copied rather than formatted again. Direct-mapped,
// one entry a cache line; a word whose text depends on its address gets an
// entry that says so, so that it is not asked about again.
class TextCache {
 public:
  struct alignas(64) Entry {
    uint32_t word;
    uint32_t length;  // of the text; empty: no word yet; not_kept: the word's text is not kept
    char text[56];
  };
  static constexpr uint32_t empty = 0;
  static constexpr uint32_t not_kept = 0xffffffff;
  static constexpr std::size_t longest = sizeof(Entry::text);

  // The entries, made by the first call; the entry of `word` is
  // entries()[slot(word)]: the word's own where entry.word is the word and
  // its length not empty, else the one it would take.
  Entry* entries() {
    if (!entries_) entries_ = std::make_unique<Entry[]>(std::size_t{1} << bits);
    return entries_.get();
  }
  static std::size_t slot(uint32_t word) { return (word * 0x9e3779b1u) >> (32 - bits); }

 private:
  static constexpr unsigned bits = 11;  // 128 KiB
  std::unique_ptr<Entry[]> entries_;
};

// The state a form keeps per thread of the walk.
struct FormState {
  DisasmContext ctx;
  std::size_t room = 0;  // line_room(ctx): the most a line of ctx takes
  std::string scratch;
  TextCache texts;  // the text form's
};

class Form {
 public:
  virtual ~Form() = default;
  // Before a program's first region, and before each region that is listed.
  virtual void file(TextBuffer&, const Program&) const {}
  virtual void region(TextBuffer&, const Program&, const Region&) const {}
  // Whether a region of data (no code) is listed at all.
  virtual bool lists_data() const { return true; }
  // A label line for `name` at the place.
  virtual void label(TextBuffer& out, const Place& at, std::string_view name) const = 0;
  // The code turns to MIPS16 (or back) at the place.
  virtual void mode(TextBuffer& out, const Place& at, bool mips16) const = 0;
  // One instruction: `word` packed as morvel/disasm.h says, `size` 2 or 4.
  virtual void instruction(TextBuffer& out, FormState& state, const Place& at, bool mips16, uint32_t word,
                           unsigned size) const = 0;
  // `n` MIPS32 instructions from the place on, a line each: the words at
  // `p` in the byte order `order`. As many calls of instruction.
  virtual void mips32_run(TextBuffer& out, FormState& state, Place at, const uint8_t* p, std::size_t n,
                          Endian order) const {
    for (std::size_t i = 0; i < n; ++i, at.address += 4) instruction(out, state, at, false, load_word(p + 4 * i, order), 4);
  }
  // Data: a word in the file's byte order, a string (bytes up to and with
  // its NUL, or a part of a long one), or up to three bytes.
  virtual void word(TextBuffer& out, const Place& at, uint32_t value) const = 0;
  virtual void string(TextBuffer& out, const Place& at, std::string_view text, bool terminated) const = 0;
  virtual void bytes(TextBuffer& out, const Place& at, const uint8_t* p, std::size_t n) const = 0;
};

enum class FormKind { text, objdump, json, html };

struct ListSettings {
  Isa isa = Isa::mips32r2;
  bool labels = true;               // --no-labels: none
  std::optional<uint32_t> start;    // --start
  std::optional<uint64_t> stop;     // --stop (the first address not listed)
  std::string section;              // --section
  std::string symbol;               // --symbol
  unsigned threads = 0;             // 0: as many as there are cores (at most 8)
  FormKind form = FormKind::text;
};

std::unique_ptr<Form> make_form(FormKind kind, const ListSettings& settings);

// Lists the programs to `fd`. Messages about the selection ("prog.elf: no
// section .foo") go to `err`. Returns false when the selection found
// nothing in some program or the output could not be written (then
// `write_failed`).
bool list_programs(const std::vector<Program>& programs, const ListSettings& settings, const Form& form, int fd,
                   Output& err, bool& write_failed);

}  // namespace morvel::list
