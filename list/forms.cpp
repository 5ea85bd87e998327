// SPDX-License-Identifier: MIT
// The output forms of morvel-list. A new form is a class derived from Form
// here, its value of FormKind and its line in make_form; the walk
// (listing.cpp) and the command line's --format choose it.
#include <cstring>

#include "disasm/line.h"
#include "list/html.h"
#include "list/listing.h"
#include "morvel/branch.h"
#include "morvel/instruction.h"
#include "text/format.h"

namespace morvel::list {

namespace {

// Copies to `p` and returns the position after the text. No bounds are checked, so the caller's
// room() must cover the whole line. The test is for an empty view, whose data may be null, which
// memcpy must not be given.
char* put(char* p, std::string_view s) {
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* spaces(char* p, std::size_t n) {
  std::memset(p, ' ', n);
  return p + n;
}

// The operands of a .byte line: "0x12,0x34", as both layouts write them.
char* byte_list(char* p, const uint8_t* b, std::size_t n) {
  // n bytes take 5n - 1 characters, which both layouts must fit into the 64 they reserve: four
  // bytes give 19.
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) *p++ = ',';
    p = put(p, "0x");
    p = text::hex_fixed(p, b[i], 2);
  }
  return p;
}

// A string's characters as an assembler writes them between quotes.
char* quoted(char* p, std::string_view text) {
  *p++ = '"';
  // A character grows to two at most, so the result needs up to twice the text's size plus the two
  // quotes; string() reserves its room by that rule.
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
  // Where the mnemonic of a MIPS32 line starts: after "%08x %08x ".
  static constexpr std::size_t word_column_end = 18;

  // The line of the MIPS32 `word` at `address` from the text kept for the
  // word, if `kept` (its entry) holds one; false if not.
  static bool copied(TextBuffer& out, const FormState& st, uint32_t address, uint32_t word,
                     const TextCache::Entry& kept) {
    // Words that share a slot replace one another, so the word itself is compared too. The two
    // marker lengths stand for no text: an entry not yet used, and a word whose text may not be
    // reused.
    if (kept.word != word || kept.length == TextCache::empty || kept.length == TextCache::not_kept) return false;
    char* line = out.room(st.room + 2);
    text::hex8_two(line, address, word, 9);
    line[8] = ' ';
    line[17] = ' ';
    // Copies the full fixed size whatever the length of the text; the bytes after it are
    // leftovers, overwritten by the newline or left beyond what is committed. The room must
    // therefore cover 18 + TextCache::longest, not just the text.
    std::memcpy(line + word_column_end, kept.text, TextCache::longest);
    char* p = line + word_column_end + kept.length;
    *p++ = '\n';
    out.commit(p);
    return true;
  }

  // The line of an instruction by the formatter; a MIPS32 word's text, or
  // that it is not kept, goes into `kept` (the word's entry of the cache)
  // unless the entry is the word's already.
  [[gnu::noinline]] static void formatted(TextBuffer& out, FormState& st, const Place& at, bool mips16,
                                          uint32_t word, TextCache::Entry& kept) {
    char* line = out.room(st.room + 2);
    uint32_t next;
    // The low bit of the address handed over marks the word as MIPS16: 0x400820 goes in as
    // 0x400821, while the line itself shows the even address.
    char* p = write_after_label(st.ctx, line, text::hex8(line, at.address), mips16 ? at.address | 1 : at.address,
                                word, next);
    // A word already marked not_kept comes here each time it occurs; the test leaves its entry
    // alone rather than judging the word again.
    if (!mips16 && (kept.word != word || kept.length == TextCache::empty)) {
      const auto length = static_cast<std::size_t>(p - (line + word_column_end));
      kept.word = word;
      // A kept text is replayed at other addresses, so it must depend on the word alone; the text
      // of a branch, say, changes with its place. The length leaves out the newline, which
      // copied() adds itself.
      if (length <= TextCache::longest && mips32_text_of_word(st.ctx, word)) {
        std::memcpy(kept.text, line + word_column_end, TextCache::longest);
        kept.length = static_cast<uint32_t>(length);
      } else {
        kept.length = TextCache::not_kept;
      }
    }
    *p++ = '\n';
    out.commit(p);
  }

 public:
  void region(TextBuffer& out, const Program&, const Region& r) const override {
    // Around a section's name stand 25 characters: 8 for the address, 9 for " section " and 8 for
    // the ending.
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
    // Eight digits and ten blanks put the directive in column 18, in line with the mnemonics.
    p = spaces(p, 10);
    p = put(p, mips16 ? ".set    mips16\n" : ".set    nomips16\n");
    out.commit(p);
  }
  void instruction(TextBuffer& out, FormState& st, const Place& at, bool mips16, uint32_t word,
                   unsigned) const override {
    // The slot is worked out for a MIPS16 word too, but its entry is then neither read nor
    // written: the cache holds MIPS32 texts.
    TextCache::Entry& kept = st.texts.entries()[TextCache::slot(word)];
    if (mips16 || !copied(out, st, at.address, word, kept)) formatted(out, st, at, mips16, word, kept);
  }
  // Gives the same lines as instruction() called for each of the n words with `mips16` false; `p`
  // must hold 4 * n bytes. `at` is a copy, so stepping its address leaves the caller's place
  // alone.
  void mips32_run(TextBuffer& out, FormState& st, Place at, const uint8_t* p, std::size_t n,
                  Endian order) const override {
    TextCache::Entry* const entries = st.texts.entries();
    // The entries of the words a few lines ahead are fetched while these
    // lines are written: which of them holds its word is as good as random.
    constexpr std::size_t ahead = 4;
    for (std::size_t i = 0; i < n; ++i, at.address += 4) {
#if defined(__GNUC__)
      // The bound keeps the look ahead inside the run: of ten words, words 4 to 9 are fetched
      // early and the last four rounds fetch nothing.
      if (i + ahead < n) __builtin_prefetch(&entries[TextCache::slot(load_word(p + 4 * (i + ahead), order))]);
#endif
      const uint32_t word = load_word(p + 4 * i, order);
      TextCache::Entry& kept = entries[TextCache::slot(word)];
      if (!copied(out, st, at.address, word, kept)) formatted(out, st, at, false, word, kept);
    }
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
    // Fills the hex column to nine characters, so that .byte starts where a mnemonic does: two
    // bytes give four digits and five blanks. n must not exceed 4, since 9 - 2 * n is unsigned and
    // would wrap to a huge count.
    p = spaces(p, 9 - 2 * n);
    p = put(p, ".byte   ");
    p = byte_list(p, b, n);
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
      // A region without a name is numbered by its place among the regions, from 1. The search
      // compares addresses, not contents, so `r` must be an element of p.regions itself; for a
      // copy the loop would run to the end and give one more than their count.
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
    // With no symbols in the context the operands come out without labels, which are added below
    // in another layout. The context outlives this call, so the pointer must be put back before
    // anything else formats with it.
    st.ctx.symbols = nullptr;
    const uint32_t marked = mips16 ? at.address | 1 : at.address;
    st.scratch.resize(st.room);
    char* line = st.scratch.data();
    uint32_t next;
    const char* end = write_after_label(st.ctx, line, text::hex8(line, at.address), marked, word, next);
    st.ctx.symbols = symbols;
    // Skips the address and word columns, 18 characters for MIPS16 lines as well. The min gives an
    // empty text, not a wrapped length, should the line be shorter.
    const std::string_view text(line + 18, static_cast<std::size_t>(end - line) - std::min<std::size_t>(18, end - line));
    // For "addiu   sp,sp,0xffe0    # -32" the steps below give the mnemonic "addiu", the operands
    // "sp,sp,0xffe0" and the comment "# -32". A text without a blank is all mnemonic, as substr
    // takes npos for the rest.
    std::size_t m = text.find(' ');
    const std::string_view mnemonic = text.substr(0, m);
    std::string_view operands, comment;
    if (m != std::string_view::npos) {
      std::string_view rest = text.substr(m);
      // If nothing but blanks follows, find_first_not_of gives npos, which remove_prefix must not
      // be given; the min turns it into the full size and leaves `rest` empty.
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
    // A comment whose number starts with 0, such as a hex one, is no decimal value to swap in.
    // Otherwise the last operand is cut and replaced: "sp,sp,0xffe0" with "# -32" becomes "sp,sp,"
    // and "-32". With a single operand rfind gives npos, and adding 1 makes `last` 0, its start.
    if (comment.size() > 2 && comment[2] != '0' && operands.size() > 2) {
      const std::size_t last = operands.rfind(',') + 1;
      if (operands.substr(last).starts_with("0x")) {
        decimal = comment.substr(2);
        operands = operands.substr(0, last);
      }
    }
    std::string target;
    // A jump through a register is left out, as its target is not in the word. The marked address
    // is passed so that the tests read the word as MIPS16 where it is.
    if (symbols != nullptr && is_branch(marked, word) && !is_jump_register(marked, word)) {
      const uint32_t t = mips16 ? mips16_branch_target_address(marked, word) : branch_target_address(marked, word);
      // The label may end in the blanks that pad its offset column; they are cut so that the
      // closing bracket follows the name directly.
      target = symbols->label_of(t);
      while (!target.empty() && target.back() == ' ') target.pop_back();
    }

    // `operands` and `decimal` are separate stretches of `text`, so its size covers both; the 64
    // are for the address, the hex columns and the punctuation.
    char* p = out.room(text.size() + target.size() + 64);
    p = address(p, *at.region, at.address);
    if (!mips16) {
      p = text::hex8(p, word);
      p = put(p, " \t");
    } else if (size == 2) {
      // A two-byte MIPS16 instruction lies in the upper half of `word`: 0x54010000 is shown as
      // 5401. The six blanks make its column as wide as the two halves of a four-byte one, ten
      // characters before the tab.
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
    p = byte_list(p, b, n);
    *p++ = '\n';
    out.commit(p);
  }

 private:
  // objdump drops the leading zeros that every address of the section has,
  // four digits at a time, keeping one, and shows the rest as spaces.
  static char* address(char* p, const Region& r, uint32_t a) {
    // The end of the region has the most digits of its addresses, so it decides for every line how
    // many zeros go, and the column stays the same throughout. An end of 0x120 has five leading
    // zeros, `skip` is 4, and address 0x20 is written as two blanks and "20:".
    char end[8];
    text::hex8(end, static_cast<uint32_t>(r.address + r.size));
    std::size_t zeros = 0;
    while (zeros < 8 && end[zeros] == '0') ++zeros;
    // A region that reaches the top of the address space ends at 2^32, which the cast makes 0. Its
    // addresses use all eight digits, so none may be dropped.
    if (zeros == 8 && r.address != 0) zeros = 0;
    const std::size_t skip = zeros == 0 ? 0 : (zeros - 1) & ~std::size_t{3};
    char digits[8];
    text::hex8(digits, a);
    std::size_t i = skip;
    // Stops at the seventh digit, so that address 0 still shows one "0".
    for (; i < 7 && digits[i] == '0'; ++i) *p++ = ' ';
    p = put(p, std::string_view(digits + i, 8 - i));
    return put(p, ":\t");
  }
};

// One JSON object per instruction per line, the fields of the structured
// instruction (morvel/instruction.h); docs/morvel-list.schema.json
// describes them. Data sections are not listed.
class JsonForm final : public Form {
 public:
  // Both names are string literals, so the plain pointer stays valid as long as the form does.
  explicit JsonForm(const ListSettings& settings) : isa_(settings.isa == Isa::classic ? "classic" : "mips32r2") {}
  bool lists_data() const override { return false; }
  void label(TextBuffer&, const Place&, std::string_view) const override {}
  void mode(TextBuffer&, const Place&, bool) const override {}
  void word(TextBuffer&, const Place&, uint32_t) const override {}
  void string(TextBuffer&, const Place&, std::string_view, bool) const override {}
  void bytes(TextBuffer&, const Place&, const uint8_t*, std::size_t) const override {}

  void instruction(TextBuffer& out, FormState& st, const Place& at, bool mips16, uint32_t word,
                   unsigned size) const override {
    Instruction insn;
    decode_word(st.ctx, insn, mips16 ? at.address | 1 : at.address, word);
    const Mode mode = insn.mode;
    // The object is built in the scratch string, whose memory is used again from one instruction
    // to the next, and goes to `out` in one piece at the end.
    std::string& j = st.scratch;
    j.clear();
    j += "{\"address\":";
    number(j, insn.address);
    j += ",\"size\":";
    number(j, size);
    j += mode == Mode::mips16 ? ",\"mode\":\"mips16\"" : ",\"mode\":\"mips32\"";
    j += ",\"isa\":\"";
    j += isa_;
    j += "\",\"bytes\":\"";
    // Read from the region, not from `word`, so the bytes stand in memory order: 0x27bdffe0 in a
    // little-endian image gives "e0ffbd27". The instruction must lie wholly inside the region's
    // data.
    const uint8_t* b = at.region->data + (at.address - at.region->address);
    for (unsigned i = 0; i < size; ++i) {
      char hex[2];
      text::hex_fixed(hex, b[i], 2);
      j.append(hex, 2);
    }
    j += "\",\"data\":";
    j += insn.data ? "true" : "false";
    j += ",\"mnemonic\":";
    quote(j, {insn.mnemonic, insn.mnemonic_length});
    j += ",\"op_str\":";
    quote(j, {insn.op_str, insn.op_str_length});
    j += ",\"operands\":[";
    for (unsigned i = 0; i < insn.operand_count; ++i) {
      if (i > 0) j += ',';
      operand(j, st.ctx, mode, insn.operands[i]);
    }
    j += "],\"flow\":\"";
    j += flow_name(insn.flow);
    j += "\",\"conditional\":";
    j += insn.conditional ? "true" : "false";
    j += ",\"likely\":";
    j += insn.likely ? "true" : "false";
    j += ",\"delay_slot\":";
    j += insn.delay_slot ? "true" : "false";
    j += ",\"target\":";
    // Bit 0 of the target carries the mode of the code there, so it is split off: 0x400821 becomes
    // 4196384 with the mode mips16. Both keys are written in either case, as null when there is no
    // target.
    if (insn.has_target) {
      number(j, insn.target & ~uint32_t{1});
      j += ",\"target_mode\":";
      j += (insn.target & 1) != 0 ? "\"mips16\"" : "\"mips32\"";
    } else {
      j += "null,\"target_mode\":null";
    }
    j += ",\"target_register\":";
    if (insn.indirect) {
      quote(j, register_name(st.ctx, mode, OperandKind::gpr, insn.target_register));
    } else {
      j += "null";
    }
    j += ",\"link\":";
    // Register 0 stands for no link here, as it cannot hold a return address.
    if (insn.link != 0) {
      quote(j, register_name(st.ctx, mode, OperandKind::gpr, insn.link));
    } else {
      j += "null";
    }
    j += ",\"regs_read\":";
    registers(j, st.ctx, mode, insn.regs_read);
    j += ",\"regs_written\":";
    registers(j, st.ctx, mode, insn.regs_written);
    j += "}\n";
    out.append(j);
  }

 private:
  static void number(std::string& j, uint64_t v) { j += std::to_string(v); }
  static void signed_number(std::string& j, int64_t v) { j += std::to_string(v); }

  // A JSON string: quotes, backslashes and control characters escaped;
  // bytes that are no UTF-8 (a symbol's name may hold any) as \u00XX.
  static void quote(std::string& j, std::string_view s) {
    j += '"';
    for (std::size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\') {
        j += '\\';
        j += static_cast<char>(c);
        ++i;
      } else if (c < 0x20 || c == 0x7f) {
        escaped(j, c);
        ++i;
      } else if (c < 0x80) {
        j += static_cast<char>(c);
        ++i;
      } else {
        const std::size_t n = utf8_length(s.substr(i));
        if (n == 0) {
          escaped(j, c);
          ++i;
        } else {
          j.append(s.data() + i, n);
          i += n;
        }
      }
    }
    j += '"';
  }
  // Takes a null pointer as the empty string, since a string_view may not be made from null.
  static void quote(std::string& j, const char* s) { quote(j, std::string_view(s ? s : "")); }
  static void escaped(std::string& j, unsigned c) {
    char u[6] = {'\\', 'u', '0', '0', 0, 0};
    text::hex_fixed(u + 4, c, 2);
    j.append(u, 6);
  }
  // The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
  static std::size_t utf8_length(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    const std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (n == 0 || s.size() < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[k]) & 0xc0) != 0x80) return 0;
    }
    const auto c1 = static_cast<unsigned char>(s[1]);
    if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
        (c == 0xf4 && c1 >= 0x90)) {
      return 0;  // overlong, a surrogate, or past U+10FFFF
    }
    return n;
  }

  // Starts with a comma, so it must come after a finished field: the callers close the string of
  // "kind" first.
  static void reg(std::string& j, const DisasmContext& ctx, Mode mode, OperandKind kind, unsigned n) {
    j += ",\"reg\":";
    number(j, n);
    j += ",\"name\":";
    quote(j, register_name(ctx, mode, kind, n));
  }

  static void operand(std::string& j, const DisasmContext& ctx, Mode mode, const Operand& o) {
    // The string of "kind" is left open here, and each case closes it along with its name. A new
    // OperandKind needs a case of its own that does so, or the line is no longer valid JSON.
    j += "{\"kind\":\"";
    switch (o.kind) {
      case OperandKind::none: j += "none\""; break;
      case OperandKind::gpr: j += "gpr\""; reg(j, ctx, mode, o.kind, o.reg); break;
      case OperandKind::fpr: j += "fpr\""; reg(j, ctx, mode, o.kind, o.reg); break;
      case OperandKind::fcc: j += "fcc\""; reg(j, ctx, mode, o.kind, o.reg); break;
      case OperandKind::cp0:
        j += "cp0\"";
        reg(j, ctx, mode, o.kind, o.reg);
        // What `sel` holds depends on the kind: the select number here, the coprocessor's number
        // for cop, and the index register for mem.
        j += ",\"sel\":";
        number(j, o.sel);
        break;
      case OperandKind::cop:
        j += "cop\",\"reg\":";
        number(j, o.reg);
        j += ",\"coprocessor\":";
        number(j, o.sel);
        break;
      case OperandKind::imm:
        j += "imm\",\"value\":";
        signed_number(j, o.value);
        j += ",\"shown\":";
        number(j, o.shown);
        j += ",\"signed\":";
        j += (o.flags & operand_signed) != 0 ? "true" : "false";
        j += ",\"pc_relative\":";
        j += (o.flags & operand_pc_relative) != 0 ? "true" : "false";
        // The key is left out when the operand is not relative to the PC, not written as null; mem
        // does the same with "address" and "index".
        if ((o.flags & operand_pc_relative) != 0) {
          j += ",\"address\":";
          number(j, o.address);
        }
        break;
      case OperandKind::mem:
        j += "mem\",\"displacement\":";
        signed_number(j, o.value);
        j += ",\"base\":";
        quote(j, register_name(ctx, mode, OperandKind::gpr, o.reg));
        if ((o.flags & operand_index) != 0) {
          j += ",\"index\":";
          quote(j, register_name(ctx, mode, OperandKind::gpr, o.sel));
        }
        j += ",\"pc_relative\":";
        j += (o.flags & operand_pc_relative) != 0 ? "true" : "false";
        if ((o.flags & operand_pc_relative) != 0) {
          j += ",\"address\":";
          number(j, o.address);
        }
        j += ",\"load\":";
        j += (o.flags & operand_load) != 0 ? "true" : "false";
        j += ",\"store\":";
        j += (o.flags & operand_store) != 0 ? "true" : "false";
        break;
      case OperandKind::target:
        j += "target\",\"address\":";
        number(j, o.address);
        break;
      case OperandKind::code:
        j += "code\",\"value\":";
        signed_number(j, o.value);
        break;
      case OperandKind::reglist: {
        j += "reglist\",\"registers\":";
        RegisterSet set;
        // The list comes as a bit mask with bit n for register n, so registers() can write it as a
        // set: 0x80010000 names registers 16 and 31.
        set.gpr = static_cast<uint32_t>(o.value);
        registers(j, ctx, mode, set);
        break;
      }
    }
    j += '}';
  }

  // A register set as the names of its registers.
  static void registers(std::string& j, const DisasmContext& ctx, Mode mode, const RegisterSet& set) {
    j += '[';
    // Shared by all the loops below through the lambda, so that a comma also stands between the
    // last name of one register file and the first of the next; an empty set gives []. The order
    // is fixed: general, floating-point, coprocessor 0, condition flags, then hi and lo, each file
    // by rising number.
    bool first = true;
    auto put_name = [&](const char* name) {
      if (!first) j += ',';
      first = false;
      quote(j, name);
    };
    for (unsigned n = 0; n < 32; ++n) {
      if ((set.gpr >> n & 1) != 0) put_name(register_name(ctx, mode, OperandKind::gpr, n));
    }
    for (unsigned n = 0; n < 32; ++n) {
      if ((set.fpr >> n & 1) != 0) put_name(register_name(ctx, mode, OperandKind::fpr, n));
    }
    for (unsigned n = 0; n < 32; ++n) {
      if ((set.cp0 >> n & 1) != 0) put_name(register_name(ctx, mode, OperandKind::cp0, n));
    }
    for (unsigned n = 0; n < 8; ++n) {
      if ((set.fcc >> n & 1) != 0) put_name(register_name(ctx, mode, OperandKind::fcc, n));
    }
    if ((set.hilo & reg_hi) != 0) put_name("hi");
    if ((set.hilo & reg_lo) != 0) put_name("lo");
    j += ']';
  }

  const char* isa_;
};

}  // namespace

std::unique_ptr<Form> make_form(FormKind kind, const ListSettings& settings) {
  // The settings go to the JSON and HTML forms alone; the other two take what they need from the
  // FormState and Program passed with each call. There is no default case, so a compiler that
  // checks switches over enums can point out a FormKind without its line; a value outside the enum
  // gives null.
  switch (kind) {
    case FormKind::text: return std::make_unique<TextForm>();
    case FormKind::objdump: return std::make_unique<ObjdumpForm>();
    case FormKind::json: return std::make_unique<JsonForm>(settings);
    case FormKind::html: return make_html_form(settings);
  }
  return nullptr;
}

}  // namespace morvel::list
