// SPDX-License-Identifier: MIT
// MIPS32 words as data. Each operand format (fmt, mips32/distbl.h) says
// which fields are operands and of what kind; where rows of one format differ
// in what they read and write (a load or a store, mfc0 or mtc0, mult or
// teq), the encoding tells them apart: the opcode's store bit, the
// direction bit of the coprocessor moves, the function field. Only the
// branch-likely forms go by their name, which defines them.
#include "mips32/decode.h"

#include <cstring>

#include "formatter/record.h"
#include "mips32/distbl.h"
#include "mips32/fields.h"

namespace morvel::mips32 {

namespace {

constexpr uint32_t reg_ra = 31;

constexpr uint32_t opcode(uint32_t word) { return word >> 26; }
constexpr uint32_t funct(uint32_t word) { return word & 0x3f; }
constexpr uint32_t op_special = 0x00;
constexpr uint32_t op_regimm = 0x01;
constexpr uint32_t op_special2 = 0x1c;

// Loads and stores (opcodes 0x20-0x3f): bit 29 set for the stores.
constexpr bool is_store(uint32_t word) { return (word & 0x20000000) != 0; }
// The coprocessor moves (mfcN/mtcN, cfcN/ctcN, mfhc1/mthc1): bit 23 set for
// a move to the coprocessor.
constexpr bool to_coprocessor(uint32_t word) { return (word & 0x00800000) != 0; }

// "b...l", but not "...al": bltzal and bgezal link, they are not likely
// forms (the name defines them).
bool likely_name(const char* name) {
  const std::size_t n = std::strlen(name);
  return n >= 2 && name[0] == 'b' && name[n - 1] == 'l' && name[n - 2] != 'a';
}

// The coprocessor a "$n" operand belongs to: the COPz opcode's z, 1 for the
// control registers of cfc1/ctc1, 4 for the registers of SPECIAL3 and the
// classic mtd/mfd.
uint8_t coprocessor_of(uint32_t word) {
  const uint32_t op = opcode(word);
  if (op >= 0x10 && op <= 0x13) return static_cast<uint8_t>(op & 3);
  if (op >= 0x30) return static_cast<uint8_t>(op & 3);  // lwcN, swcN, ldcN, sdcN
  return 4;
}

void branch(Instruction& out, uint32_t address, uint32_t word, const DisEntry& row, bool conditional) {
  out.flow = Flow::branch;
  out.conditional = conditional;
  out.delay_slot = true;
  out.has_target = true;
  out.target = branch_target(address, word);
  out.likely = likely_name(row.name);
}

}  // namespace

void classify(const DisEntry& row, uint32_t address, uint32_t word, Instruction& out) {
  switch (row.format) {
    case fmt::cbranch:
    case fmt::cbranch_cc:
    case fmt::rs_rt_branch:
      branch(out, address, word, row, true);
      break;
    case fmt::rs_branch:
      branch(out, address, word, row, true);
      // REGIMM rt 0x10-0x13 link: bltzal, bgezal and their likely forms.
      if (opcode(word) == op_regimm && (rt_field(word) & 0x10) != 0) out.link = reg_ra;
      break;
    case fmt::jump:
    case fmt::jal:
      out.flow = row.format == fmt::jal ? Flow::call : Flow::jump;
      out.delay_slot = true;
      out.has_target = true;
      // The jump executes from its delay slot: the region is that of the next word.
      out.target = jump_target(address + 4, word);
      if (row.format == fmt::jal) out.link = reg_ra;
      break;
    case fmt::jumpx:
      // jalx enters MIPS16 code, so its target carries the MIPS16 mark.
      out.flow = Flow::call;
      out.delay_slot = true;
      out.has_target = true;
      out.target = jump_target(address, word) + 1;
      out.link = reg_ra;
      break;
    case fmt::jr:
      out.flow = rs_field(word) == reg_ra ? Flow::ret : Flow::jump;
      out.delay_slot = true;
      out.indirect = true;
      out.target_register = static_cast<uint8_t>(rs_field(word));
      break;
    case fmt::jalr:
      out.flow = Flow::call;
      out.delay_slot = true;
      out.indirect = true;
      out.target_register = static_cast<uint8_t>(rs_field(word));
      out.link = static_cast<uint8_t>(rd_field(word));
      break;
    case fmt::rs_rt:
      // SPECIAL 0x30-0x36: tge, tgeu, tlt, tltu, teq, tne.
      if (opcode(word) == op_special && funct(word) >= 0x30) {
        out.flow = Flow::trap;
        out.conditional = true;
      }
      break;
    case fmt::rs_simm:  // tgei, tgeiu, tlti, tltiu, teqi, tnei
      out.flow = Flow::trap;
      out.conditional = true;
      break;
    case fmt::code10:  // break
    case fmt::code20:  // sdbbp
      out.flow = Flow::trap;
      break;
    case fmt::none:
      if (word == 0x0000000c) out.flow = Flow::trap;  // syscall
      else if (word == 0x42000018 || word == 0x4200001f) out.flow = Flow::exception_return;  // eret, deret
      break;
    default:
      break;
  }
}

namespace {

// The operands and register effects of one word, by the format of its row.
template <bool R2>
class Fields {
 public:
  Fields(Instruction& out, uint32_t address, uint32_t word) : b_(out), address_(address), word_(word) {}

