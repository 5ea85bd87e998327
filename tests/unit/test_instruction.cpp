// SPDX-License-Identifier: MIT
// Instructions as data (morvel/instruction.h): the record's text against the
// listing line of the same word, row by row of all four opcode tables and
// for random words; its control flow against the branch queries; its
// operands and registers on hand-checked rows; decoding from bytes and the
// iterator's modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "mips16/dis16tbl.h"
#include "mips32/distbl.h"
#include "morvel/branch.h"
#include "morvel/disasm.h"
#include "morvel/instruction.h"
#include "morvel/symtab.h"

namespace morvel {
namespace {

// Register values a query reads through the hook: register n holds 0x1000 + 4n.
int32_t register_values(void*, int kind, uint32_t where, int) {
  // The values grow with the register number, so a query that reads the wrong register gets a
  // different address: register 31 gives 0x1000 + 4 * 31 = 0x107c, register 4 gives 0x1010. Other
  // kinds read as 0.
  return kind == target_register ? static_cast<int32_t>(0x1000 + 4 * where) : 0;
}

// The listing line of `word` at `address` (marked for MIPS16) shows the
// record's mnemonic in the mnemonic column and its operand text after it,
// then only a comment, if anything.
// The mnemonic column starts at `column`: 18, or 29 under a label of 19
// characters.
void expect_text_as_listed(DisasmContext& ctx, uint32_t address, uint32_t word, const Instruction& insn,
                           std::size_t column = 18) {
  std::string line;
  disassemble(ctx, line, address, word);
  SCOPED_TRACE(line);
  // substr throws when its start lies past the end of the line, so the length is checked first. A
  // failed ASSERT leaves this helper but not the test that called it, which is why the callers
  // look at HasFailure.
  ASSERT_GE(line.size(), column + insn.mnemonic_length);
  const std::string_view rest = std::string_view(line).substr(column);
  ASSERT_EQ(rest.substr(0, insn.mnemonic_length), std::string_view(insn.mnemonic));
  // Operands start at offset 8 of the column, so the loop below skips the padding of a shorter
  // name: "addiu" has 5 characters and 3 spaces follow. It stops at 8 so that it does not run on
  // into the space before a comment.
  std::size_t at = insn.mnemonic_length;
  while (at < rest.size() && rest[at] == ' ' && at < 8) ++at;
  // A name of 8 characters or more fills the column, and the loop above does not move; one space
  // then parts it from its operands. Without operands there is nothing to step over.
  if (insn.mnemonic_length >= 8 && insn.op_str_length != 0 && rest[at] == ' ') {
    ++at;  // a long Release 2 name
  }
  ASSERT_EQ(rest.substr(at, insn.op_str_length), std::string_view(insn.op_str));
  at += insn.op_str_length;
  while (at < rest.size() && rest[at] == ' ') ++at;
  if (at < rest.size()) {
    EXPECT_EQ(rest.substr(at, 2), "# ") << "only a comment may follow the operands";
  }
  // A string_view made from a char array ends at the first terminator, so these two checks show
  // that the stored lengths match the terminated texts.
  EXPECT_EQ(std::string_view(insn.mnemonic).size(), insn.mnemonic_length);
  EXPECT_EQ(std::string_view(insn.op_str).size(), insn.op_str_length);
}

// Traps, exception returns and plain instructions are left out, so syscall and eret must be
// answered with "no branch" by the queries below.
bool transfers(Flow f) { return f == Flow::branch || f == Flow::jump || f == Flow::call || f == Flow::ret; }

// The branch queries give what the record says.
void expect_queries_agree(uint32_t address, uint32_t word, const Instruction& insn) {
  SCOPED_TRACE(testing::Message() << std::hex << address << " " << word << " " << insn.mnemonic);
  // Bit 0 of an address marks MIPS16 code; it picks both the rule for jalr and the target query
  // used below.
  const bool mips16 = (address & 1) != 0;
  EXPECT_EQ(is_branch(address, word), transfers(insn.flow));
  EXPECT_EQ(is_call(address, word), insn.flow == Flow::call);
  EXPECT_EQ(is_conditional_branch(address, word), insn.conditional && insn.flow == Flow::branch);
  // MIPS16 counts jalr among the jumps to a register, as the tool's design does.
  EXPECT_EQ(is_jump_register(address, word), insn.indirect && (mips16 || insn.flow != Flow::call));
  const TargetAccess hook{&register_values, nullptr};
  // A target held in the instruction comes first; otherwise a jump through a register takes what
  // the hook returns, so jr a0 expects 0x1000 + 4 * 4 = 0x1010. An instruction with neither
  // expects 0.
  const uint32_t expected = insn.has_target ? insn.target
                            : insn.indirect ? 0x1000 + 4 * uint32_t{insn.target_register}
                                            : 0;
  if (mips16) {
    EXPECT_EQ(mips16_branch_target_address(address, word, hook), expected);
  } else {
    EXPECT_EQ(branch_target_address(address, word, hook), expected);
    // This query takes the word without its address, so it can't tell MIPS16 code apart and is
    // asked about MIPS32 words alone.
    EXPECT_EQ(is_branch_likely(word), insn.likely);
  }
  // Checked in both directions: a transfer must say where it goes, by a target or by a register,
  // and an instruction that is no transfer must claim neither.
  EXPECT_EQ(insn.has_target || insn.indirect, transfers(insn.flow));
}

// A word of row `match`/`mask` with the free bits taken from `noise`.
uint32_t fill_row(uint32_t mask, uint32_t match, uint32_t noise) { return match | (noise & ~mask); }

// Words that are no instruction pass here too: they decode to a record with `data` set and a
// nonzero result. EXPECT rather than ASSERT is needed because the function returns a value.
Instruction decoded(DisasmContext& ctx, uint32_t address, uint32_t word) {
  Instruction insn;
  EXPECT_NE(decode_word(ctx, insn, address, word), 0u);
  return insn;
}

// The queries read the classic table, and the Release 2 (MIPS16e) one for a
// word that is no instruction there: the record they answer for. Where
// `insn` is the same instruction, its control flow is that record's.
void expect_queries_agree_with_tables(uint32_t address, uint32_t word, const Instruction& insn) {
  // A context of its own keeps the caller's instruction set out of the reference record, which
  // must depend on the address and the word alone.
  DisasmContext classic;
  Instruction ref = decoded(classic, address, word);
  if (ref.data) {
    DisasmContext r2;
    r2.isa = Isa::mips32r2;
    ref = decoded(r2, address, word);
  }
  expect_queries_agree(address, word, ref);
  // The two sets may read one word as different instructions, and then the control flow may differ
  // rightly. The fields are compared where the names agree.
  if (std::string_view(ref.mnemonic) == insn.mnemonic) {
    EXPECT_EQ(ref.flow, insn.flow);
    EXPECT_EQ(ref.target, insn.target);
    EXPECT_EQ(ref.conditional, insn.conditional);
    EXPECT_EQ(ref.delay_slot, insn.delay_slot);
  }
}

// Words come from two sources: the table rows reach each opcode, and the random words reach
// encodings that match no row or lie between rows. The generator has a fixed seed, so a failing
// word turns up again on the next run.
TEST(InstructionText, EveryMips32RowAndRandomWordsReadAsListed) {
  std::mt19937 rng(43);
  for (Isa isa : {Isa::classic, Isa::mips32r2}) {
    DisasmContext ctx;
    ctx.isa = isa;
    // The row pointer and the count below must be chosen by the same condition, or the loop would
    // run past the end of one table or stop short in the other.
    const DisEntry* rows = isa == Isa::classic ? distbl : distbl_r2.data();
    const std::size_t count = isa == Isa::classic ? distbl_size : distbl_r2_size;
    std::vector<uint32_t> words;
    // Five words per row: operand bits all clear, all set, in a mixed pattern, and twice random.
    // With mask 0xfc000000 and match 0x24000000, the noise 0x5555aaaa keeps its low 26 bits,
    // 0x0155aaaa, and gives 0x2555aaaa.
    for (std::size_t r = 0; r < count; ++r)
      for (uint32_t noise : {0u, 0xffffffffu, 0x5555aaaau, static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())})
        words.push_back(fill_row(rows[r].mask, rows[r].match, noise));
    for (int i = 0; i < 100000; ++i) words.push_back(static_cast<uint32_t>(rng()));
    for (uint32_t word : words) {
      // Masking with 0xffc keeps the address a multiple of 4 with the MIPS16 mark clear, while
      // varying it for the targets that depend on it: 0x27bdffe8 is placed at 0x80001fe8.
      const uint32_t address = 0x80001000 + (word & 0xffc);
      const Instruction insn = decoded(ctx, address, word);
      ASSERT_EQ(insn.size, 4);
      ASSERT_EQ(insn.mode, Mode::mips32);
      ASSERT_EQ(insn.isa, isa);
      expect_text_as_listed(ctx, address, word, insn);
      expect_queries_agree_with_tables(address, word, insn);
      // Stops at the first bad word; otherwise one wrong rule could report thousands of failures.
      if (HasFailure()) return;
    }
  }
}

TEST(InstructionText, EveryMips16HalfwordReadsAsListed) {
  std::mt19937 rng(16);
  for (Isa isa : {Isa::classic, Isa::mips32r2}) {
    DisasmContext ctx;
    ctx.isa = isa;
    // The first halfword takes all 65536 values and sits in the upper half of the word. The lower
    // half is random, as a second halfword that a long instruction uses and a short one must
    // ignore.
    for (uint32_t first = 0; first < 0x10000; ++first) {
      for (int k = 0; k < 2; ++k) {
        const uint32_t word = first << 16 | (rng() & 0xffff);
        // Bits 4 to 14 of the word become an even offset, so instructions fall on both halves of
        // an aligned word. That matters for pc-relative operands, whose base is rounded down to a
        // multiple of 4.
        const uint32_t address = 0x80002000 + ((word >> 3) & 0xffe);
        const Instruction insn = decoded(ctx, address | 1, word);
        ASSERT_EQ(insn.size, instruction_size(address | 1, word));
        ASSERT_EQ(insn.mode, Mode::mips16);
        // The mark passed in bit 0 must be gone from the record's address; `mode` carries it
        // instead.
        ASSERT_EQ(insn.address, address);
        expect_text_as_listed(ctx, address | 1, word, insn);
        expect_queries_agree_with_tables(address | 1, word, insn);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(InstructionText, LabelsShowAsInTheListingAndLongOnesAsAddresses) {
  SymbolTable syms;
  syms.add_symbol("start", 0x80001000);
  syms.add_symbol("helper", 0x80001100);
  syms.add_symbol(std::string(200, 'x'), 0x80001200);
  // The index is built after the last symbol is added and before the first lookup.
  syms.build_index();
  DisasmContext ctx;
  ctx.symbols = &syms;
  // The targets follow from the words: 0x0c000440 holds 0x440, times 4 is 0x1100, under the top
  // four address bits 0x80001100, which is helper. The branch 0x10800003 counts 3 words from the
  // next instruction: 0x80001004 + 12 = 0x80001010, or start+0x10.
  struct Case {
    uint32_t word;
    const char* op_str;
  } cases[] = {
      {0x0c000440, "helper"},      // jal helper
      {0x0c000441, "helper+0x4"},  // jal helper+0x4
      {0x10800003, "a0,zero,start+0x10"},
      {0x0c000480, "80001200"},    // a label longer than the record holds: the address
  };
  for (const Case& c : cases) {
    const Instruction insn = decoded(ctx, 0x80001000, c.word);
    EXPECT_STREQ(insn.op_str, c.op_str);
    if (std::string_view(c.op_str) != "80001200") expect_text_as_listed(ctx, 0x80001000, c.word, insn, 29);
  }
}

// Hand-checked records: the operands, the registers and the control flow.
struct Regs {
  // Bit n stands for register n in these masks: $f2 and $f4 together are 0x14 in `fpr`, and C0_SR,
  // number 12, is 1 << 12 in `cp0`.
  uint32_t gpr = 0;
  uint32_t fpr = 0;
  uint32_t cp0 = 0;
  // Bit n stands for condition flag n, so $fcc2 is 4 and $fcc3 is 8. A compare or branch that
  // names no flag uses flag 0, bit value 1.
  uint8_t fcc = 0;
  uint8_t hilo = 0;
};
// Takes register numbers, not masks: gprs({a0, a1}) sets bits 4 and 5, giving 0x30. The other
// register sets stay empty.
Regs gprs(std::initializer_list<uint32_t> numbers) {
  Regs r;
  for (uint32_t n : numbers) r.gpr |= 1u << n;
  return r;
}
// Replaces the four other sets and keeps `gpr`. `r` is a copy, so the argument is unchanged;
// passing {} describes an instruction that touches no general register.
Regs with(Regs r, uint32_t fpr, uint32_t cp0, uint8_t fcc, uint8_t hilo) {
  r.fpr = fpr;
  r.cp0 = cp0;
  r.fcc = fcc;
  r.hilo = hilo;
  return r;
}

constexpr uint32_t v0 = 2, a0 = 4, a1 = 5, s0 = 16, s1 = 17, t8 = 24, t9 = 25, sp = 29, ra = 31;
constexpr uint8_t hilo = reg_hi | reg_lo;

struct RegCase {
  Isa isa;
  uint32_t address;  // marked for MIPS16
  uint32_t word;
  const char* text;  // mnemonic and operands
  Regs read;
  Regs written;
  Flow flow;
  bool delay;
  // Number of the register that receives the return address, 0 for none: 31 for jal, but 2 for
  // "jalr v0,v0", which names its own.
  uint8_t link;
};

TEST(InstructionRegisters, HandCheckedRowsOfBothSets) {
  const Isa c = Isa::classic, r2 = Isa::mips32r2;
  // 0x80002001 is the MIPS16 instruction at 0x80002000, marked by bit 0. Printed targets count
  // from the plain address: bteqz with offset 3 gives 0x80002000 + 2 + 3 * 2 = 0x80002008.
  const uint32_t m32 = 0x80001000, m16 = 0x80002001;
  const Flow n = Flow::none;
  // Some rows read a register they also write, because part of the old value survives or is used:
  // lwl merges into v0, ins replaces a bit field of a0, madd adds to HI and LO. For sc, v0 is
  // first the value to store and then the success flag.
  const RegCase cases[] = {
      {c, m32, 0x27bdffe8, "addiu sp,sp,0xffe8", gprs({sp}), gprs({sp}), n, false, 0},
      {c, m32, 0xafbf0014, "sw ra,20(sp)", gprs({ra, sp}), {}, n, false, 0},
      {c, m32, 0x8c820004, "lw v0,4(a0)", gprs({a0}), gprs({v0}), n, false, 0},
      {c, m32, 0x88820000, "lwl v0,0(a0)", gprs({a0, v0}), gprs({v0}), n, false, 0},
      {c, m32, 0x00850018, "mult a0,a1", gprs({a0, a1}), with({}, 0, 0, 0, hilo), n, false, 0},
      {c, m32, 0x0085001c, "madd a0,a1", with(gprs({a0, a1}), 0, 0, 0, hilo), with({}, 0, 0, 0, hilo), n, false, 0},
      {c, m32, 0x00001010, "mfhi v0", with({}, 0, 0, 0, reg_hi), gprs({v0}), n, false, 0},
      {c, m32, 0x00800013, "mtlo a0", gprs({a0}), with({}, 0, 0, 0, reg_lo), n, false, 0},
      {c, m32, 0x0c000400, "jal 80001000", {}, gprs({ra}), Flow::call, true, 31},
      {c, m32, 0x0040f809, "jalr v0", gprs({v0}), gprs({ra}), Flow::call, true, 31},
      {c, m32, 0x00401009, "jalr v0,v0", gprs({v0}), gprs({v0}), Flow::call, true, 2},
      {c, m32, 0x03e00008, "jr ra", gprs({ra}), {}, Flow::ret, true, 0},
      {c, m32, 0x00800008, "jr a0", gprs({a0}), {}, Flow::jump, true, 0},
      {c, m32, 0x04910004, "bgezal a0,80001014", gprs({a0}), gprs({ra}), Flow::branch, true, 31},
      {c, m32, 0x46241032, "c.eq.d $f2,$f4", with({}, 0x14, 0, 0, 0), with({}, 0, 0, 1, 0), n, false, 0},
      {c, m32, 0x45010004, "bc1t 80001014", with({}, 0, 0, 1, 0), {}, Flow::branch, true, 0},
      {c, m32, 0x40846000, "mtc0 a0,C0_SR", gprs({a0}), with({}, 0, 1u << 12, 0, 0), n, false, 0},
      {c, m32, 0x40027000, "mfc0 v0,C0_EPC", with({}, 0, 1u << 14, 0, 0), gprs({v0}), n, false, 0},
      {c, m32, 0x44822000, "mtc1 v0,$f4", gprs({v0}), with({}, 0x10, 0, 0, 0), n, false, 0},
      {c, m32, 0x00850034, "teq a0,a1", gprs({a0, a1}), {}, Flow::trap, false, 0},
      {c, m32, 0x0000000c, "syscall", {}, {}, Flow::trap, false, 0},
      {c, m32, 0x42000018, "eret", {}, {}, Flow::exception_return, false, 0},
      {r2, m32, 0x46241232, "c.eq.d $fcc2,$f2,$f4", with({}, 0x14, 0, 0, 0), with({}, 0, 0, 4, 0), n, false, 0},
      {r2, m32, 0x450d0004, "bc1t $fcc3,80001014", with({}, 0, 0, 8, 0), {}, Flow::branch, true, 0},
      {r2, m32, 0x00841001, "movf v0,a0,$fcc1", with(gprs({a0}), 0, 0, 2, 0), gprs({v0}), n, false, 0},
      {r2, m32, 0x7ca45904, "ins a0,a1,0x4,0x8", gprs({a0, a1}), gprs({a0}), n, false, 0},
      {r2, m32, 0xe0820000, "sc v0,0(a0)", gprs({a0, v0}), gprs({v0}), n, false, 0},
      {r2, m32, 0x4c850000, "lwxc1 $f0,a1(a0)", gprs({a0, a1}), with({}, 1, 0, 0, 0), n, false, 0},
      {r2, m32, 0x70850000, "madd a0,a1", with(gprs({a0, a1}), 0, 0, 0, hilo), with({}, 0, 0, 0, hilo), n, false, 0},
      {r2, m32, 0x03e00408, "jr.hb ra", gprs({ra}), {}, Flow::ret, true, 0},
      // mul leaves HI and LO unpredictable.
      {r2, m32, 0x70851002, "mul v0,a0,a1", gprs({a0, a1}), with(gprs({v0}), 0, 0, 0, hilo), n, false, 0},
      // MIPS16 and MIPS16e
      {r2, m16, 0x64f40000, "save 32,ra,s0-s1", gprs({sp, ra, s0, s1}), gprs({sp}), n, false, 0},
      {r2, m16, 0x64740000, "restore 32,ra,s0-s1", gprs({sp}), gprs({sp, ra, s0, s1}), n, false, 0},
      {c, m16, 0xe8200000, "jr ra", gprs({ra}), {}, Flow::ret, true, 0},
      {r2, m16, 0xe8a00000, "jrc ra", gprs({ra}), {}, Flow::ret, false, 0},
      {c, m16, 0xea400000, "jalr ra,v0", gprs({v0}), gprs({ra}), Flow::call, true, 31},
      {r2, m16, 0xeac00000, "jalrc v0", gprs({v0}), gprs({ra}), Flow::call, false, 31},
      {c, m16, 0xecaa0000, "cmp a0,a1", gprs({a0, a1}), gprs({t8}), n, false, 0},
      {c, m16, 0x60030000, "bteqz 80002008", gprs({t8}), {}, Flow::branch, false, 0},
      {c, m16, 0xecb80000, "mult a0,a1", gprs({a0, a1}), with({}, 0, 0, 0, hilo), n, false, 0},
      {c, m16, 0xea100000, "mfhi v0", with({}, 0, 0, 0, reg_hi), gprs({v0}), n, false, 0},
      {c, m16, 0x62020000, "sw ra,8(sp)", gprs({ra, sp}), {}, n, false, 0},
      {c, m16, 0x94020000, "lw a0,8(sp)", gprs({sp}), gprs({a0}), n, false, 0},
      {c, m16, 0xc5800000, "sb a0,0(a1)", gprs({a0, a1}), {}, n, false, 0},
      {c, m16, 0x63ff0000, "addiu sp,-8", gprs({sp}), gprs({sp}), n, false, 0},
      {c, m16, 0x653c0000, "move t9,a0", gprs({a0}), gprs({t9}), n, false, 0},
      {c, m16, 0x18000400, "jal 80001000", {}, gprs({ra}), Flow::call, true, 31},
      {c, m16, 0xe8050000, "break 0", {}, {}, Flow::trap, false, 0},
  };
  for (const RegCase& k : cases) {
    SCOPED_TRACE(k.text);
    DisasmContext ctx;
    ctx.isa = k.isa;
    const Instruction insn = decoded(ctx, k.address, k.word);
    // The space is added only when there are operands, so "syscall" has to match without a
    // trailing one.
    std::string text = insn.mnemonic;
    if (insn.op_str_length != 0) text += std::string(" ") + insn.op_str;
    EXPECT_EQ(text, k.text);
    // Whole masks are compared, so an extra register fails the row just as a missing one does.
    EXPECT_EQ(insn.regs_read.gpr, k.read.gpr);
    EXPECT_EQ(insn.regs_read.fpr, k.read.fpr);
    EXPECT_EQ(insn.regs_read.cp0, k.read.cp0);
    EXPECT_EQ(insn.regs_read.fcc, k.read.fcc);
    EXPECT_EQ(insn.regs_read.hilo, k.read.hilo);
    EXPECT_EQ(insn.regs_written.gpr, k.written.gpr);
    EXPECT_EQ(insn.regs_written.fpr, k.written.fpr);
    EXPECT_EQ(insn.regs_written.cp0, k.written.cp0);
    EXPECT_EQ(insn.regs_written.fcc, k.written.fcc);
    EXPECT_EQ(insn.regs_written.hilo, k.written.hilo);
    EXPECT_EQ(insn.flow, k.flow);
    EXPECT_EQ(insn.delay_slot, k.delay);
    EXPECT_EQ(insn.link, k.link);
  }
}

TEST(InstructionOperands, ValuesAsTheProcessorTakesThem) {
  DisasmContext ctx;
  // addiu sp,sp,-24: the immediate shown as 0xffe8, used as -24.
  Instruction i = decoded(ctx, 0x80001000, 0x27bdffe8);
  ASSERT_EQ(i.operand_count, 3);
  EXPECT_EQ(i.operands[0].kind, OperandKind::gpr);
  EXPECT_EQ(i.operands[0].reg, sp);
  EXPECT_EQ(i.operands[2].kind, OperandKind::imm);
  EXPECT_EQ(i.operands[2].value, -24);
  EXPECT_EQ(i.operands[2].shown, 0xffe8u);
  EXPECT_NE(i.operands[2].flags & operand_signed, 0);
  // ori: not sign-extended.
  i = decoded(ctx, 0x80001000, 0x3482ffe8);
  // The same 16 bits as in the addiu above stay 65512 here, since ori extends with zeros.
  EXPECT_EQ(i.operands[2].value, 0xffe8);
  EXPECT_EQ(i.operands[2].flags & operand_signed, 0);
  // lw v0,-8(sp): memory, base and displacement.
  i = decoded(ctx, 0x80001000, 0x8fa2fff8);
  ASSERT_EQ(i.operand_count, 2);
  EXPECT_EQ(i.operands[1].kind, OperandKind::mem);
  EXPECT_EQ(i.operands[1].reg, sp);
  EXPECT_EQ(i.operands[1].value, -8);
  // Masking with both flags before comparing shows that load is set and also that store is clear.
  EXPECT_EQ(i.operands[1].flags & (operand_load | operand_store), operand_load);
  // sw and the cache operations: a store, and neither load nor store.
  i = decoded(ctx, 0x80001000, 0xafbf0014);
  EXPECT_EQ(i.operands[1].flags & (operand_load | operand_store), operand_store);
  i = decoded(ctx, 0x80001000, 0xbc850010);  // cache 5,16(a0)
  ASSERT_EQ(i.operand_count, 2);
  EXPECT_EQ(i.operands[1].flags & (operand_load | operand_store), 0);
  // beq: the target resolved.
  i = decoded(ctx, 0x80001000, 0x10850003);
  EXPECT_EQ(i.operands[2].kind, OperandKind::target);
  // The offset counts words from the instruction after the branch: 0x80001004 + 3 * 4 =
  // 0x80001010.
  EXPECT_EQ(i.operands[2].address, 0x80001010u);
  EXPECT_EQ(i.target, 0x80001010u);
  // jalx: the target is MIPS16 code, marked.
  i = decoded(ctx, 0x80001000, 0x74000800);
  // The field 0x800 times 4 is 0x2000. `target` carries the MIPS16 mark in bit 0, while the
  // operand's address below stays plain.
  EXPECT_EQ(i.target, 0x80002001u);
  EXPECT_EQ(i.operands[0].address, 0x80002000u);
  // mtc0 with a select (Release 2).
  ctx.isa = Isa::mips32r2;
  i = decoded(ctx, 0x80001000, 0x40846002);
  EXPECT_STREQ(i.op_str, "a0,$12,2");
  EXPECT_EQ(i.operands[1].kind, OperandKind::cp0);
  // The register number is bits 11 to 15 of the word and the select its low three bits: 0x6002
  // gives 12 and 2. With a select the text shows $12 instead of C0_SR.
  EXPECT_EQ(i.operands[1].reg, 12);
  EXPECT_EQ(i.operands[1].sel, 2);
  // MIPS16 lw rx,offset(pc) and addiu rx,pc,imm: the address they name.
  ctx.isa = Isa::classic;
  i = decoded(ctx, 0x80002002 | 1, 0xb2010000);
  EXPECT_EQ(i.operands[1].kind, OperandKind::mem);
  EXPECT_NE(i.operands[1].flags & operand_pc_relative, 0);
  // The base is the instruction's address rounded down to a multiple of 4: 0x80002002 becomes
  // 0x80002000, plus 1 * 4. The addiu below adds 2 * 4 to the same base.
  EXPECT_EQ(i.operands[1].address, 0x80002004u);
  i = decoded(ctx, 0x80002002 | 1, 0x0a020000);
  EXPECT_EQ(i.operands[1].address, 0x80002008u);
  // save with its register list.
  ctx.isa = Isa::mips32r2;
  i = decoded(ctx, 0x80002001, 0x64f40000);
  ASSERT_EQ(i.operand_count, 2);
  EXPECT_EQ(i.operands[0].value, 32);
  EXPECT_EQ(i.operands[1].kind, OperandKind::reglist);
  // The list is a mask by register number, here 0x80030000. Bit 31 makes the signed `value`
  // negative, hence the cast.
  EXPECT_EQ(static_cast<uint32_t>(i.operands[1].value), (1u << ra) | (1u << s0) | (1u << s1));
}

TEST(InstructionDecode, BytesAsDisassembleReadsThem) {
  DisasmContext ctx;
  const uint8_t big[] = {0x27, 0xbd, 0xff, 0xe8};
  const uint8_t little[] = {0xe8, 0xff, 0xbd, 0x27};
  Instruction b = decode(ctx, big, 4, 0x1000, Mode::mips32);
  Instruction l = decode(ctx, little, 4, 0x1000, Mode::mips32, Endian::little);
  EXPECT_EQ(b.word, 0x27bdffe8u);
  EXPECT_EQ(l.word, 0x27bdffe8u);
  EXPECT_STREQ(l.op_str, "sp,sp,0xffe8");
  // Too short or misaligned: size 0, as disassemble returns 0.
  EXPECT_EQ(decode(ctx, big, 3, 0x1000, Mode::mips32).size, 0);
  EXPECT_EQ(decode(ctx, big, 4, 0x1002, Mode::mips32).size, 0);
  // Here the mode is an argument, so the address must be plain: 0x1001 counts as misaligned and
  // not as a MIPS16 mark.
  EXPECT_EQ(decode(ctx, big, 4, 0x1001, Mode::mips16).size, 0);
  const uint8_t jal[] = {0x18, 0x00, 0x04, 0x00};
  EXPECT_EQ(decode(ctx, jal, 2, 0x1000, Mode::mips16).size, 0);  // jal needs its second halfword
  Instruction j = decode(ctx, jal, 4, 0x1000, Mode::mips16);
  EXPECT_EQ(j.size, 4);
  EXPECT_EQ(j.word, 0x18000400u);
  // A one-halfword instruction keeps only its own halfword.
  const uint8_t jr[] = {0xe8, 0x20, 0x12, 0x34};
  Instruction r = decode(ctx, jr, 4, 0x1000, Mode::mips16);
  EXPECT_EQ(r.size, 2);
  EXPECT_EQ(r.word, 0xe8200000u);
}

TEST(InstructionIterator, FollowsTheSymbolsModesOrKeepsOne) {
  // MIPS32 addiu, then a MIPS16 routine at 0x1004 (jr ra, nop), then a
  // MIPS32 routine at 0x1008 (jr ra).
  const uint8_t code[] = {0x27, 0xbd, 0xff, 0xe8, 0xe8, 0x20, 0x65, 0x00, 0x03, 0xe0, 0x00, 0x08};
  SymbolTable syms;
  syms.add_symbol("m32", 0x1000);
  // The odd value marks the routine at 0x1004 as MIPS16; this is what switches the mode in the
  // walk by symbols.
  syms.add_symbol("m16", 0x1005);
  syms.add_symbol("back", 0x1008);
  syms.build_index();
  DisasmContext ctx;
  ctx.symbols = &syms;
  // Holds a copy of the text, since `insn` is overwritten by the next step of the walk.
  struct Seen {
    uint32_t address;
    Mode mode;
    std::string text;
  };
  auto walk = [&](ModeRule rule) {
    std::vector<Seen> seen;
    InstructionIterator it(ctx, code, sizeof code, 0x1000, Mode::mips32, Endian::big, rule);
    Instruction insn;
    while (it.next(insn)) seen.push_back({insn.address, insn.mode, std::string(insn.mnemonic) + " " + insn.op_str});
    EXPECT_EQ(it.remaining(), 0u);
    return seen;
  };
  const std::vector<Seen> by_symbols = walk(ModeRule::by_symbols);
  // One word at 0x1000, two halfwords at 0x1004 and 0x1006, one word at 0x1008.
  ASSERT_EQ(by_symbols.size(), 4u);
  EXPECT_EQ(by_symbols[1].address, 0x1004u);
  EXPECT_EQ(by_symbols[1].mode, Mode::mips16);
  EXPECT_EQ(by_symbols[1].text, "jr ra");
  // The walk joins name and operands with a space even when there are no operands.
  EXPECT_EQ(by_symbols[2].text, "nop ");
  EXPECT_EQ(by_symbols[3].address, 0x1008u);
  EXPECT_EQ(by_symbols[3].mode, Mode::mips32);
  EXPECT_EQ(by_symbols[3].text, "jr ra");
  const std::vector<Seen> fixed = walk(ModeRule::fixed);
  // With the mode kept, the 12 bytes are three words, and the two MIPS16 halfwords are read as one
  // MIPS32 word.
  ASSERT_EQ(fixed.size(), 3u);
  EXPECT_EQ(fixed[1].mode, Mode::mips32);
  // A buffer that ends inside an instruction stops before it.
  InstructionIterator it(ctx, code, 6, 0x1000, Mode::mips32);
  Instruction insn;
  EXPECT_TRUE(it.next(insn));
  // The first word took 4 of the 6 bytes. The 2 left at 0x1004 are too few for a MIPS32 word, so
  // they stay counted in remaining().
  EXPECT_FALSE(it.next(insn));
  EXPECT_EQ(it.remaining(), 2u);
  // In MIPS32 mode a halfword address holds a MIPS16 line, as in the listing.
  const uint8_t half[] = {0x65, 0x00};
  InstructionIterator at_half(ctx, half, 2, 0x1002, Mode::mips32);
  EXPECT_TRUE(at_half.next(insn));
  EXPECT_EQ(insn.mode, Mode::mips16);
  EXPECT_STREQ(insn.mnemonic, "nop");
}

TEST(InstructionNames, RegistersAsTheListingNamesThem) {
  DisasmContext ctx;
  EXPECT_STREQ(register_name(ctx, Mode::mips32, OperandKind::gpr, 29), "sp");
  EXPECT_STREQ(register_name(ctx, Mode::mips32, OperandKind::gpr, 1), "at");
  EXPECT_STREQ(register_name(ctx, Mode::mips16, OperandKind::gpr, 1), "AT");
  EXPECT_STREQ(register_name(ctx, Mode::mips32, OperandKind::fpr, 2), "$f2");
  EXPECT_STREQ(register_name(ctx, Mode::mips32, OperandKind::fcc, 1), "$fcc1");
  EXPECT_STREQ(register_name(ctx, Mode::mips32, OperandKind::cp0, 12), "C0_SR");
  EXPECT_STREQ(register_name(ctx, Mode::mips32, OperandKind::cop, 5), "$5");
  // An immediate is no register, so there is no name to return.
  EXPECT_EQ(register_name(ctx, Mode::mips32, OperandKind::imm, 5), nullptr);
  ctx.regnames = regs_hw;
  EXPECT_STREQ(register_name(ctx, Mode::mips32, OperandKind::gpr, 29), "$29");
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// Contexts of their own in several threads, sharing one symbol table that
// no thread adds to: the records are those of one thread.
TEST(InstructionThreads, ContextsOfTheirOwnShareOneSymbolTable) {
  SymbolTable syms;
  for (uint32_t n = 0; n < 64; ++n) {
    std::string name = "f";
    name += std::to_string(n);
    // The symbols lie 0x40 bytes apart, so 64 of them span the 4096 bytes of code; f1, at
    // 0x80001041, marks MIPS16 code from 0x80001040.
    syms.add_symbol(name, 0x80001000 + 0x40 * n + (n % 2));  // every other one MIPS16
  }
  // Must come before the threads start, as they read the table without a lock.
  syms.build_index();
  std::vector<uint8_t> code;
  std::mt19937 rng(7);
  for (int i = 0; i < 4096; ++i) code.push_back(static_cast<uint8_t>(rng()));
  const auto walk = [&](std::vector<std::string>& out) {
    // The context is local to the call, so the threads share just the symbol table and the code
    // bytes, and both are only read.
    DisasmContext ctx;
    ctx.symbols = &syms;
    InstructionIterator it(ctx, code.data(), code.size(), 0x80001000, Mode::mips32, Endian::big, ModeRule::by_symbols);
    Instruction insn;
    while (it.next(insn)) {
      std::string text = insn.mnemonic;
      text += ' ';
      text += insn.op_str;
      out.push_back(std::move(text));
    }
  };
  std::vector<std::string> expected;
  walk(expected);
  // Sized before the threads start, because each thread keeps a reference to its own element and
  // growing the vector would move them.
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  // std::thread copies its arguments; std::ref lets the walk write into the element itself.
  for (auto& r : results) threads.emplace_back(walk, std::ref(r));
  // Joined before the results are compared, and because destroying a thread that is still joinable
  // ends the program.
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
  // 4096 bytes hold 1024 four-byte instructions, so a larger count proves that the walk also met
  // two-byte MIPS16 ones.
  EXPECT_GT(expected.size(), 1024u);
}

}  // namespace
}  // namespace morvel
