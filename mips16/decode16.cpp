// SPDX-License-Identifier: MIT
// MIPS16 instructions as data. Each operand format (fmt16,
// mips16/dis16tbl.h) says which fields are operands and of what kind; where
// rows of one format differ in what they read and write (lb or sb, cmp or
// and, mfhi or zeb), the encoding tells them apart: the major opcode, the
// function field of the RR and RRR forms, and the bit that makes jr, jalr
// compact (jrc, jalrc: no delay slot).
#include "mips16/decode16.h"

#include "formatter/record.h"
#include "mips16/dis16tbl.h"
#include "mips16/fields.h"

namespace morvel::mips16 {

namespace {

constexpr uint32_t reg_t8 = 24;  // written by cmp/slt, tested by bteqz/btnez
constexpr uint32_t reg_sp = 29;
constexpr uint32_t reg_ra = 31;

// The general register a 3-bit field names.
inline uint32_t gpr(uint32_t field) { return static_cast<uint32_t>(gp16regNum[field & 7]); }

// The jr, jalr, jrc and jalrc forms: bit 7 of the instruction set for the
// compact ones, which have no delay slot.
constexpr bool compact(uint32_t insn) { return (insn & 0x80) != 0; }

}  // namespace

void classify(const DisEntry& row, uint32_t address, uint32_t word, Instruction& out) {
  const uint32_t insn = mips16_insn(word);
  switch (row.format) {
    case fmt16::jal:
    case fmt16::jalx:
      out.flow = Flow::call;
      out.delay_slot = true;
      out.has_target = true;
      // A jal stays in MIPS16 code (marked), a jalx leaves it.
      out.target = jump_target(address, word) | (row.format == fmt16::jal ? 1u : 0u);
      out.link = reg_ra;
      break;
    case fmt16::branch:
    case fmt16::t_branch:
    case fmt16::rx_branch:
      out.flow = Flow::branch;
      out.conditional = row.format != fmt16::branch;
      out.has_target = true;
      out.target = branch_target(address, word, row.format);
      break;
    case fmt16::jr_ra:
      out.flow = Flow::ret;
      out.delay_slot = !compact(insn);
      out.indirect = true;
      out.target_register = reg_ra;
      break;
    case fmt16::jr_rx:
      out.flow = Flow::jump;
      out.delay_slot = !compact(insn);
      out.indirect = true;
      out.target_register = static_cast<uint8_t>(gpr(rx_field(insn)));
      break;
    case fmt16::jalr:
    case fmt16::jalrc:
      out.flow = Flow::call;
      out.delay_slot = !compact(insn);
      out.indirect = true;
      out.target_register = static_cast<uint8_t>(gpr(rx_field(insn)));
      out.link = reg_ra;
      break;
    case fmt16::code:  // break, sdbbp
      out.flow = Flow::trap;
      break;
    default:
      break;
  }
}

namespace {

// The operands and register effects of one instruction, by its format.
class Fields {
 public:
  Fields(Instruction& out, uint32_t address, uint32_t word)
      : b_(out), pc_(address & ~1u), word_(word), insn_(mips16_insn(word)), extended_(mips16_extended(word)) {}

  void operands(uint32_t format);

 private:
  uint32_t rx() const { return gpr(rx_field(insn_)); }
  uint32_t ry() const { return gpr(ry_field(insn_)); }
  int32_t imm(ImmMode mode, int32_t scale) const { return mips16::imm(insn_, word_, mode, scale); }
  void value(int32_t v, bool is_signed) { b_.imm(v, static_cast<uint32_t>(v), is_signed); }
  // The register a load writes or a store reads: stores are the major
  // opcodes 11000-11011 (sb, sh, sw rx,offset(sp), sw ry,offset(rx)).
  bool store() const { return (insn_ & 0xe000) == 0xc000; }
  void transfer(uint32_t reg) {
    if (store()) b_.gr(reg);
    else b_.gw(reg);
  }
  uint8_t access() const { return store() ? operand_store : operand_load; }
  // The word holding pc plus an offset: where lw rx,offset(pc) and
  // addiu rx,pc,imm point.
  uint32_t from_pc(int32_t offset) const { return (pc_ & ~3u) + static_cast<uint32_t>(offset); }
  void save();

