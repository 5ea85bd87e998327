// SPDX-License-Identifier: MIT
// The hook through which the disassemblers read target memory, registers and
// coprocessor conditions (a debugger or simulator installs its own
// function), and the mode of the target's code.
//
// The library calls the function from the thread that called the formatter
// or query it was handed to, and never keeps it beyond that call.
#pragma once

#include <cstdint>

namespace morvel {

// The instruction set of the code at an address: MIPS32 words or MIPS16
// halfwords. The calls that take an address alone carry the mode in the
// address's low bit (morvel/disasm.h shows how); those that take a Mode
// take the plain address.
enum class Mode { mips32, mips16 };

// Kinds of target access.
enum TargetKind : int {
  target_memory_byte = 1,   // where: byte address, size 1
  target_register = 2,      // where: general-register number, size 0
  target_cop_condition = 3  // where: coprocessor number, size 0; non-zero: true
};

using ReadTargetFn = int32_t (*)(void* user, int kind, uint32_t where, int size);

struct TargetAccess {
  ReadTargetFn fn = nullptr;  // null: every read answers 0
  void* user = nullptr;
};

// Reads through the hook; 0 when no function is installed.
inline int32_t read_target(const TargetAccess& target, int kind, uint32_t where, int size) {
  return target.fn ? target.fn(target.user, kind, where, size) : 0;
}

}  // namespace morvel