  void operands(uint32_t format);

 private:
  uint32_t rs() const { return rs_field(word_); }
  uint32_t rt() const { return rt_field(word_); }
  uint32_t rd() const { return rd_field(word_); }
  uint32_t sa() const { return sa_field(word_); }
  uint32_t imm() const { return imm_field(word_); }
  int32_t simm() const { return simm_field(word_); }

  void simm_operand() { b_.imm(simm(), imm(), true); }
  void uimm_operand() { b_.imm(static_cast<int32_t>(imm()), imm(), false); }
  void small(uint32_t v) { b_.imm(static_cast<int32_t>(v), v, false); }
  // Loads and stores: by the store bit; cache, pref, synci, wb neither.
  uint8_t access() const { return is_store(word_) ? operand_store : operand_load; }
  void mem(uint8_t how) { b_.mem(rs(), simm(), how); }
  void index_base(uint8_t how) {
    Operand& op = b_.reg(OperandKind::mem, rs());
    op.flags |= how;
    op.sel = static_cast<uint8_t>(rt());
    op.flags |= operand_index;
    b_.read_gpr(rs());
    b_.read_gpr(rt());
  }
  void cop(uint32_t n, uint8_t coprocessor) { b_.reg(OperandKind::cop, n).sel = coprocessor; }
  void cp0(uint32_t n, uint32_t sel) { b_.reg(OperandKind::cp0, n).sel = static_cast<uint8_t>(sel); }
  // A loaded or stored register of a rt_mem-like format.
  void transfer_gpr() {
    if (!is_store(word_)) {
      b_.gw(rt());
      // lwl and lwr merge into the register.
      if (opcode(word_) == 0x22 || opcode(word_) == 0x26) b_.read_gpr(rt());
      return;
    }
    b_.gr(rt());
    if (opcode(word_) == 0x38) b_.write_gpr(rt());  // sc writes its success flag
  }
  void branch_target() { b_.target(mips32::branch_target(address_, word_)); }
  // The listing shows a jump in the region of its own address.
  void jump_target() { b_.target(mips32::jump_target(address_, word_)); }

