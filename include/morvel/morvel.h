// The morvel disassembler library: one include for the whole programming
// interface.
//
//   disasm, dis16, instr_size, mips16_is_extended   morvel/disasm.h
//   branch, jump and call queries                    morvel/branch.h
//   the symbol table that labels a listing           morvel/symtab.h
//   the replaceable target-access hook               morvel/target.h
//
// Every function works only on its arguments and the caller's DisasmContext,
// so independent listings may be produced at the same time. Lookups only read
// a SymbolTable: one table may serve listings in several threads at once, as
// long as no thread adds symbols (newsym, build_index) meanwhile.
#pragma once

#include "morvel/branch.h"
#include "morvel/disasm.h"
#include "morvel/symtab.h"
#include "morvel/target.h"
