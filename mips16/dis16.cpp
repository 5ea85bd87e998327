// SPDX-License-Identifier: MIT
// The MIPS16 instruction formatter: one instruction (one halfword, or two for
// jal, jalx and EXTEND-prefixed forms) appended to a listing line.
#include <cstdint>
#include <cstring>
#include <string>

#include "mips16/dis16tbl.h"
#include "mips16/fields.h"
#include "mips32/comment.h"
#include "mips32/line.h"
#include "morvel/disasm.h"
#include "text/format.h"

namespace morvel {

namespace {

using mips16::bits;

// Immediate modes by operand format (see ImmMode).
//                                  width signed short  prefix signed
constexpr ImmMode imm_u8_ps{8, false, false, true};    // offsets from sp, pc
constexpr ImmMode imm_u5_ps{5, false, false, true};    // offsets from rx
constexpr ImmMode imm_s8_pu{8, true, false, false};    // addiu rx / sp, cmp, slti
constexpr ImmMode imm_u8_pu{8, false, false, false};   // li, addiu pc / sp source
constexpr ImmMode imm_s4_sps{4, true, true, true};     // addiu ry,rx

// Writes pieces of a line into a buffer with room for the whole line
// (line_room); numbers and register names are stored as whole words, the
// bytes past their end overwritten by what follows.
struct LineWriter {
  const char* line;  // start of the line: the comment column counts from here
  char* p;

  void put(char c) { *p++ = c; }
  template <std::size_t N>
  void put(const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    p += N - 1;
  }
  void dec(int32_t v) { p = text::dec_wide(p, v); }
  void hex4(uint32_t v) {
    const uint64_t chars = text::keep_last_chars(text::hex8_chars(v), 4);
    std::memcpy(p, &chars, 8);
    p += 4;
  }
  void hex(uint32_t v) { p = text::hex_min_wide(p, v); }
  void reg(const RegText& r) {
    std::memcpy(p, r.text, sizeof r.text);
    p += r.length;
  }
  void reg16(uint32_t field) { reg(gp16reg_text[field & 7]); }
  void reg32(uint32_t number) { reg(gp32reg_text[number & 31]); }
  void comment(uint32_t value) { p = put_comment(line, p, CommentFormat::hex8, value); }
};

// One instruction being formatted.
struct Insn {
  uint32_t pc;    // its address, MIPS16 mark cleared
  uint32_t word;  // the halfword at pc in bits 31-16, the next one in 15-0
  uint32_t insn;  // the 16-bit instruction (after an EXTEND prefix)
  uint32_t format;
  bool extended;

