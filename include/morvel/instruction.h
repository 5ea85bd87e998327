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
#include "morvel/isa.h"
#include "morvel/target.h"

namespace morvel {

// What an operand is.
enum class OperandKind : uint8_t {
  none = 0,
  gpr,       // general register `reg` (0-31)
  fpr,       // floating-point register `reg` ($f0-$f31)
  cp0,       // coprocessor-0 register `reg` with select `sel` (0 when the text shows none)
  cop,       // another coprocessor's register shown as "$n": `reg` = n, `sel` = the coprocessor
             // (1: a floating-point control register; 2, 3; 4: a hardware register of rdhwr)
  fcc,       // condition code `reg` (0-7) of the floating-point unit, "$fccN"
  imm,       // immediate: `value` as the processor uses it, `shown` as the text shows it
  mem,       // memory: displacement `value` from base register `reg`; with `index` set,
             // index register `sel` and base `reg` (COP1X); with `pc_relative`, from the
             // program counter: `address` is the address it names
  target,    // branch or jump target `address` (as the text shows it)
  code,      // a code field (break, sdbbp, the copN functions, sync, wait): `value`
  reglist,   // MIPS16e save/restore register list: `value` holds a RegisterSet::gpr mask
};

// Operand flags.
enum OperandFlag : uint8_t {
  operand_pc_relative = 1,  // imm or mem taken from the program counter (MIPS16)
  operand_index = 2,        // mem with an index register (in `sel`)
  operand_signed = 4,       // imm: the field is sign-extended
  operand_load = 8,         // mem: the instruction reads the memory (a load)
  operand_store = 16,       // mem: the instruction writes the memory (a store)
};

struct Operand {
  OperandKind kind = OperandKind::none;
  uint8_t reg = 0;    // register number (gpr, fpr, cp0, cop, fcc), base register (mem)
  uint8_t sel = 0;    // cp0 select, coprocessor number (cop), index register (mem)
  uint8_t flags = 0;  // OperandFlag bits
  int32_t value = 0;  // immediate or displacement as the processor uses it; code; reglist mask
  uint32_t shown = 0; // the number as the text shows it (an immediate's raw field: 0xffe8 of -24)
  uint32_t address = 0;  // target, or the address a pc-relative operand resolves to
};

// A set of registers: bit n of gpr is general register n, and so on.
struct RegisterSet {
  uint32_t gpr = 0;
  uint32_t fpr = 0;
  uint32_t cp0 = 0;  // coprocessor-0 registers (any select)
  uint8_t fcc = 0;   // condition codes of the floating-point unit
  uint8_t hilo = 0;  // reg_hi, reg_lo
  uint8_t reserved[2] = {0, 0};
};
inline constexpr uint8_t reg_hi = 1;
inline constexpr uint8_t reg_lo = 2;

// The control flow of an instruction.
enum class Flow : uint8_t {
  none = 0,
  branch,            // pc-relative branch (MIPS16 b included; bltzal/bgezal link: `link` 31)
  jump,              // j, jr to a register other than ra, MIPS16 jr rx, jrc rx
  call,              // jal, jalr, jalx; MIPS16 jal, jalx, jalr, jalrc
  ret,               // jr ra (jr.hb ra), MIPS16 jr ra and jrc ra
  trap,              // syscall, break, sdbbp, the trap instructions (teq, tgei, ...)
  exception_return,  // eret, deret
};

// One decoded instruction.
struct Instruction {
  static constexpr std::size_t max_operands = 4;
  static constexpr std::size_t mnemonic_room = 16;  // with the terminating NUL
  static constexpr std::size_t op_str_room = 64;    // with the terminating NUL

  uint32_t address = 0;  // bit 0 clear
  uint32_t word = 0;     // MIPS32: the word; MIPS16: the halfword at the address in bits 31-16 and
                         // the next in bits 15-0 (0 when not read: a one-halfword instruction)
  uint8_t size = 0;      // 4 or 2; 0 when nothing was decoded
  Mode mode = Mode::mips32;
  Isa isa = Isa::classic;  // the tables that decoded it
  bool data = false;       // no instruction: ".word" or ".half"

  // Control flow.
  Flow flow = Flow::none;
  bool conditional = false;  // branches and traps on a condition
  bool likely = false;       // MIPS32 branch-likely forms
  bool delay_slot = false;   // the next instruction executes before the transfer
  bool has_target = false;   // `target` is the static target
  bool indirect = false;     // the target is in register `target_register`
  uint8_t target_register = 0;
  uint8_t link = 0;          // the register that receives the return address; 0: none
  uint32_t target = 0;       // static target; bit 0 set for MIPS16 code (as branch.h answers)

  uint8_t operand_count = 0;
  Operand operands[max_operands];
  RegisterSet regs_read;     // explicit and implicit
  RegisterSet regs_written;

  // The listing's text, NUL-terminated. The operand text is the listing's
  // from the first operand up to the comment, without trailing spaces (a
  // label's padding). Where it would be longer than op_str_room - 1 (a
  // target labelled with a very long symbol name, or a client's long
  // register names), a target is shown by its address, and what is still
  // too long is cut. (A context whose register names are so long that a
  // line could need more than 1 KiB is shown with the built-in names.)
  char mnemonic[mnemonic_room] = {};
  char op_str[op_str_room] = {};
  uint8_t mnemonic_length = 0;
  uint8_t op_str_length = 0;
};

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
