// SPDX-License-Identifier: MIT
// The MIPS32 formatter: the word column, the mnemonic and the operands of a
// listing line.
#include <cstring>

#include "formatter/line.h"
#include "mips32/distbl.h"
#include "mips32/fields.h"
#include "morvel/disasm_context.h"
#include "text/format.h"

namespace morvel {

namespace {

// A register-name table as a line uses it: the padded texts of a built-in
// table (text), or a client's names (text null), found once per line.
struct RegTable {
  const RegText* text;
  const char* const* names;
};

inline RegTable reg_table(const char* const* names) { return {reg_texts(names), names}; }

// The name of register `field` from a table: its padded text where the
// table is a built-in one, else measured.
inline void put_reg(LineBuilder& out, const RegTable& table, uint32_t field) {
  if (table.text != nullptr) out.reg(table.text[field]);
  else out.put(table.names[field], std::strlen(table.names[field]));
}

// The four bytes at `address` as characters, read from the target, at `p`;
// a byte that is not printable ASCII shows as a period. Returns the end.
[[gnu::noinline]] char* target_chars(const DisasmContext& ctx, char* p, uint32_t address) {
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t c = read_target(ctx.target, target_memory_byte, address + i, 1);
    *p++ = (c >= 0x20 && c <= 0x7e) ? static_cast<char>(c) : '.';
  }
  return p;
}

// Formats the part of a MIPS32 listing line after the mnemonic. With
// `Builtin` the context names the built-in register tables (the listing's
// case), whose padded texts the formatter then uses directly; otherwise they
// are found once per line.
template <bool Builtin, bool R2>
class Formatter {
 public:
  Formatter(DisasmContext& ctx, const char* line, char* p, uint32_t address, uint32_t word)
      : ctx_(ctx),
        out_(line, p),
        address_(address),
        word_(word) {
    if constexpr (!Builtin) {
      g_ = reg_table(ctx.regnames);
      c0_ = reg_table(ctx.c0regNames);
      c1_ = reg_table(ctx.c1dRegNames);
    }
  }

  // Writes the operands of a row of format `format`; returns the line's end.
  // Inlined whole into its caller, which holds the formatter as a local
  // object: its cursor then stays in a register, as no store into the line
  // can reach a local whose address never leaves the function.
  [[gnu::always_inline]] inline char* operands(uint32_t format);
  // The formats only Release 2 rows have.
  char* r2_operands(uint32_t format);

 private:
  uint32_t rs() const { return mips32::rs_field(word_); }
  uint32_t rt() const { return mips32::rt_field(word_); }
  uint32_t rd() const { return mips32::rd_field(word_); }
  uint32_t sa() const { return mips32::sa_field(word_); }
  uint32_t imm() const { return mips32::imm_field(word_); }
  int32_t simm() const { return mips32::simm_field(word_); }

  void comma() { out_.put(','); }
  void G(uint32_t f) {
    if constexpr (Builtin) out_.reg(regs_sw_text[f]);
    else put_reg(out_, g_, f);
  }
  void C(uint32_t f) {
    if constexpr (Builtin) out_.reg(c0reg_text[f]);
    else put_reg(out_, c0_, f);
  }
  void F(uint32_t f) {
    if constexpr (Builtin) out_.reg(c1reg_text[f]);
    else put_reg(out_, c1_, f);
  }
  void N(uint32_t f) { out_.reg(regs_hw_text[f]); }
  // "$fccN", a condition code of the floating-point unit.
  void cc(uint32_t n) {
    out_.put("$fcc", 4);
    out_.put(static_cast<char>('0' + (n & 7)));
  }
  // index(base) of the COP1X loads and stores.
  void index_base() {
    G(rt());
    out_.put('(');
    G(rs());
    out_.put(')');
  }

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
  [[gnu::always_inline]] void mem() {
    out_.dec(simm());
    out_.put('(');
    G(rs());
    out_.put(')');
    out_.comment(CommentFormat::hex, static_cast<uint32_t>(simm()));
  }
  // A code address: the symbol label if one lies at or below `lookup`, the
  // address the symbol table is asked for, else %x of the address.
  void target(uint32_t t, uint32_t lookup) {
    out_.commit(target_text(ctx_, out_.line(), out_.cursor(), t, lookup));
  }
  void branch() {
    const uint32_t t = mips32::branch_target(address_, word_);
    target(t, t);
  }
  // The listing takes the region of the jump's own address (see jump_target).
  uint32_t jump_target() const { return mips32::jump_target(address_, word_); }
  [[gnu::always_inline]] inline void dataword();

