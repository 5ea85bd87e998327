#include <array>
#include <cstring>
#include <string>

#include "mips32/comment.h"
#include "mips32/distbl.h"
#include "mips32/fields.h"
#include "mips32/regnames.h"
#include "morvel/disasm.h"
#include "text/format.h"

namespace morvel {

namespace {

// Collects the pieces of a listing line in a local buffer and appends them
// to the line in one step. The buffer holds every piece of bounded length:
// the hex label, the word column and mnemonic (18), the operands (at most
// three built-in register names of up to 10 characters, two numbers of up to
// 11, separators; under 60 in all, plus the 16-byte register copy) and the
// comment (padding to column 60 and at most 13 characters), so these are
// written without checks. Symbol labels go into the buffer when they leave
// room for what may follow them; they and the other pieces of unbounded
// length (names from a client's register table) are otherwise appended to
// the line itself after a flush().
class LineBuilder {
 public:
  explicit LineBuilder(std::string& line) : line_(line) {}
  LineBuilder(const LineBuilder&) = delete;
  LineBuilder& operator=(const LineBuilder&) = delete;

  // Write at cursor() and hand the end to commit().
  char* cursor() { return p_; }
  void commit(char* end) { p_ = end; }

  // Each writer works on a local copy of the cursor: a store through a char
  // pointer could alias p_ itself, which would force a reload per byte.
  void put(char c) {
    char* p = p_;
    *p = c;
    p_ = p + 1;
  }
  void put(const char* s, std::size_t n) {
    char* p = p_;
    std::memcpy(p, s, n);
    p_ = p + n;
  }
  // The name of register `field` from `table`. `usual` is the built-in
  // table the reference normally holds, `usual_text` its padded form; any
  // other built-in table is found through reg_texts, and a client's table is
  // measured.
  void reg(const char* const* table, const char* const* usual,
           const std::array<RegText, 32>& usual_text, uint32_t field) {
    const RegText* texts = table == usual ? usual_text.data() : reg_texts(table);
    if (texts != nullptr) {
      const RegText& t = texts[field];
      char* p = p_;
      std::memcpy(p, t.text, sizeof t.text);
      p_ = p + t.length;
    } else {
      flush().append(table[field]);
    }
  }

  // "0x%x"
  void hex(uint32_t v) {
    char* p = p_;
    p[0] = '0';
    p[1] = 'x';
    p_ = text::hex_min(p + 2, v);
  }
  // "%x"
  void hex_bare(uint32_t v) { p_ = text::hex_min(p_, v); }
  // "%08lx"
  void hex8(uint32_t v) { p_ = text::hex8(p_, v); }
  // "%d"
  void dec(int32_t v) { p_ = text::dec(p_, v); }

  // The comment column, placed as mkcomment places it: nothing unless
  // wants_comment, else spaces up to comment_column and the comment.
  void comment(CommentFormat f, uint32_t value) {
    if (!wants_comment(value)) return;
    char* p = p_;
    std::size_t column = line_.size() + static_cast<std::size_t>(p - buf_);
    if (column < comment_column) {
      std::memset(p, ' ', comment_column - column);
      p += comment_column - column;
    }
    p = comment_text(p, f, value);
    p_ = p;
  }

  // Room left for a piece that is followed only by a comment.
  std::size_t room_after_comment() const {
    constexpr std::size_t comment_room = comment_column + 20;  // padding and the comment
    std::size_t left = sizeof buf_ - static_cast<std::size_t>(p_ - buf_);
    return left > comment_room ? left - comment_room : 0;
  }

  // Appends what is collected; the line is then complete up to here.
  std::string& flush() {
    line_.append(buf_, static_cast<std::size_t>(p_ - buf_));
    p_ = buf_;
    return line_;
  }

 private:
  std::string& line_;
  char buf_[192];
  char* p_ = buf_;
};

// Formats the part of a MIPS32 listing line after the mnemonic.
class Formatter {
 public:
  Formatter(DisasmContext& ctx, LineBuilder& out, uint32_t address, uint32_t word)
      : ctx_(ctx),
        out_(out),
        address_(address),
        word_(word) {}

  void operands(uint32_t format);

