// SPDX-License-Identifier: MIT
// Filling an Instruction record (morvel/instruction_record.h): the operands and the
// registers they read and write, as both instruction sets' decoders add
// them.
#pragma once

#include <cstdint>

#include "morvel/instruction_record.h"

namespace morvel {

// Adds operands and register effects to a record whose operands are
// cleared.
class RecordBuilder {
 public:
  explicit RecordBuilder(Instruction& out) : o_(out) {}

  Operand& add(OperandKind kind) {
    // No format has more operands than the record holds; a fifth would
    // overwrite the fourth rather than run past the array.
    const std::size_t n = o_.operand_count < Instruction::max_operands ? o_.operand_count++
                                                                        : Instruction::max_operands - 1;
    Operand& op = o_.operands[n];
    op.kind = kind;
    return op;
  }
  Operand& reg(OperandKind kind, uint32_t number) {
    Operand& op = add(kind);
    op.reg = static_cast<uint8_t>(number);
    return op;
  }

  // A general register operand read (r), written (w) or both.
  void gr(uint32_t n) { reg(OperandKind::gpr, n); read_gpr(n); }
  void gw(uint32_t n) { reg(OperandKind::gpr, n); write_gpr(n); }
  void grw(uint32_t n) { reg(OperandKind::gpr, n); read_gpr(n); write_gpr(n); }
  void fr(uint32_t n) { reg(OperandKind::fpr, n); o_.regs_read.fpr |= bit(n); }
  void fw(uint32_t n) { reg(OperandKind::fpr, n); o_.regs_written.fpr |= bit(n); }

  void imm(int32_t value, uint32_t shown, bool is_signed) {
    Operand& op = add(OperandKind::imm);
    op.value = value;
    op.shown = shown;
    if (is_signed) op.flags |= operand_signed;
  }
  void code(uint32_t value) {
    Operand& op = add(OperandKind::code);
    op.value = static_cast<int32_t>(value);
    op.shown = value;
  }
  // A memory operand; `access` is operand_load, operand_store or 0 (cache,
  // pref, synci: the memory is neither read nor written as data).
  Operand& mem(uint32_t base, int32_t displacement, uint8_t access) {
    Operand& op = reg(OperandKind::mem, base);
    op.value = displacement;
    op.shown = static_cast<uint32_t>(displacement);
    op.flags |= access;
    read_gpr(base);
    return op;
  }
  void target(uint32_t address) { add(OperandKind::target).address = address; }
  void fcc(uint32_t n) { reg(OperandKind::fcc, n & 7); }

  void read_gpr(uint32_t n) { o_.regs_read.gpr |= bit(n); }
  void write_gpr(uint32_t n) { o_.regs_written.gpr |= bit(n); }
  void read_fcc(uint32_t n) { o_.regs_read.fcc |= static_cast<uint8_t>(1u << (n & 7)); }
  void write_fcc(uint32_t n) { o_.regs_written.fcc |= static_cast<uint8_t>(1u << (n & 7)); }
  void read_hilo(uint8_t which) { o_.regs_read.hilo |= which; }
  void write_hilo(uint8_t which) { o_.regs_written.hilo |= which; }
  void read_cp0(uint32_t n) { o_.regs_read.cp0 |= bit(n); }
  void write_cp0(uint32_t n) { o_.regs_written.cp0 |= bit(n); }

  Instruction& record() { return o_; }

 private:
  static constexpr uint32_t bit(uint32_t n) { return uint32_t{1} << (n & 31); }
  Instruction& o_;
};

}  // namespace morvel
