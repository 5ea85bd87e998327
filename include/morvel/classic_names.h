// SPDX-License-Identifier: MIT
// The classic names: the calls under the names the tool's design is written
// in, kept for existing callers. New code uses the names beside each, which
// say what the calls do; both stay, and do the same. Included by
// morvel/disasm.h and morvel/branch.h (and so by morvel/morvel.h).
//
//   classic name                      name to use
//   disasm(ctx, line, address, word)  disassemble(ctx, line, address, word)   morvel/disasm.h
//   dis16                             append_mips16                           morvel/disasm.h
//   instr_size                        instruction_size                        morvel/disasm.h
//   mips16_is_extended                is_mips16_extended                      morvel/disasm.h
//   is_jr                             is_jump_register                        morvel/branch.h
//   is_jal                            is_call                                 morvel/branch.h
//   actual_branch_target_address      next_address                            morvel/branch.h
//   mips16_is_branch, ..._jal, ...    is_branch, is_call, ... with the
//                                     address marked                          morvel/branch.h
//   strccat(text, c)                  text->push_back(c)
//
// and, as members of SymbolTable (morvel/symtab.h), which a header of their
// own cannot hold:
//
//   table.newsym(name, value)         table.add_symbol(name, value)
//   table.adr2symoff(out, a, width)   out = table.label_of(a, width)
//   table.setTiny(a, flag, hint)      table.mode_at(a)
//   table.prsyms(out)                 table.append_symbol_list(out)
#pragma once

#include <cstdint>
#include <string>

#include "morvel/disasm.h"
#include "morvel/export.h"
#include "morvel/target.h"

namespace morvel {

// disassemble(ctx, line, address, word).
inline uint32_t disasm(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word) {
  return disassemble(ctx, line, address, word);
}
// append_mips16.
inline uint32_t dis16(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word) {
  return append_mips16(ctx, line, address, word);
}
// instruction_size.
inline int instr_size(uint32_t address, uint32_t word) { return instruction_size(address, word); }
// is_mips16_extended.
inline bool mips16_is_extended(uint32_t word) { return is_mips16_extended(word); }

// is_jump_register, is_call, next_address.
MORVEL_API bool is_jump_register(uint32_t address, uint32_t word);
MORVEL_API bool is_call(uint32_t address, uint32_t word);
MORVEL_API uint32_t next_address(uint32_t address, uint32_t word, const TargetAccess& target);
inline bool is_jr(uint32_t address, uint32_t word) { return is_jump_register(address, word); }
inline bool is_jal(uint32_t address, uint32_t word) { return is_call(address, word); }
inline uint32_t actual_branch_target_address(uint32_t address, uint32_t word, const TargetAccess& target = {}) {
  return next_address(address, word, target);
}

// The MIPS16 queries, which is_branch, is_conditional_branch,
// is_jump_register, is_call and next_address call for a marked address:
// `address` carries the mark in bit 0, `word` packs the halfword at the
// address in bits 31-16 and the next one in bits 15-0.
MORVEL_API bool mips16_is_jal(uint32_t address, uint32_t word);                 // jal, jalx, jalr
MORVEL_API bool mips16_is_jr(uint32_t address, uint32_t word);                  // jr ra, jr rx, jalr
MORVEL_API bool mips16_is_branch(uint32_t address, uint32_t word);              // every branch, jump, call
MORVEL_API bool mips16_is_conditional_branch(uint32_t address, uint32_t word);  // beqz, bnez, bteqz, btnez
// As mips16_branch_target_address, but a conditional branch whose condition
// fails gives the next instruction (address + 2, or + 4 behind an EXTEND
// prefix).
MORVEL_API uint32_t mips16_actual_branch_target_address(uint32_t address, uint32_t word,
                                                        const TargetAccess& target = {});

// Appends one character to `text`; returns `text`, or null for null.
MORVEL_API std::string* strccat(std::string* text, char c);

}  // namespace morvel