 private:
  uint32_t rs() const { return mips32::rs_field(word_); }
  uint32_t rt() const { return mips32::rt_field(word_); }
  uint32_t rd() const { return mips32::rd_field(word_); }
  uint32_t sa() const { return mips32::sa_field(word_); }
  uint32_t imm() const { return mips32::imm_field(word_); }
  int32_t simm() const { return mips32::simm_field(word_); }

  void comma() { out_.put(','); }
  void G(uint32_t f) { out_.reg(ctx_.regnames, regs_sw, regs_sw_text, f); }
  void C(uint32_t f) { out_.reg(ctx_.c0regNames, c0reg, c0reg_text, f); }
  void F(uint32_t f) { out_.reg(ctx_.c1dRegNames, c1reg, c1reg_text, f); }
  void N(uint32_t f) { out_.reg(regs_hw, regs_hw, regs_hw_text, f); }

  // The 16-bit immediate as 0x%x, unsigned; the comment shows it in decimal,
  // signed (simm) or not (uimm). An immediate of 9 or less is its own
  // value either way, so gets no comment.
  void simm_operand() {
    out_.hex(imm());
    out_.comment(CommentFormat::decimal, static_cast<uint32_t>(simm()));
  }
  void uimm_operand() {
    out_.hex(imm());
    out_.comment(CommentFormat::decimal, imm());
  }
  void shamt() {
    out_.hex(sa());
    out_.comment(CommentFormat::decimal, sa());
  }
  // offset(base); the comment shows the offset's 32-bit two's complement.
  void mem() {
    out_.dec(simm());
    out_.put('(');
    G(rs());
    out_.put(')');
    out_.comment(CommentFormat::hex, static_cast<uint32_t>(simm()));
  }
  // A code address: the symbol label if one lies at or below `lookup`, the
  // address the symbol table is asked for, else %x of the address.
  void target(uint32_t t, uint32_t lookup) {
    const SymbolTable* syms = ctx_.symbols;
    std::size_t n = 0;
    if (syms != nullptr && !syms->empty()) {
      // Into the buffer when it leaves room for the comment, else onto the line.
      n = syms->label_text(out_.cursor(), out_.room_after_comment(), lookup, 0, nullptr);
      if (n == SymbolTable::no_room) n = static_cast<std::size_t>(syms->append_label(out_.flush(), lookup, 0, nullptr));
      else out_.commit(out_.cursor() + n);
    }
    if (n == 0) out_.hex_bare(t);
    out_.comment(CommentFormat::hex8, t);
  }
  void branch() {
    const uint32_t t = mips32::branch_target(address_, word_);
    target(t, t);
  }
  // The listing takes the region of the jump's own address (see jump_target).
  uint32_t jump_target() const { return mips32::jump_target(address_, word_); }
  void dataword();