  DisasmContext& ctx_;
  LineBuilder out_;
  uint32_t address_;
  uint32_t word_;
  RegTable g_{}, c0_{}, c1_{};  // without Builtin
};

// The word in hex, then its four bytes as characters, read from the target;
// a byte that is not printable ASCII shows as a period, and so does every
// byte when no target is installed (every read answers 0). The hex digits
// are those of the word column, which ends 9 bytes before the mnemonic's
// end.
template <bool Builtin, bool R2>
void Formatter<Builtin, R2>::dataword() {
  char* p = out_.cursor();
  std::memcpy(p, p - 17, 8);
  std::memcpy(p + 8, "      # ", 8);
  out_.commit(p + 16);
  if (ctx_.target.fn == nullptr) out_.put("....", 4);
  else out_.commit(target_chars(ctx_, out_.cursor(), address_));
}

// One row per operand format; G, C, F, N name registers as in fmt (distbl.h).
template <bool Builtin, bool R2>
char* Formatter<Builtin, R2>::operands(uint32_t format) {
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
    default:
      // The Release 2 formats, in a switch of their own, so that the classic
      // rows' switch is what it was.
      if constexpr (R2) return r2_operands(format);
      break;
  }
  return out_.cursor();
}

template <bool Builtin, bool R2>
char* Formatter<Builtin, R2>::r2_operands(uint32_t format) {
  switch (format) {
    case fmt::rd_rs_cc:    G(rd()); comma(); G(rs()); comma(); cc(word_ >> 18); break;
    case fmt::fd_fs_cc:    F(sa()); comma(); F(rd()); comma(); cc(word_ >> 18); break;
    case fmt::fd_fs_rt:    F(sa()); comma(); F(rd()); comma(); G(rt()); break;
    case fmt::fs_ft_cc:
      if ((word_ >> 8 & 7) != 0) { cc(word_ >> 8); comma(); }
      F(rd()); comma(); F(rt());
      break;
    case fmt::cbranch_cc:
      if ((word_ >> 18 & 7) != 0) { cc(word_ >> 18); comma(); }
      branch();
      break;
    case fmt::ext:         G(rt()); comma(); G(rs()); comma(); out_.hex(sa()); comma(); out_.hex(rd() + 1); break;
    case fmt::ins:
      G(rt()); comma(); G(rs()); comma(); out_.hex(sa()); comma(); out_.hex((rd() + 1 - sa()) & 0x3f);
      break;
    case fmt::stype:       if (sa() != 0) out_.hex(sa()); break;
    case fmt::code19:      if ((word_ >> 6 & 0x7ffff) != 0) out_.hex(word_ >> 6 & 0x7ffff); break;
    case fmt::rt_opt:      if (rt() != 0) G(rt()); break;
    case fmt::rt_c0_sel:
      G(rt()); comma();
      if ((word_ & 7) == 0) { C(rd()); break; }
      N(rd()); comma(); out_.dec(static_cast<int32_t>(word_ & 7));
      break;
    case fmt::fd_fr_fs_ft: F(sa()); comma(); F(rs()); comma(); F(rd()); comma(); F(rt()); break;
    case fmt::fd_index:    F(sa()); comma(); index_base(); break;
    case fmt::fs_index:    F(rd()); comma(); index_base(); break;
    case fmt::hint_index:  out_.dec(static_cast<int32_t>(rd())); comma(); index_base(); break;
    case fmt::rd_rt:       G(rd()); comma(); G(rt()); break;
    default:               break;  // no row uses any other code
  }
  return out_.cursor();
}

