// SPDX-License-Identifier: MIT
// Instructions as data: one decoded MIPS32 or MIPS16 instruction as a record
// of plain fields (its text as the listing shows it, its operands as values,
// its control flow and the registers it reads and writes), and an iterator
// that decodes a buffer one instruction at a time.
//
// The record holds everything in fixed arrays: decoding allocates nothing,
// and a record may be copied, kept in a vector or handed to another thread.
// Its text is the listing's: decode() writes the listing line through the
// same formatter as disassemble() and takes the mnemonic and the operand
// text from it, so the two cannot differ (see Instruction::op_str for the
// one bound). The branch queries of morvel/branch.h answer from the same
// classification as Instruction::flow and its neighbours.
//
// Thread safety: as disassemble (morvel/disasm.h): a DisasmContext is used
// by one thread at a time; decoding reads the context's symbol table, which
// no thread may add to meanwhile. Every byte sequence is valid input.
// Nothing here throws.
//
// Example: every call in a buffer of MIPS32 code and where it goes.
//
//   morvel::DisasmContext ctx;
//   morvel::InstructionIterator it(ctx, bytes, size, 0x80000000, morvel::Mode::mips32);
//   morvel::Instruction insn;
//   while (it.next(insn))
//     if (insn.flow == morvel::Flow::call && insn.has_target)
//       std::printf("%08x calls %08x\n", insn.address, insn.target);
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvel/disasm.h"
#include "morvel/export.h"
#include "morvel/image.h"
#include "morvel/instruction_record.h"
#include "morvel/isa.h"
#include "morvel/target.h"

namespace morvel {

// Instruction, Operand, RegisterSet, Flow: morvel/instruction_record.h.

// Decodes the instruction at the start of `code`, the `size` bytes at
// `address` on, in `mode`, each word or halfword read in `order`, by the
// tables of ctx.isa, with the labels of ctx.symbols in its operand text.
// Returns the record; its size is 0 (and every other field as a default
// Instruction has it, but address and mode) when `code` holds fewer bytes
// than the instruction takes or the address is not aligned to it, as
// disassemble() returns 0.
MORVEL_API Instruction decode(DisasmContext& ctx, const uint8_t* code, std::size_t size, uint32_t address,
                              Mode mode, Endian order = Endian::big);

// The same into `out`, from a word with the mode in the address (bit 0 set
// for MIPS16 code; the word packed as morvel/disasm.h shows), as the listing
// formats it. Returns out.size.
MORVEL_API std::size_t decode_word(DisasmContext& ctx, Instruction& out, uint32_t address, uint32_t word);

// The name of a register as the listing prints it: for a general register
// the name from ctx.regnames (the built-in names when null), or for MIPS16
// code gp32regs' ("AT" for register 1); "$fN", "$fccN", "hi", "lo", the
// coprocessor-0 names of ctx.c0regNames. Null for a kind that is no
// register.
MORVEL_API const char* register_name(const DisasmContext& ctx, Mode mode, OperandKind kind, unsigned number);

// The names of a control flow and of an operand kind, as morvel-list's
// JSON and the Python module spell them: "none", "branch", "jump", "call",
// "return", "trap", "exception_return"; "gpr", "fpr", "cp0", "cop", "fcc",
// "imm", "mem", "target", "code", "reglist".
MORVEL_API const char* flow_name(Flow flow) noexcept;
MORVEL_API const char* operand_kind_name(OperandKind kind) noexcept;

// How an iterator chooses the mode of each instruction.
enum class ModeRule : uint8_t {
  fixed,       // every instruction in the mode given
  by_symbols,  // as the listing: a symbol that starts exactly at an address sets the mode there
               // (value address + 1: MIPS16, value address: MIPS32), which carries on; the mode
               // given holds until the first such symbol
};

// Decodes a buffer from its start: the instruction at `address`, then the
// one after it, until fewer bytes are left than the next instruction takes.
// In MIPS32 mode an address that is not a multiple of 4 (after MIPS16 code
// that ends on a halfword) is decoded as a MIPS16 halfword, as the listing
// shows it. The buffer and the context must outlive the iterator; it
// copies nothing and allocates nothing.
class InstructionIterator {
 public:
  InstructionIterator(DisasmContext& ctx, const uint8_t* code, std::size_t size, uint32_t address,
                      Mode mode, Endian order = Endian::big, ModeRule rule = ModeRule::fixed)
      : ctx_(&ctx), code_(code), size_(size), address_(address), order_(order), rule_(rule),
        mips16_(mode == Mode::mips16) {}

  // Decodes the next instruction into `out`; false (and `out` untouched)
  // at the end.
  bool next(Instruction& out) { return next_instruction(*this, out); }

  // The address of the next instruction, and the bytes left from it.
  uint32_t address() const { return address_; }
  std::size_t remaining() const { return size_ - offset_; }
  // The mode the next instruction is decoded in (before the symbols at its
  // address are applied).
  Mode mode() const { return mips16_ ? Mode::mips16 : Mode::mips32; }

 private:
  MORVEL_API friend bool next_instruction(InstructionIterator& it, Instruction& out);
  DisasmContext* ctx_;
  const uint8_t* code_;
  std::size_t size_;
  std::size_t offset_ = 0;
  uint32_t address_;
  Endian order_;
  ModeRule rule_;
  bool mips16_;
  std::size_t hint_ = 0;  // cursor for the ascending mode lookups
};

// Decodes the next instruction of `it` into `out` (InstructionIterator::next).
MORVEL_API bool next_instruction(InstructionIterator& it, Instruction& out);

}  // namespace morvel
