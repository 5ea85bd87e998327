// SPDX-License-Identifier: MIT
// The listing of morvel-list: the walk over each region (labels, the mode of
// the code, instructions or data) and the output forms that write its lines.
// A form is a class of its own (Form); the walk knows none of them.
#pragma once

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

// What each line of the walk hands to a form.
struct Place {
  const Program* program = nullptr;
  const Region* region = nullptr;
  uint32_t address = 0;  // plain, without the MIPS16 mark
};

// The state a form keeps per thread of the walk.
struct FormState {
  DisasmContext ctx;
  std::size_t room = 0;  // line_room(ctx): the most a line of ctx takes
  std::string scratch;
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