// The operands of a row of format `format` at `p`, in the line that starts
// at `line`; returns the line's end.
template <bool Builtin, bool R2>
char* write_operands(DisasmContext& ctx, const char* line, char* p, uint32_t address,
                     uint32_t word, uint32_t format) {
  Formatter<Builtin, R2> f(ctx, line, p, address, word);
  return f.operands(format);
}

// The mnemonic of row `row` and the operands of `word`, written at `p` after
// the word column: by distbl, or by distbl_r2 with R2.
template <bool R2 = false>
[[gnu::always_inline]] inline char* row_text(DisasmContext& ctx, const char* line, char* p, uint32_t address,
                                             uint32_t word, std::size_t row) {
  uint32_t format;
  if constexpr (R2) {
    const PaddedName& name = distbl_r2_padded_names[row];
    std::memcpy(p, name.text.data(), name.text.size());
    p += name.advance - 8;
    format = distbl_r2[row].format;
  } else {
    std::memcpy(p, distbl_padded_name(row), 8);
    format = distbl[row].format;
  }
  if (ctx.regnames == regs_sw && ctx.c0regNames == c0reg && ctx.c1dRegNames == c1reg)
    return write_operands<true, R2>(ctx, line, p + 8, address, word, format);
  return write_operands<false, R2>(ctx, line, p + 8, address, word, format);
}

// row_text for a word whose key leaves its row to distbl_scan: out of line,
// so that the common path makes no call that returns and saves no
// registers.
[[gnu::noinline]] char* scanned_row_text(DisasmContext& ctx, const char* line, char* p, uint32_t address,
                                         uint32_t word) {
  return row_text(ctx, line, p, address, word, distbl_scan(word));
}

// The mnemonic and operands of `word` by the Release 2 table.
char* after_word_column_r2(DisasmContext& ctx, const char* line, char* p, uint32_t address, uint32_t word) {
  if (word == 0) {
    std::memcpy(p, "nop", 3);
    return p + 3;
  }
  return row_text<true>(ctx, line, p, address, word, distbl_r2_row(word));
}

// The mnemonic and operands of `word`, written at `p` after the word column.
[[gnu::always_inline]] inline char* after_word_column(DisasmContext& ctx, const char* line, char* p,
                                                   uint32_t address, uint32_t word) {
  if (word == 0) {
    std::memcpy(p, "nop", 3);
    return p + 3;
  }
  const uint8_t row = distbl_direct[distbl_key(word)];
  if (row == opcodes::scan_row) [[unlikely]]
    return scanned_row_text(ctx, line, p, address, word);
  return row_text(ctx, line, p, address, word, row);
}

}  // namespace

namespace mips32 {

char* write_unlabelled(DisasmContext& ctx, char* const line, uint32_t address, uint32_t word) {
  // The address and the word column at once.
  text::hex8_two(line, address, word, 9);
  line[8] = ' ';
  line[17] = ' ';
  return after_word_column(ctx, line, line + 18, address, word);
}

char* write_after_label(DisasmContext& ctx, const char* line, char* p, uint32_t address, uint32_t word,
                        uint32_t& next) {
  // Word column, then the mnemonic padded to 8 characters.
  next = address + 4;
  p[0] = ' ';
  text::hex8(p + 1, word);
  p[9] = ' ';
  return after_word_column(ctx, line, p + 10, address, word);
}

char* write_after_label_r2(DisasmContext& ctx, const char* line, char* p, uint32_t address, uint32_t word,
                           uint32_t& next) {
  next = address + 4;
  p[0] = ' ';
  text::hex8(p + 1, word);
  p[9] = ' ';
  return after_word_column_r2(ctx, line, p + 10, address, word);
}

}  // namespace mips32

}  // namespace morvel