  DisasmContext& ctx_;
  LineBuilder& out_;
  uint32_t address_;
  uint32_t word_;
};

// The word in hex, then its four bytes as characters, read from the target;
// a byte that is not printable ASCII shows as a period.
void Formatter::dataword() {
  out_.hex8(word_);
  out_.put("      # ", 8);
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t c = read_target(ctx_.target, target_memory_byte, address_ + i, 1);
    out_.put((c >= 0x20 && c <= 0x7e) ? static_cast<char>(c) : '.');
  }
}

// One row per operand format; G, C, F, N name registers as in fmt (distbl.h).
void Formatter::operands(uint32_t format) {
  switch (format) {
    case fmt::rd_rs_rt:    G(rd()); comma(); G(rs()); comma(); G(rt()); break;
    case fmt::rt_rs_uimm:  G(rt()); comma(); G(rs()); comma(); uimm_operand(); break;
    case fmt::cbranch:     branch(); break;
    case fmt::rs_rt_branch: G(rs()); comma(); G(rt()); comma(); branch(); break;
    case fmt::rs_branch:   G(rs()); comma(); branch(); break;
    case fmt::none:        break;
    case fmt::rt_rd:       G(rt()); comma(); G(rd()); break;
    case fmt::cofun:       out_.hex(word_ & 0x01ffffff); break;
    case fmt::rs_rt:       G(rs()); comma(); G(rt()); break;
    case fmt::jump:
    case fmt::jal:         target(jump_target(), jump_target()); break;
    case fmt::jalr:        if (rd() != 31) { G(rd()); comma(); } G(rs()); break;
    case fmt::rs:
    case fmt::jr:          G(rs()); break;
    case fmt::rd_rt_sa:    G(rd()); comma(); G(rt()); comma(); shamt(); break;
    case fmt::rt_mem:      G(rt()); comma(); mem(); break;
    case fmt::rt_uimm:     G(rt()); comma(); uimm_operand(); break;
    case fmt::rd:          G(rd()); break;
    case fmt::rd_rt_rs:    G(rd()); comma(); G(rt()); comma(); G(rs()); break;
    case fmt::rt_rs_simm:  G(rt()); comma(); G(rs()); comma(); simm_operand(); break;
    case fmt::rt_c0:       G(rt()); comma(); C(rd()); break;
    case fmt::rt_f:        G(rt()); comma(); F(rd()); break;
    case fmt::rt_n:
    case fmt::rt_fcr:      G(rt()); comma(); N(rd()); break;
    case fmt::c0_mem:      C(rt()); comma(); mem(); break;
    case fmt::f_mem:       F(rt()); comma(); mem(); break;
    case fmt::n_mem:       N(rt()); comma(); mem(); break;
    case fmt::dataword:    dataword(); break;
    case fmt::fd_fs_ft:    F(sa()); comma(); F(rd()); comma(); F(rt()); break;
    case fmt::fd_fs:       F(sa()); comma(); F(rd()); break;
    case fmt::fs_ft:       F(rd()); comma(); F(rt()); break;
    case fmt::code10:      out_.dec(static_cast<int32_t>((word_ >> 16) & 0x3ff)); break;
    case fmt::rs_simm:     G(rs()); comma(); simm_operand(); break;
    case fmt::cacheop_mem: out_.dec(static_cast<int32_t>(rt())); comma(); mem(); break;
    case fmt::rd_rs:       G(rd()); comma(); G(rs()); break;
    case fmt::mem:         mem(); break;
    // The symbol is looked up at the MIPS16 form of the target (bit 0 set).
    case fmt::jumpx:       target(jump_target(), jump_target() + 1); break;
    case fmt::rs_n:        G(rs()); comma(); N(rd()); break;
    case fmt::code20:      out_.dec(static_cast<int32_t>((word_ >> 6) & 0xfffff)); break;
    default:               break;  // no row uses any other code
  }
}

}  // namespace

uint32_t disasm(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word) {
  if (ctx.regnames == nullptr) ctx.regnames = regs_sw;
  if (ctx.c0regNames == nullptr) ctx.c0regNames = c0reg;
  if (ctx.c1dRegNames == nullptr) ctx.c1dRegNames = c1reg;

  // Label column: the symbol label, or the address with the MIPS16 mark
  // cleared.
  line.clear();
  LineBuilder out(line);
  const SymbolTable* syms = ctx.symbols;
  std::size_t label = 0;
  if (syms != nullptr && !syms->empty()) {
    // At most label_width characters of name and 11 of offset: always fits.
    label = syms->label_text(out.cursor(), SymbolTable::label_width + 11, address,
                             SymbolTable::label_width, &ctx.label_hint);
    out.commit(out.cursor() + label);
  }
  if (label == 0) out.hex8(address & ~uint32_t{1});
  if ((address & 3) != 0) return dis16(ctx, out.flush(), address, word);

  // Word column, then the mnemonic padded to 8 characters.
  char* p = out.cursor();
  *p++ = ' ';
  p = text::hex8(p, word);
  *p++ = ' ';
  if (word == 0) {
    std::memcpy(p, "nop", 3);
    out.commit(p + 3);
    out.flush();
    return address + 4;
  }
  const DisEntry* row = get_distbl(word);
  std::memcpy(p, distbl_padded_name(static_cast<std::size_t>(row - distbl)), 8);
  out.commit(p + 8);

  Formatter(ctx, out, address, word).operands(row->format);
  out.flush();
  return address + 4;
}

}  // namespace morvel
