// SPDX-License-Identifier: MIT
// The output forms of morvel-list. A new form is a class derived from Form
// here, its value of FormKind and its line in make_form; the walk
// (listing.cpp) and the command line's --format choose it.
#include <cstring>

#include "disasm/line.h"
#include "list/listing.h"
#include "morvel/branch.h"
#include "text/format.h"

namespace morvel::list {

namespace {

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* spaces(char* p, std::size_t n) {
  std::memset(p, ' ', n);
  return p + n;
}

// A string's characters as an assembler writes them between quotes.
char* quoted(char* p, std::string_view text) {
  *p++ = '"';
  for (const char c : text) {
    switch (c) {
      case '\n': p = put(p, "\\n"); break;
      case '\t': p = put(p, "\\t"); break;
      case '\r': p = put(p, "\\r"); break;
      case '"': p = put(p, "\\\""); break;
      case '\\': p = put(p, "\\\\"); break;
      default: *p++ = c;
    }
  }
  *p++ = '"';
  return p;
}

// Lines for people: the address on every line, labels whole on lines of
// their own, the library's instruction text, data as directives.
//
//   00400600 section .text (code)
//   00400600 <main>:
//   00400600 27bdffe0 addiu   sp,sp,0xffe0                      # -32
//   00400820                   .set    mips16
//   00400820 5401     slti    a0,1
class TextForm final : public Form {
 public:
  void region(TextBuffer& out, const Program&, const Region& r) const override {
    char* p = out.room(r.section.size() + 40);
    p = text::hex8(p, r.address);
    if (!r.section.empty()) {
      p = put(p, " section ");
      p = put(p, r.section);
      p = put(p, r.code ? " (code)\n" : " (data)\n");
    } else {
      p = put(p, " range of ");
      p = put(p, std::to_string(r.size));
      p = put(p, r.size == 1 ? " byte\n" : " bytes\n");
    }
    out.commit(p);
  }
  void label(TextBuffer& out, const Place& at, std::string_view name) const override {
    char* p = out.room(name.size() + 16);
    p = text::hex8(p, at.address);
    p = put(p, " <");
    p = put(p, name);
    p = put(p, ">:\n");
    out.commit(p);
  }
  void mode(TextBuffer& out, const Place& at, bool mips16) const override {
    char* p = out.room(48);
    p = text::hex8(p, at.address);
    p = spaces(p, 10);
    p = put(p, mips16 ? ".set    mips16\n" : ".set    nomips16\n");
    out.commit(p);
  }
  void instruction(TextBuffer& out, FormState& st, const Place& at, bool mips16, uint32_t word,
                   unsigned) const override {
    char* line = out.room(line_room(st.ctx) + 2);
    uint32_t next;
    char* p = write_after_label(st.ctx, line, text::hex8(line, at.address), mips16 ? at.address | 1 : at.address,
                                word, next);
    *p++ = '\n';
    out.commit(p);
  }
  void word(TextBuffer& out, const Place& at, uint32_t value) const override {
    char* p = out.room(48);
    p = text::hex8(p, at.address);
    *p++ = ' ';
    p = text::hex8(p, value);
    p = put(p, " .word   0x");
    p = text::hex8(p, value);
    *p++ = '\n';
    out.commit(p);
  }
  void string(TextBuffer& out, const Place& at, std::string_view s, bool terminated) const override {
    char* p = out.room(2 * s.size() + 40);
    p = text::hex8(p, at.address);
    p = spaces(p, 10);
    p = put(p, terminated ? ".asciz  " : ".ascii  ");
    p = quoted(p, s);
    *p++ = '\n';
    out.commit(p);
  }
  void bytes(TextBuffer& out, const Place& at, const uint8_t* b, std::size_t n) const override {
    char* p = out.room(64);
    p = text::hex8(p, at.address);
    *p++ = ' ';
    for (std::size_t i = 0; i < n; ++i) p = text::hex_fixed(p, b[i], 2);
    p = spaces(p, 9 - 2 * n);
    p = put(p, ".byte   ");
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) *p++ = ',';
      p = put(p, "0x");
      p = text::hex_fixed(p, b[i], 2);
    }
    *p++ = '\n';
    out.commit(p);
  }
};

