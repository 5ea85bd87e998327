// SPDX-License-Identifier: MIT
// The morvel library: one include for the whole programming interface.
//
//   load_srecords, RecordError, EntryPoint       morvel/srec.h     reading S-record text
//   Image, ImageWalk, address_ranges             morvel/image.h    the memory image
//   Writer, OutputSink                           morvel/writer.h   the writer interface, sinks
//   make_listing_writer, ..., write_image        morvel/writers.h  every output form
//   convert                                      morvel/convert.h  the tool's whole pass
//   Cancellation (stopping a load or convert)    morvel/cancel.h
//   write_memory_map, write_html_listing         morvel/pictures.h the SVG map, the HTML listing
//   disassemble, append_mips16, instruction_size morvel/disasm.h   the formatters
//   DisasmContext, register names                morvel/disasm_context.h  a disassembly's state
//   is_branch, is_call, next_address, ...        morvel/branch.h   branch, jump and call queries
//   Instruction, decode, InstructionIterator     morvel/instruction.h  instructions as data
//   Instruction, Operand, Flow (the record)      morvel/instruction_record.h
//   SymbolTable (add_symbol, find, label_of)     morvel/symtab.h   symbols and labels
//   Mode, TargetAccess (the target-access hook)  morvel/target.h
//   Isa, the instruction set of a listing        morvel/isa.h
//   MORVEL_VERSION_*, version()                  morvel/version.h
//   disasm, dis16, newsym, ... (earlier names)   morvel/classic_names.h
//
// The library keeps no global state: every function works on its arguments
// and state the caller owns, so independent work may run in several threads
// at once. What may be shared is said in each header: a SymbolTable or an
// Image that is only read may serve any number of threads; writers, walks
// and DisasmContexts belong to one thread at a time.
#pragma once

#include "morvel/branch.h"
#include "morvel/cancel.h"
#include "morvel/classic_names.h"
#include "morvel/convert.h"
#include "morvel/disasm.h"
#include "morvel/disasm_context.h"
#include "morvel/edit.h"
#include "morvel/file_sink.h"
#include "morvel/image.h"
#include "morvel/image_files.h"
#include "morvel/instruction.h"
#include "morvel/instruction_record.h"
#include "morvel/isa.h"
#include "morvel/pictures.h"
#include "morvel/srec.h"
#include "morvel/symtab.h"
#include "morvel/target.h"
#include "morvel/version.h"
#include "morvel/writer.h"
#include "morvel/writers.h"
