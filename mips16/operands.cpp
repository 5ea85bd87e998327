// SPDX-License-Identifier: MIT
// The MIPS16 instruction formatter: one instruction (one halfword, or two for
// jal, jalx and EXTEND-prefixed forms) appended to a listing line.
#include <cstdint>

#include "formatter/line.h"
#include "mips16/dis16tbl.h"
#include "mips16/fields.h"
#include "morvel/disasm_context.h"

namespace morvel {

namespace {

using mips16::bits;

using mips16::imm_s4_sps;
using mips16::imm_s8_pu;
using mips16::imm_u5_ps;
using mips16::imm_u8_ps;
using mips16::imm_u8_pu;

// The names of the 3-bit register fields and of the 32-bit registers.
inline void reg16(LineBuilder& w, uint32_t field) { w.reg(gp16reg_text[field & 7]); }
inline void reg32(LineBuilder& w, uint32_t number) { w.reg(gp32reg_text[number & 31]); }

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

// The operands of save and restore: the arguments saved (a0 or a0-aN),
// the frame size, ra, the static registers s0 to s8 as ranges, and the
// argument registers saved as statics (a3 or aN-a3).
[[gnu::noinline]] void save_operands(LineBuilder& w, const Insn& i) {
  const mips16::SaveFields f = mips16::save_fields(i.insn, i.word, i.extended);
  const uint32_t args = f.args;
  const uint32_t statics = f.statics;
  const uint32_t sregs = f.sregs;
  static constexpr const char* a_names[4] = {"a0", "a1", "a2", "a3"};
  if (args > 0) {
    w.put("a0", 2);
    if (args > 1) {
      w.put('-');
      w.put(a_names[args - 1], 2);
    }
    w.put(',');
  }
  w.dec(static_cast<int32_t>(f.frame));
  if (f.ra) w.put(",ra", 3);
  for (uint32_t r = 0; r < 9; ++r) {
    if ((sregs >> r & 1) == 0) continue;
    uint32_t last = r;
    while (last + 1 < 9 && (sregs >> (last + 1) & 1) != 0) ++last;
    w.put(",s", 2);
    w.put(static_cast<char>('0' + r));
    if (last > r) {
      w.put("-s", 2);
      w.put(static_cast<char>('0' + last));
    }
    r = last;
  }
  if (statics == 1) w.put(",a3", 3);
  else if (statics > 1) {
    w.put(',');
    w.put(a_names[4 - statics], 2);
    w.put("-a3", 3);
  }
}

// The operands of every format, in one switch: loads and stores, immediates,
// registers, jumps and branches; none for nop. Inlined whole into its
// callers, whose writer then stays in registers.
template <bool E>
[[gnu::always_inline]] inline void operands(const DisasmContext& ctx, LineBuilder& w, const Insn& i) {
  switch (i.format) {
    // Loads and stores: "reg,offset(base)".
    case fmt16::sw_ra:
      w.put("ra,");
      w.dec(i.imm(imm_u8_ps, 4));
      w.put("(sp)");
      break;
    case fmt16::rx_sp_mem:
      reg16(w, i.rx());
      w.put(',');
      w.dec(i.imm(imm_u8_ps, 4));
      w.put("(sp)");
      break;
    case fmt16::half_mem:
    case fmt16::word_mem:
    case fmt16::byte_mem: {
      const int32_t scale = i.format == fmt16::half_mem ? 2 : i.format == fmt16::word_mem ? 4 : 1;
      reg16(w, i.ry());
      w.put(',');
      w.dec(i.imm(imm_u5_ps, scale));
      w.put('(');
      reg16(w, i.rx());
      w.put(')');
      break;
    }
    case fmt16::rx_pc_mem: {
      const int32_t offset = i.imm(imm_u8_ps, 4);
      reg16(w, i.rx());
      w.put(',');
      w.dec(offset);
      w.put("(pc)");
      w.comment(CommentFormat::hex8, (i.pc & ~3u) + static_cast<uint32_t>(offset));  // from the word holding pc
      break;
    }
    // Immediates, with their value (or the address they form) as a comment.
    case fmt16::rx_simm:
    case fmt16::rx_uimm: {
      const int32_t value = i.imm(i.format == fmt16::rx_simm ? imm_s8_pu : imm_u8_pu, 1);
      reg16(w, i.rx());
      w.put(',');
      w.dec(value);
      w.comment(CommentFormat::hex8, static_cast<uint32_t>(value));
      break;
    }
    case fmt16::rx_pc_imm: {
      // Behind a prefix the immediate prints as its 16 bits unsigned, but the
      // processor adds it sign-extended: so does the comment's address.
      const int32_t value = i.imm(imm_u8_pu, 4);
      const int32_t added = i.extended ? mips16::sign_extend(static_cast<uint32_t>(value), 16) : value;
      reg16(w, i.rx());
      w.put(",pc,");
      w.dec(value);
      w.comment(CommentFormat::hex8, (i.pc & ~3u) + static_cast<uint32_t>(added));  // from the word holding pc
      break;
    }
    case fmt16::rx_sp_imm: {
      const int32_t value = i.imm(imm_u8_pu, 4);
      reg16(w, i.rx());
      w.put(",sp,");
      w.dec(value);
      w.comment(CommentFormat::hex8, static_cast<uint32_t>(value));
      break;
    }
    case fmt16::ry_rx_imm:
      reg16(w, i.ry());
      w.put(',');
      reg16(w, i.rx());
      w.put(',');
      w.dec(i.imm(imm_s4_sps, 1));
      break;
    case fmt16::sp_imm: {
      const int32_t value = i.imm(imm_s8_pu, 8);
      w.put("sp,");
      w.dec(value);
      w.comment(CommentFormat::hex8, static_cast<uint32_t>(value));
      break;
    }
    case fmt16::shift: {
      const uint32_t amount = mips16::shift_amount(i.insn, i.word);
      reg16(w, i.rx());
      w.put(',');
      reg16(w, i.ry());
      w.put(',');
      w.dec(static_cast<int32_t>(amount));
      break;
    }
    case fmt16::code:
      w.dec(static_cast<int32_t>(bits(i.insn, 10, 5)));
      break;
    // Register operands only.
    case fmt16::rz_rx_ry:
      reg16(w, bits(i.insn, 4, 2));
      w.put(',');
      reg16(w, i.rx());
      w.put(',');
      reg16(w, i.ry());
      break;
    case fmt16::r32_rz:
      reg32(w, bits(i.insn, 4, 3) << 3 | i.ry());
      w.put(',');
      reg16(w, bits(i.insn, 2, 0));
      break;
    case fmt16::ry_r32:
      reg16(w, i.ry());
      w.put(',');
      reg32(w, bits(i.insn, 4, 0));
      break;
    case fmt16::rx_ry:
      reg16(w, i.rx());
      w.put(',');
      reg16(w, i.ry());
      break;
    case fmt16::ry_rx:
      reg16(w, i.ry());
      w.put(',');
      reg16(w, i.rx());
      break;
    case fmt16::rx_only:
    case fmt16::jr_rx:
      reg16(w, i.rx());
      break;
    case fmt16::jr_ra:
      w.put("ra");
      break;
    default:
      // The MIPS16e formats, only in its table's formatter, so that the
      // classic table's switch is what it was.
      if constexpr (E) {
        if (i.format == fmt16::jalrc) reg16(w, i.rx());
        else if (i.format == fmt16::save) save_operands(w, i);
      }
      break;
    case fmt16::jalr:
      w.put("ra,");
      reg16(w, i.rx());
      break;
    // Jumps and branches: the target.
    case fmt16::jal:
    case fmt16::jalx: {
      const uint32_t t = mips16::jump_target(i.pc, i.word);
      // A jal stays in MIPS16 code, whose symbols are odd; jalx leaves it.
      w.commit(target_text(ctx, w.line(), w.cursor(), t, i.format == fmt16::jal ? t + 1 : t));
      break;
    }
    case fmt16::rx_branch:
      reg16(w, i.rx());
      w.put(',');
      [[fallthrough]];
    case fmt16::branch:
    case fmt16::t_branch: {
      // The branch stays in MIPS16 code: its symbol is looked up marked.
      const uint32_t t = mips16::branch_target(i.pc, i.word, i.format);
      w.commit(target_text(ctx, w.line(), w.cursor(), t, t + 1));
      break;
    }
  }
}

}  // namespace

namespace {

// A MIPS16 opcode table as the formatter reads it.
struct Classic16 {
  static constexpr bool mips16e = false;
  static const DisEntry* rows() { return dis16tbl; }
  static constexpr std::size_t none = dis16tbl_size - 1;
  static const char* padded(std::size_t row) { return dis16_padded_name(row); }
  static uint8_t direct(uint32_t insn) { return dis16_direct[dis16_key(insn)]; }
  static std::size_t scan(uint32_t insn) { return dis16_scan(insn); }
};
struct Mips16e {
  static constexpr bool mips16e = true;
  static const DisEntry* rows() { return dis16e.data(); }
  static constexpr std::size_t none = dis16e_size - 1;
  static const char* padded(std::size_t row) { return dis16e_padded_names[row].data(); }
  static uint8_t direct(uint32_t insn) { return dis16e_direct[dis16_key(insn)]; }
  static std::size_t scan(uint32_t insn) { return dis16e_scan(insn); }
};

// The mnemonic of row `row` and the operands, written at `p` after the
// hexadecimal column.
template <class Table>
[[gnu::always_inline]] inline char* row_text(const DisasmContext& ctx, const char* line, char* p,
                                             uint32_t address, uint32_t word, std::size_t row) {
  LineBuilder w(line, p);
  const uint32_t insn = mips16_insn(word);
  if (row == Table::none) {  // no row fits
    w.put(".half   ");
    w.hex4(insn);
    return w.cursor();
  }
  // The mnemonic padded to eight characters.
  w.put(Table::padded(row), 8);

  const Insn i{address & ~1u, word, insn, Table::rows()[row].format, mips16_extended(word)};
  operands<Table::mips16e>(ctx, w, i);
  return w.cursor();
}

// row_text for an instruction whose key leaves its row to dis16_scan: out of
// line, so that the common path makes no call that returns and saves no
// registers.
template <class Table>
[[gnu::noinline]] char* scanned_row_text(const DisasmContext& ctx, const char* line, char* p,
                                         uint32_t address, uint32_t word) {
  return row_text<Table>(ctx, line, p, address, word, Table::scan(mips16_insn(word)));
}

template <class Table>
[[gnu::always_inline]] inline char* write_line16(const DisasmContext& ctx, const char* line, char* p,
                                                 uint32_t address, uint32_t word, uint32_t& next) {
  LineBuilder w(line, p);
  const uint32_t insn = mips16_insn(word);

  // Hexadecimal column, ten characters wide like the MIPS32 word column.
  w.put(' ');
  if (mips16_is_32bit(word) != 0) {
    w.hex8(word);
    w.put(' ');
    next = address + 4;
  } else {
    w.hex4(insn);
    w.put("     ");
    next = address + 2;
  }

  const uint8_t row = Table::direct(insn);
  if (row == opcodes::scan_row) [[unlikely]]
    return scanned_row_text<Table>(ctx, line, w.cursor(), address, word);
  return row_text<Table>(ctx, line, w.cursor(), address, word, row);
}

}  // namespace

char* write_mips16(const DisasmContext& ctx, const char* line, char* p, uint32_t address,
                   uint32_t word, uint32_t& next) {
  return write_line16<Classic16>(ctx, line, p, address, word, next);
}

char* write_mips16e(const DisasmContext& ctx, const char* line, char* p, uint32_t address,
                    uint32_t word, uint32_t& next) {
  return write_line16<Mips16e>(ctx, line, p, address, word, next);
}

}  // namespace morvel