  RecordBuilder b_;
  uint32_t address_;
  uint32_t word_;
};

template <bool R2>
void Fields<R2>::operands(uint32_t format) {
  switch (format) {
    case fmt::rd_rs_rt:
      b_.gw(rd()); b_.gr(rs()); b_.gr(rt());
      // Release 2 mul leaves HI and LO unpredictable: they count as written.
      if (R2 && opcode(word_) == op_special2 && funct(word_) == 2) b_.write_hilo(reg_hi | reg_lo);
      break;
    case fmt::rt_rs_uimm:  b_.gw(rt()); b_.gr(rs()); uimm_operand(); break;
    case fmt::cbranch:
      branch_target();
      if ((word_ >> 26 & 3) == 1) b_.read_fcc(0);  // bc1f, bc1t: condition code 0
      break;
    case fmt::rs_rt_branch: b_.gr(rs()); b_.gr(rt()); branch_target(); break;
    case fmt::rs_branch:
      b_.gr(rs());
      branch_target();
      if (opcode(word_) == op_regimm && (rt() & 0x10) != 0) b_.write_gpr(reg_ra);
      break;
    case fmt::none:        break;
    case fmt::rt_rd:       // cfc0, ctc0: rd names a control register, shown as a general one
      if (to_coprocessor(word_)) b_.gr(rt());
      else b_.gw(rt());
      b_.reg(OperandKind::gpr, rd());
      break;
    case fmt::cofun:       b_.code(word_ & 0x01ffffff); break;
    case fmt::rs_rt:
      b_.gr(rs());
      b_.gr(rt());
      if (opcode(word_) == op_special && funct(word_) >= 0x18 && funct(word_) <= 0x1f) {
        // mult, multu, div, divu; the classic madd, maddu, msub, msubu accumulate.
        if (funct(word_) >= 0x1c) b_.read_hilo(reg_hi | reg_lo);
        b_.write_hilo(reg_hi | reg_lo);
      } else if (opcode(word_) == op_special2) {  // madd, maddu, msub, msubu
        b_.read_hilo(reg_hi | reg_lo);
        b_.write_hilo(reg_hi | reg_lo);
      }
      break;
    case fmt::jump:        jump_target(); break;
    case fmt::jal:         jump_target(); b_.write_gpr(reg_ra); break;
    case fmt::jalr:
      if (rd() != reg_ra) b_.gw(rd());
      else b_.write_gpr(reg_ra);
      b_.gr(rs());
      break;
    case fmt::rs:          // mthi, mtlo
      b_.gr(rs());
      b_.write_hilo(funct(word_) == 0x11 ? reg_hi : reg_lo);
      break;
    case fmt::jr:          b_.gr(rs()); break;
    case fmt::rd_rt_sa:    b_.gw(rd()); b_.gr(rt()); small(sa()); break;
    case fmt::rt_mem:      transfer_gpr(); mem(access()); break;
    case fmt::rt_uimm:     b_.gw(rt()); uimm_operand(); break;
    case fmt::rd:          // mfhi, mflo
      b_.gw(rd());
      b_.read_hilo(funct(word_) == 0x10 ? reg_hi : reg_lo);
      break;
    case fmt::rd_rt_rs:    b_.gw(rd()); b_.gr(rt()); b_.gr(rs()); break;
    case fmt::rt_rs_simm:  b_.gw(rt()); b_.gr(rs()); simm_operand(); break;
    case fmt::rt_c0:
      if (to_coprocessor(word_)) { b_.gr(rt()); b_.write_cp0(rd()); }
      else { b_.gw(rt()); b_.read_cp0(rd()); }
      cp0(rd(), 0);
      break;
    case fmt::rt_f:
      if (to_coprocessor(word_)) { b_.gr(rt()); b_.fw(rd()); }
      else { b_.gw(rt()); b_.fr(rd()); }
      break;
    case fmt::rt_n:
    case fmt::rt_fcr:
      if (to_coprocessor(word_)) b_.gr(rt());
      else b_.gw(rt());
      cop(rd(), format == fmt::rt_fcr ? 1 : coprocessor_of(word_));
      break;
    case fmt::c0_mem:
      cp0(rt(), 0);
      if (is_store(word_)) b_.read_cp0(rt());
      else b_.write_cp0(rt());
      mem(access());
      break;
    case fmt::f_mem:
      if (is_store(word_)) b_.fr(rt());
      else b_.fw(rt());
      mem(access());
      break;
    case fmt::n_mem:       cop(rt(), coprocessor_of(word_)); mem(access()); break;
    case fmt::dataword:    break;
    case fmt::fd_fs_ft:    b_.fw(sa()); b_.fr(rd()); b_.fr(rt()); break;
    case fmt::fd_fs:       b_.fw(sa()); b_.fr(rd()); break;
    case fmt::fs_ft:       b_.fr(rd()); b_.fr(rt()); b_.write_fcc(0); break;
    case fmt::code10:      b_.code((word_ >> 16) & 0x3ff); break;
    case fmt::rs_simm:     b_.gr(rs()); simm_operand(); break;
    case fmt::cacheop_mem: small(rt()); mem(0); break;
    case fmt::rd_rs:       b_.gw(rd()); b_.gr(rs()); break;
    case fmt::mem:         mem(0); break;
    case fmt::jumpx:       jump_target(); b_.write_gpr(reg_ra); break;
    case fmt::rs_n:        b_.gr(rs()); cop(rd(), coprocessor_of(word_)); break;
    case fmt::code20:      b_.code((word_ >> 6) & 0xfffff); break;
    default:
      if constexpr (R2) {
        switch (format) {
          case fmt::rd_rs_cc:
            b_.gw(rd()); b_.gr(rs()); b_.fcc(word_ >> 18); b_.read_fcc(word_ >> 18);
            break;
          case fmt::fd_fs_cc:
            b_.fw(sa()); b_.fr(rd()); b_.fcc(word_ >> 18); b_.read_fcc(word_ >> 18);
            break;
          case fmt::fd_fs_rt:    b_.fw(sa()); b_.fr(rd()); b_.gr(rt()); break;
          case fmt::fs_ft_cc:
            if ((word_ >> 8 & 7) != 0) b_.fcc(word_ >> 8);
            b_.fr(rd()); b_.fr(rt());
            b_.write_fcc(word_ >> 8);
            break;
          case fmt::cbranch_cc:
            if ((word_ >> 18 & 7) != 0) b_.fcc(word_ >> 18);
            branch_target();
            b_.read_fcc(word_ >> 18);
            break;
          case fmt::ext:         b_.gw(rt()); b_.gr(rs()); small(sa()); small(rd() + 1); break;
          case fmt::ins:         b_.grw(rt()); b_.gr(rs()); small(sa()); small((rd() + 1 - sa()) & 0x3f); break;
          case fmt::stype:       if (sa() != 0) b_.code(sa()); break;
          case fmt::code19:      if ((word_ >> 6 & 0x7ffff) != 0) b_.code(word_ >> 6 & 0x7ffff); break;
          case fmt::rt_opt:      if (rt() != 0) b_.gw(rt()); break;
          case fmt::rt_c0_sel:
            if (to_coprocessor(word_)) { b_.gr(rt()); b_.write_cp0(rd()); }
            else { b_.gw(rt()); b_.read_cp0(rd()); }
            cp0(rd(), word_ & 7);
            break;
          case fmt::fd_fr_fs_ft: b_.fw(sa()); b_.fr(rs()); b_.fr(rd()); b_.fr(rt()); break;
          case fmt::fd_index:    b_.fw(sa()); index_base(operand_load); break;
          case fmt::fs_index:    b_.fr(rd()); index_base(operand_store); break;
          case fmt::hint_index:  small(rd()); index_base(0); break;
          case fmt::rd_rt:       b_.gw(rd()); b_.gr(rt()); break;
          default:               break;
        }
      }
      break;
  }
}

template <bool R2>
RowText fill(const DisEntry& row, uint32_t operand_column, uint32_t address, uint32_t word, Instruction& out) {
  classify(row, address, word, out);
  Fields<R2>(out, address, word).operands(row.format);
  return {row.name, operand_column, row.format == fmt::dataword};
}

}  // namespace

RowText decode_fields(Isa isa, uint32_t address, uint32_t word, Instruction& out) {
  // The word 0 is "nop" in both tables: no operands, no effects.
  if (word == 0) return {"nop", 8, false};
  if (isa == Isa::classic) return fill<false>(distbl[distbl_row(word)], 8, address, word, out);
  const std::size_t row = distbl_r2_row(word);
  return fill<true>(distbl_r2[row], distbl_r2_padded_names[row].advance, address, word, out);
}

}  // namespace morvel::mips32