  RecordBuilder b_;
  uint32_t pc_;
  uint32_t word_;
  uint32_t insn_;
  bool extended_;
};

void Fields::save() {
  const SaveFields f = save_fields(insn_, word_, extended_);
  const bool is_save = (insn_ & 0x80) != 0;
  uint32_t regs = 0;
  for (uint32_t a = 0; a < f.args; ++a) regs |= 1u << (4 + a);
  for (uint32_t a = 4 - f.statics; a < 4; ++a) regs |= 1u << (4 + a);
  if (f.ra) regs |= 1u << reg_ra;
  for (uint32_t s = 0; s < 9; ++s)
    if ((f.sregs >> s & 1) != 0) regs |= 1u << (s == 8 ? 30 : 16 + s);
  value(static_cast<int32_t>(f.frame), false);
  Operand& list = b_.add(OperandKind::reglist);
  list.value = static_cast<int32_t>(regs);
  list.shown = regs;
  Instruction& o = b_.record();
  b_.read_gpr(reg_sp);
  b_.write_gpr(reg_sp);
  if (is_save) {
    o.regs_read.gpr |= regs;
  } else {
    // restore loads what save stored, but for the arguments.
    uint32_t args = 0;
    for (uint32_t a = 0; a < f.args; ++a) args |= 1u << (4 + a);
    o.regs_written.gpr |= regs & ~args;
  }
}

void Fields::operands(uint32_t format) {
  switch (format) {
    case fmt16::sw_ra:
      b_.gr(reg_ra);
      b_.mem(reg_sp, imm(imm_u8_ps, 4), operand_store);
      break;
    case fmt16::rx_sp_mem:
      transfer(rx());
      b_.mem(reg_sp, imm(imm_u8_ps, 4), access());
      break;
    case fmt16::half_mem:
    case fmt16::word_mem:
    case fmt16::byte_mem: {
      const int32_t scale = format == fmt16::half_mem ? 2 : format == fmt16::word_mem ? 4 : 1;
      transfer(ry());
      b_.mem(rx(), imm(imm_u5_ps, scale), access());
      break;
    }
    case fmt16::rx_pc_mem: {
      const int32_t offset = imm(imm_u8_ps, 4);
      b_.gw(rx());
      Operand& op = b_.add(OperandKind::mem);
      op.value = offset;
      op.shown = static_cast<uint32_t>(offset);
      op.flags |= operand_pc_relative | operand_load;
      op.address = from_pc(offset);
      break;
    }
    case fmt16::rx_simm:
      // addiu rx,imm adds to rx; cmp, slti and sltiu set t8.
      if ((insn_ & 0xf800) == 0x4800) b_.grw(rx());
      else {
        b_.gr(rx());
        b_.write_gpr(reg_t8);
      }
      value(imm(imm_s8_pu, 1), true);
      break;
    case fmt16::rx_uimm:
      b_.gw(rx());
      value(imm(imm_u8_pu, 1), false);
      break;
    case fmt16::rx_pc_imm: {
      const int32_t v = imm(imm_u8_pu, 4);
      b_.gw(rx());
      value(v, false);
      Operand& op = b_.record().operands[b_.record().operand_count - 1];
      op.flags |= operand_pc_relative;
      op.address = from_pc(v);
      break;
    }
    case fmt16::rx_sp_imm:
      b_.gw(rx());
      b_.gr(reg_sp);
      value(imm(imm_u8_pu, 4), false);
      break;
    case fmt16::ry_rx_imm:
      b_.gw(ry());
      b_.gr(rx());
      value(imm(imm_s4_sps, 1), true);
      break;
    case fmt16::sp_imm:
      b_.grw(reg_sp);
      value(imm(imm_s8_pu, 8), true);
      break;
    case fmt16::shift:
      b_.gw(rx());
      b_.gr(ry());
      value(static_cast<int32_t>(shift_amount(insn_, word_)), false);
      break;
    case fmt16::code:
      b_.code(bits(insn_, 10, 5));
      break;
    case fmt16::rz_rx_ry:
      b_.gw(gpr(bits(insn_, 4, 2)));
      b_.gr(rx());
      b_.gr(ry());
      break;
    case fmt16::r32_rz:
      b_.gw(bits(insn_, 4, 3) << 3 | ry_field(insn_));
      b_.gr(gpr(bits(insn_, 2, 0)));
      break;
    case fmt16::ry_r32:
      b_.gw(ry());
      b_.gr(bits(insn_, 4, 0));
      break;
    case fmt16::rx_ry:
      switch (insn_ & 0x1f) {
        case 0x0a:  // cmp
        case 0x02:  // slt
        case 0x03:  // sltu
          b_.gr(rx());
          b_.gr(ry());
          b_.write_gpr(reg_t8);
          break;
        case 0x18:  // mult
        case 0x19:  // multu
        case 0x1a:  // div
        case 0x1b:  // divu
          b_.gr(rx());
          b_.gr(ry());
          b_.write_hilo(reg_hi | reg_lo);
          break;
        case 0x0b:  // neg
        case 0x0f:  // not
          b_.gw(rx());
          b_.gr(ry());
          break;
        default:    // and, or, xor
          b_.grw(rx());
          b_.gr(ry());
          break;
      }
      break;
    case fmt16::ry_rx:  // sllv, srlv, srav: ry shifted by rx
      b_.grw(ry());
      b_.gr(rx());
      break;
    case fmt16::rx_only:
      if ((insn_ & 0x1f) == 0x10) {  // mfhi
        b_.gw(rx());
        b_.read_hilo(reg_hi);
      } else if ((insn_ & 0x1f) == 0x12) {  // mflo
        b_.gw(rx());
        b_.read_hilo(reg_lo);
      } else {  // zeb, zeh, seb, seh
        b_.grw(rx());
      }
      break;
    case fmt16::jr_ra:
      b_.gr(reg_ra);
      break;
    case fmt16::jalr:
      b_.gw(reg_ra);
      b_.gr(rx());
      break;
    case fmt16::jalrc:
      b_.gr(rx());
      b_.write_gpr(reg_ra);
      break;
    case fmt16::jr_rx:
      b_.gr(rx());
      break;
    case fmt16::jal:
    case fmt16::jalx:
      b_.target(jump_target(pc_, word_));
      b_.write_gpr(reg_ra);
      break;
    case fmt16::rx_branch:
      b_.gr(rx());
      b_.target(branch_target(pc_, word_, format));
      break;
    case fmt16::t_branch:
      b_.target(branch_target(pc_, word_, format));
      b_.read_gpr(reg_t8);
      break;
    case fmt16::branch:
      b_.target(branch_target(pc_, word_, format));
      break;
    case fmt16::save:
      save();
      break;
    default:  // nop
      break;
  }
}

}  // namespace

const char* decode_fields(Isa isa, uint32_t address, uint32_t word, Instruction& out) {
  const DisEntry* row = isa == Isa::classic ? mips16_lookup(word) : mips16e_lookup(word);
  if (row == nullptr) return nullptr;
  classify(*row, address, word, out);
  Fields(out, address, word).operands(row->format);
  return row->name;
}

}  // namespace morvel::mips16