// The layout of objdump -d: the file's and each code section's heads,
// labels after an empty line, "%8x:\t" addresses with objdump's leading
// zeros dropped, the bytes, tabs between mnemonic and operands, and branch
// and jump targets as "address <label>". The texts of the instructions are
// the library's (tests/list/DIFFERENCES says where they differ).
class ObjdumpForm final : public Form {
 public:
  void file(TextBuffer& out, const Program& p) const override {
    out.append("\n");
    out.append(p.file);
    out.append(":     file format ");
    out.append(!p.elf ? "srec" : p.order == Endian::big ? "elf32-tradbigmips" : "elf32-tradlittlemips");
    out.append("\n\n");
  }
  void region(TextBuffer& out, const Program& p, const Region& r) const override {
    out.append("\nDisassembly of section ");
    if (r.section.empty()) {
      std::size_t n = 1;
      while (n <= p.regions.size() && &p.regions[n - 1] != &r) ++n;
      out.append(".sec" + std::to_string(n));
    } else {
      out.append(r.section);
    }
    out.append(":\n");
  }
  bool lists_data() const override { return false; }
  void label(TextBuffer& out, const Place& at, std::string_view name) const override {
    char* p = out.room(name.size() + 16);
    *p++ = '\n';
    p = text::hex8(p, at.address);
    p = put(p, " <");
    p = put(p, name);
    p = put(p, ">:\n");
    out.commit(p);
  }
  void mode(TextBuffer&, const Place&, bool) const override {}
  void instruction(TextBuffer& out, FormState& st, const Place& at, bool mips16, uint32_t word,
                   unsigned size) const override {
    // The library's line without labels, taken apart.
    const SymbolTable* symbols = st.ctx.symbols;
    st.ctx.symbols = nullptr;
    const uint32_t marked = mips16 ? at.address | 1 : at.address;
    st.scratch.resize(line_room(st.ctx));
    char* line = st.scratch.data();
    uint32_t next;
    const char* end = write_after_label(st.ctx, line, text::hex8(line, at.address), marked, word, next);
    st.ctx.symbols = symbols;
    const std::string_view text(line + 18, static_cast<std::size_t>(end - line) - std::min<std::size_t>(18, end - line));
    std::size_t m = text.find(' ');
    const std::string_view mnemonic = text.substr(0, m);
    std::string_view operands, comment;
    if (m != std::string_view::npos) {
      std::string_view rest = text.substr(m);
      rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
      if (mnemonic == ".word" || mnemonic == ".half") {
        operands = rest.substr(0, rest.find(' '));
      } else {
        const std::size_t hash = rest.find("# ");
        operands = rest.substr(0, hash);
        if (hash != std::string_view::npos) comment = rest.substr(hash);
        while (!operands.empty() && operands.back() == ' ') operands.remove_suffix(1);
      }
    }
    // A value the library shows in hex with its decimal value as the
    // comment, objdump shows in decimal; other comments it has not.
    std::string_view decimal;
    if (comment.size() > 2 && comment[2] != '0' && operands.size() > 2) {
      const std::size_t last = operands.rfind(',') + 1;
      if (operands.substr(last).starts_with("0x")) {
        decimal = comment.substr(2);
        operands = operands.substr(0, last);
      }
    }
    std::string target;
    if (symbols != nullptr && is_branch(marked, word) && !is_jump_register(marked, word)) {
      const uint32_t t = mips16 ? mips16_branch_target_address(marked, word) : branch_target_address(marked, word);
      target = symbols->label_of(t);
      while (!target.empty() && target.back() == ' ') target.pop_back();
    }

    char* p = out.room(text.size() + target.size() + 64);
    p = address(p, *at.region, at.address);
    if (!mips16) {
      p = text::hex8(p, word);
      p = put(p, " \t");
    } else if (size == 2) {
      p = text::hex_fixed(p, word >> 16, 4);
      p = put(p, "      \t");
    } else {
      p = text::hex_fixed(p, word >> 16, 4);
      *p++ = ' ';
      p = text::hex_fixed(p, word & 0xffff, 4);
      p = put(p, " \t");
    }
    p = put(p, mnemonic);
    if (!operands.empty()) {
      *p++ = '\t';
      p = put(p, operands);
      p = put(p, decimal);
    }
    if (!target.empty()) {
      p = put(p, " <");
      p = put(p, target);
      *p++ = '>';
    }
    *p++ = '\n';
    out.commit(p);
  }
  void word(TextBuffer&, const Place&, uint32_t) const override {}
  void string(TextBuffer&, const Place&, std::string_view, bool) const override {}
  void bytes(TextBuffer& out, const Place& at, const uint8_t* b, std::size_t n) const override {
    char* p = out.room(64);
    p = address(p, *at.region, at.address);
    for (std::size_t i = 0; i < n; ++i) p = text::hex_fixed(p, b[i], 2);
    p = put(p, " \t.byte\t");
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) *p++ = ',';
      p = put(p, "0x");
      p = text::hex_fixed(p, b[i], 2);
    }
    *p++ = '\n';
    out.commit(p);
  }

 private:
  // objdump drops the leading zeros that every address of the section has,
  // four digits at a time, keeping one, and shows the rest as spaces.
  static char* address(char* p, const Region& r, uint32_t a) {
    char end[8];
    text::hex8(end, static_cast<uint32_t>(r.address + r.size));
    std::size_t zeros = 0;
    while (zeros < 8 && end[zeros] == '0') ++zeros;
    if (zeros == 8 && r.address != 0) zeros = 0;
    const std::size_t skip = zeros == 0 ? 0 : (zeros - 1) & ~std::size_t{3};
    char digits[8];
    text::hex8(digits, a);
    std::size_t i = skip;
    for (; i < 7 && digits[i] == '0'; ++i) *p++ = ' ';
    p = put(p, std::string_view(digits + i, 8 - i));
    return put(p, ":\t");
  }
};

}  // namespace

std::unique_ptr<Form> make_form(FormKind kind, const ListSettings&) {
  switch (kind) {
    case FormKind::text: return std::make_unique<TextForm>();
    case FormKind::objdump: return std::make_unique<ObjdumpForm>();
  }
  return nullptr;
}

}  // namespace morvel::list