  uint32_t rx() const { return mips16::rx_field(insn); }
  uint32_t ry() const { return mips16::ry_field(insn); }
  int32_t imm(ImmMode mode, int32_t scale) const { return mips16::imm(insn, word, mode, scale); }
};

// Symbol label of `lookup` (whole name, then seven spaces or the offset), or
// the target as "%x" when no symbol lies at or below it; then the target as
// a comment. Takes the cursor and returns it, so that the caller's writer
// never leaves its registers; out of line, so that the formatter's paths
// make no call that returns.
[[gnu::noinline]] char* target(const DisasmContext& ctx, const char* line, char* p, uint32_t lookup,
                               uint32_t t) {
  LineWriter w{line, p};
  std::size_t n = 0;
  if (ctx.symbols != nullptr && !ctx.symbols->empty()) {
    // line_room leaves room for the longest name.
    n = ctx.symbols->label_text(w.p, SymbolTable::no_room, lookup, 0, nullptr);
    w.p += n;
  }
  if (n == 0) w.hex(t);
  w.comment(t);
  return w.p;
}

// The operands of every format, in one switch: loads and stores, immediates,
// registers, jumps and branches; none for nop. Inlined whole into its
// callers, whose writer then stays in registers.
[[gnu::always_inline]] inline void operands(const DisasmContext& ctx, LineWriter& w, const Insn& i) {
  switch (i.format) {
    // Loads and stores: "reg,offset(base)".
    case fmt16::sw_ra:
      w.put("ra,");
      w.dec(i.imm(imm_u8_ps, 4));
      w.put("(sp)");
      break;
    case fmt16::rx_sp_mem:
      w.reg16(i.rx());
      w.put(',');
      w.dec(i.imm(imm_u8_ps, 4));
      w.put("(sp)");
      break;
    case fmt16::half_mem:
    case fmt16::word_mem:
    case fmt16::byte_mem: {
      const int32_t scale = i.format == fmt16::half_mem ? 2 : i.format == fmt16::word_mem ? 4 : 1;
      w.reg16(i.ry());
      w.put(',');
      w.dec(i.imm(imm_u5_ps, scale));
      w.put('(');
      w.reg16(i.rx());
      w.put(')');
      break;
    }
    case fmt16::rx_pc_mem: {
      const int32_t offset = i.imm(imm_u8_ps, 4);
      w.reg16(i.rx());
      w.put(',');
      w.dec(offset);
      w.put("(pc)");
      w.comment((i.pc & ~3u) + static_cast<uint32_t>(offset));  // from the word holding pc
      break;
    }
    // Immediates, with their value (or the address they form) as a comment.
    case fmt16::rx_simm:
    case fmt16::rx_uimm: {
      const int32_t value = i.imm(i.format == fmt16::rx_simm ? imm_s8_pu : imm_u8_pu, 1);
      w.reg16(i.rx());
      w.put(',');
      w.dec(value);
      w.comment(static_cast<uint32_t>(value));
      break;
    }
    case fmt16::rx_pc_imm: {
      const int32_t value = i.imm(imm_u8_pu, 4);
      w.reg16(i.rx());
      w.put(",pc,");
      w.dec(value);
      w.comment((i.pc & ~3u) + static_cast<uint32_t>(value));  // from the word holding pc
      break;
    }
    case fmt16::rx_sp_imm: {
      const int32_t value = i.imm(imm_u8_pu, 4);
      w.reg16(i.rx());
      w.put(",sp,");
      w.dec(value);
      w.comment(static_cast<uint32_t>(value));
      break;
    }
    case fmt16::ry_rx_imm:
      w.reg16(i.ry());
      w.put(',');
      w.reg16(i.rx());
      w.put(',');
      w.dec(i.imm(imm_s4_sps, 1));
      break;
    case fmt16::sp_imm: {
      const int32_t value = i.imm(imm_s8_pu, 8);
      w.put("sp,");
      w.dec(value);
      w.comment(static_cast<uint32_t>(value));
      break;
    }
    case fmt16::shift: {
      // Behind a prefix the amount is the prefix's sa field (0 to 31);
      // alone it is I bits 4-2, where 0 stands for 8.
      uint32_t amount = i.extended ? bits(i.word >> 16, 10, 6) : bits(i.insn, 4, 2);
      if (!i.extended && amount == 0) amount = 8;
      w.reg16(i.rx());
      w.put(',');
      w.reg16(i.ry());
      w.put(',');
      w.dec(static_cast<int32_t>(amount));
      break;
    }
    case fmt16::code:
      w.dec(static_cast<int32_t>(bits(i.insn, 10, 5)));
      break;
    // Register operands only.
    case fmt16::rz_rx_ry:
      w.reg16(bits(i.insn, 4, 2));
      w.put(',');
      w.reg16(i.rx());
      w.put(',');
      w.reg16(i.ry());
      break;
    case fmt16::r32_rz:
      w.reg32(bits(i.insn, 4, 3) << 3 | i.ry());
      w.put(',');
      w.reg16(bits(i.insn, 2, 0));
      break;
    case fmt16::ry_r32:
      w.reg16(i.ry());
      w.put(',');
      w.reg32(bits(i.insn, 4, 0));
      break;
    case fmt16::rx_ry:
      w.reg16(i.rx());
      w.put(',');
      w.reg16(i.ry());
      break;
    case fmt16::ry_rx:
      w.reg16(i.ry());
      w.put(',');
      w.reg16(i.rx());
      break;
    case fmt16::rx_only:
    case fmt16::jr_rx:
      w.reg16(i.rx());
      break;
    case fmt16::jr_ra:
      w.put("ra");
      break;
    case fmt16::jalr:
      w.put("ra,");
      w.reg16(i.rx());
      break;
    // Jumps and branches: the target.
    case fmt16::jal:
    case fmt16::jalx: {
      const uint32_t t = mips16::jump_target(i.pc, i.word);
      // A jal stays in MIPS16 code, whose symbols are odd; jalx leaves it.
      w.p = target(ctx, w.line, w.p, i.format == fmt16::jal ? t + 1 : t, t);
      break;
    }
    case fmt16::rx_branch:
      w.reg16(i.rx());
      w.put(',');
      [[fallthrough]];
    case fmt16::branch:
    case fmt16::t_branch: {
      // The branch stays in MIPS16 code: its symbol is looked up marked.
      const uint32_t t = mips16::branch_target(i.pc, i.word, i.format);
      w.p = target(ctx, w.line, w.p, t + 1, t);
      break;
    }
  }
}

}  // namespace

int instr_size(uint32_t address, uint32_t word) {
  if ((address & 1) == 0) return 4;
  return mips16_is_32bit(word) != 0 ? 4 : 2;
}

namespace {

// The mnemonic of row `row` and the operands, written at `p` after the
// hexadecimal column.
[[gnu::always_inline]] inline char* row_text(const DisasmContext& ctx, const char* line, char* p,
                                             uint32_t address, uint32_t word, std::size_t row) {
  LineWriter w{line, p};
  const uint32_t insn = mips16_insn(word);
  if (row == dis16tbl_size - 1) {  // no row fits
    w.put(".half   ");
    w.hex4(insn);
    return w.p;
  }
  // The mnemonic padded to eight characters.
  std::memcpy(w.p, dis16_padded_name(row), 8);
  w.p += 8;

  const Insn i{address & ~1u, word, insn, dis16tbl[row].format, mips16_extended(word)};
  operands(ctx, w, i);
  return w.p;
}

// row_text for an instruction whose key leaves its row to dis16_scan: out of
// line, so that the common path makes no call that returns and saves no
// registers.
[[gnu::noinline]] char* scanned_row_text(const DisasmContext& ctx, const char* line, char* p,
                                         uint32_t address, uint32_t word) {
  return row_text(ctx, line, p, address, word, dis16_scan(mips16_insn(word)));
}

}  // namespace

char* write_mips16(const DisasmContext& ctx, const char* line, char* p, uint32_t address,
                   uint32_t word, uint32_t& next) {
  LineWriter w{line, p};
  const uint32_t insn = mips16_insn(word);

  // Hexadecimal column, ten characters wide like the MIPS32 word column.
  w.put(' ');
  if (mips16_is_32bit(word) != 0) {
    w.p = text::hex8(w.p, word);
    w.put(' ');
    next = address + 4;
  } else {
    w.hex4(insn);
    w.put("     ");
    next = address + 2;
  }

  const uint8_t row = dis16_direct[dis16_key(insn)];
  if (row == dis16_scan_key) [[unlikely]]
    return scanned_row_text(ctx, line, w.p, address, word);
  return row_text(ctx, line, w.p, address, word, row);
}

uint32_t dis16(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word) {
  const std::size_t start = line.size();
  line.resize(start + line_room(ctx));
  uint32_t next = 0;
  const char* end = write_mips16(ctx, line.data(), line.data() + start, address, word, next);
  line.resize(static_cast<std::size_t>(end - line.data()));
  return next;
}

}  // namespace morvel
