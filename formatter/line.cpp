// SPDX-License-Identifier: MIT
#include "formatter/line.h"

#include <array>

#include "morvel/disasm_context.h"
#include "morvel/symtab.h"

namespace morvel {

// General registers by their software names; register 30 is "s8".
constexpr const char* regs_sw[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",  // 0-7
    "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",  // 8-15
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",  // 16-23
    "t8",   "t9", "k0", "k1", "gp", "sp", "s8", "ra",  // 24-31
};

// Registers by number.
constexpr const char* regs_hw[32] = {
    "$0",  "$1",  "$2",  "$3",  "$4",  "$5",  "$6",  "$7",   // 0-7
    "$8",  "$9",  "$10", "$11", "$12", "$13", "$14", "$15",  // 8-15
    "$16", "$17", "$18", "$19", "$20", "$21", "$22", "$23",  // 16-23
    "$24", "$25", "$26", "$27", "$28", "$29", "$30", "$31",  // 24-31
};

// Floating-point (coprocessor-1 data) registers.
constexpr const char* c1reg[32] = {
    "$f0",  "$f1",  "$f2",  "$f3",  "$f4",  "$f5",  "$f6",  "$f7",   // 0-7
    "$f8",  "$f9",  "$f10", "$f11", "$f12", "$f13", "$f14", "$f15",  // 8-15
    "$f16", "$f17", "$f18", "$f19", "$f20", "$f21", "$f22", "$f23",  // 16-23
    "$f24", "$f25", "$f26", "$f27", "$f28", "$f29", "$f30", "$f31",  // 24-31
};

// Coprocessor-0 registers: the named system-control registers, the rest by
// number.
constexpr const char* c0reg[32] = {
    "C0_INDEX", "C0_RANDOM", "C0_ENTRYLO", "$3",     // 0-3
    "C0_CONTEXT", "$5", "$6", "$7",                  // 4-7
    "C0_BADVA", "$9", "C0_ENTRYHI", "$11",           // 8-11
    "C0_SR", "C0_CAUSE", "C0_EPC", "C0_PRID",        // 12-15
    "$16", "$17", "$18", "$19", "$20", "$21", "$22", "$23",  // 16-23
    "$24", "$25", "$26", "$27", "$28", "$29", "$30", "$31",  // 24-31
};


// The extern declarations in line.h give these constexpr tables external linkage, so the inline
// reg_texts can refer to them from other source files. Each entry keeps its true length beside the
// padded text: for "zero", LineBuilder::reg copies 16 bytes but advances only 4.
constexpr std::array<RegText, 32> regs_sw_text = pad_names(regs_sw);
constexpr std::array<RegText, 32> regs_hw_text = pad_names(regs_hw);
constexpr std::array<RegText, 32> c1reg_text = pad_names(c1reg);
constexpr std::array<RegText, 32> c0reg_text = pad_names(c0reg);

namespace {

// The label of a target at `p`: the whole name and the offset, or nothing
// (0) where no symbol lies at or below `lookup`. Most branches stay in the
// stretch of the line's own label, where the listing's cursor stands: the
// lookup starts there, in a copy (`cursor`), so that the cursor stays the
// label column's. A call of its own, so that a line without symbols keeps
// the short frame of target_text.
[[gnu::noinline]] std::size_t target_label(const SymbolTable& syms, std::size_t cursor, char* p, uint32_t lookup) {
  // line_room leaves room for the longest name.
  return syms.label_text(p, SymbolTable::no_room, lookup, 0, &cursor);
}

}  // namespace

[[gnu::noinline]] char* target_text(const DisasmContext& ctx, const char* line, char* p, uint32_t target,
                                    uint32_t lookup) {
  LineBuilder out(line, p);
  const SymbolTable* syms = ctx.symbols;
  std::size_t n = 0;
  if (syms != nullptr && !syms->empty()) {
    n = target_label(*syms, ctx.label_hint, out.cursor(), lookup);
    out.commit(out.cursor() + n);
  }
  if (n == 0) out.hex_bare(target);
  out.comment(CommentFormat::hex8, target);
  return out.cursor();
}

}  // namespace morvel
