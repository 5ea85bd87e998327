// SPDX-License-Identifier: MIT
// The record of one decoded instruction (Instruction, its Operand values,
// RegisterSet, Flow): plain fields in fixed arrays, which the instruction
// sets fill and morvel/instruction.h decodes into. See there for decoding
// and the iterator.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace morvel
