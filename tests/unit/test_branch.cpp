// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "mips32/branch.h"
#include "morvel/branch.h"

namespace morvel {
namespace {

// One value a client's hook answers: a register (kind 2) or a coprocessor
// condition (kind 3).
struct Setting {
  int kind;
  // An index into the array that kind selects: below 32 for a register, below 4 for a condition.
  uint32_t where;
  int32_t value;
};

constexpr Setting reg(uint32_t number, int32_t value) { return {target_register, number, value}; }
constexpr Setting cop(uint32_t number, int32_t value) { return {target_cop_condition, number, value}; }

// A client's target: register values and coprocessor conditions, all 0 but
// the settings. With no settings the test uses the default hook instead.
class FakeTarget {
 public:
  // The indexes are not checked here, so a row must keep them in range. If two settings name the
  // same place, the later one wins, and settings of another kind are dropped.
  explicit FakeTarget(const std::vector<Setting>& settings) : used_(!settings.empty()) {
    for (const Setting& s : settings) {
      if (s.kind == target_register) gpr_[s.where] = s.value;
      if (s.kind == target_cop_condition) cond_[s.where] = s.value;
    }
  }
  // The returned hook holds a pointer to this object, so the object must outlive each query made
  // with it. An empty TargetAccess selects the library's default hook, which lets the same rows
  // test that path too.
  TargetAccess access() { return used_ ? TargetAccess{&read, this} : TargetAccess{}; }

 private:
  // The hook gets its object back through user, which access() set to this. A query with a
  // non-zero size is answered with 0, so library code that passed one would miss the settings and
  // fail the rows that depend on them. Indexes out of range also give 0 instead of reading past
  // the arrays.
  static int32_t read(void* user, int kind, uint32_t where, int size) {
    const auto& self = *static_cast<const FakeTarget*>(user);
    if (size != 0) return 0;
    if (kind == target_register && where < 32) return self.gpr_[where];
    if (kind == target_cop_condition && where < 4) return self.cond_[where];
    return 0;
  }
  // Set once from the settings: an empty list means the default hook, not a fake target full of
  // zeros.
  bool used_;
  std::array<int32_t, 32> gpr_{};
  std::array<int32_t, 4> cond_{};
};

// Register numbers by their conventional MIPS names, as the register fields of a MIPS32
// instruction hold them.
constexpr uint32_t a0 = 4, a1 = 5, v0 = 2, s0 = 16, s1 = 17, a3 = 7, t8 = 24, t9 = 25, ra = 31;

// Calls the condition functions directly, without decoding a word. A branch-likely opcode has the
// same low three bits as its plain form, for example beql 20 and beq 4, so entries 4 to 7 can
// serve both.
TEST(BranchConditions, TableIndexedByOpcodeBits26To28) {
  static_assert(brcondtbl[0] == nullptr && brcondtbl[3] == nullptr);
  // For the comparisons with zero, rt is given a value that would turn the answer round if it were
  // used in place of rs. INT32_MIN has no positive counterpart, so a condition worked out by
  // negating rs would go wrong there.
  struct Case { int index; int32_t rs, rt; bool expected; } cases[] = {
      {1, -1, 0, true},  {1, 0, -1, false},           // bltz
      {2, 0, -1, true},  {2, -1, 0, false},           // bgez
      {4, 7, 7, true},   {4, 7, -7, false},           // beq
      {5, 7, -7, true},  {5, 0, 0, false},            // bne
      {6, 0, 5, true},   {6, INT32_MIN, 0, true},  {6, 1, 0, false},  // blez
      {7, 1, -1, true},  {7, 0, 1, false},  {7, INT32_MIN, 0, false},  // bgtz
  };
  for (const auto& c : cases) {
    // This must be an ASSERT, as the next line calls through the pointer and a null entry would
    // crash the whole test program.
    ASSERT_NE(brcondtbl[c.index], nullptr) << c.index;
    EXPECT_EQ(brcondtbl[c.index](c.rs, c.rt), c.expected) << c.index << " " << c.rs << "," << c.rt;
  }
}

// Runs each word through all the general queries, which choose between MIPS32 and MIPS16 by bit 0
// of the address. Most rows come in pairs that differ only in the settings, so the static target
// stays the same while the actual one moves between T and F.
TEST(BranchQueries, ClassifyAndFollowEveryMips32ControlTransfer) {
  constexpr uint32_t A = 0x80001000;
  // The offset counts words from the delay slot: A + 4 + 3 * 4 = A + 16.
  constexpr uint32_t T = A + 16;  // target of every "+3" branch below
  // A branch that is not taken goes on here for the likely forms as well, since the slot belongs
  // to the branch whether or not it is executed.
  constexpr uint32_t F = A + 8;   // the word after the delay slot
  struct Row {
    uint32_t address, word;
    std::vector<Setting> target;  // empty: the default hook, every register 0
    // The columns are all plain ints, so a swapped pair would still compile. Their order also
    // differs from that of the MIPS16 table further down.
    int branch, likely, conditional, jr, jal;
    // The static target leaves the condition out, but for jr and jalr it too is read from the
    // register through the hook. Both targets are 0 for a MIPS32 word that is no branch.
    uint32_t static_target, actual_target;
    const char* what;
  };
  // Offsets are signed: 0xfffb is -5, so the bne at A + 0x10 goes to A + 0x14 - 20 = A. Sums wrap
  // at 32 bits, so offset -2 at address 0 gives 4 - 8 = 0xfffffffc. A jump field is shifted left
  // by 2 and joined to the region's top four bits: 0x48d becomes 0x1234, and with region 8 it is
  // 0x80001234.
  const std::vector<Row> rows = {
      // address, word, target, branch, likely, conditional, jr, jal, static, actual, what
      {A, 0x00000000, {}, 0, 0, 0, 0, 0, 0, 0, "sll (word 0) is no branch"},
      {A, 0x10850003, {}, 1, 0, 1, 0, 0, T, T, "beq a0,a1: 0 == 0, taken"},
      {A, 0x10850003, {reg(a0, -7), reg(a1, -7)}, 1, 0, 1, 0, 0, T, T, "beq: equal values, taken"},
      {A, 0x10850003, {reg(a0, 1), reg(a1, 2)}, 1, 0, 1, 0, 0, T, F, "beq: unequal, falls through"},
      {A, 0x14850003, {}, 1, 0, 1, 0, 0, T, F, "bne a0,a1: 0 == 0, falls through"},
      {A, 0x14850003, {reg(a0, 1), reg(a1, 2)}, 1, 0, 1, 0, 0, T, T, "bne: unequal, taken"},
      {A, 0x50850003, {}, 1, 1, 1, 0, 0, T, T, "beql is branch-likely"},
      {A, 0x50850003, {reg(a1, 3)}, 1, 1, 1, 0, 0, T, F, "beql not taken skips the slot"},
      {A, 0x54850003, {reg(a0, 3)}, 1, 1, 1, 0, 0, T, T, "bnel taken"},
      {A, 0x54850003, {}, 1, 1, 1, 0, 0, T, F, "bnel not taken"},
      {A, 0x18800003, {}, 1, 0, 1, 0, 0, T, T, "blez a0: 0, taken"},
      {A, 0x18800003, {reg(a0, -1)}, 1, 0, 1, 0, 0, T, T, "blez: -1, taken"},
      {A, 0x18800003, {reg(a0, 1)}, 1, 0, 1, 0, 0, T, F, "blez: 1, falls through"},
      {A, 0x1c800003, {}, 1, 0, 1, 0, 0, T, F, "bgtz a0: 0, falls through"},
      {A, 0x1c800003, {reg(a0, 1)}, 1, 0, 1, 0, 0, T, T, "bgtz: 1, taken"},
      {A, 0x58800003, {reg(a0, 1)}, 1, 1, 1, 0, 0, T, F, "blezl: 1, falls through"},
      {A, 0x58800003, {}, 1, 1, 1, 0, 0, T, T, "blezl: 0, taken"},
      {A, 0x5c800003, {reg(a0, 5)}, 1, 1, 1, 0, 0, T, T, "bgtzl: 5, taken"},
      {A, 0x5c800003, {}, 1, 1, 1, 0, 0, T, F, "bgtzl: 0, falls through"},
      // REGIMM: an even rt field selects "< 0", an odd one ">= 0".
      {A, 0x04800003, {}, 1, 0, 1, 0, 0, T, F, "bltz a0: 0, falls through"},
      {A, 0x04800003, {reg(a0, INT32_MIN)}, 1, 0, 1, 0, 0, T, T, "bltz: negative, taken"},
      {A, 0x04810003, {}, 1, 0, 1, 0, 0, T, T, "bgez a0: 0, taken"},
      {A, 0x04810003, {reg(a0, -1)}, 1, 0, 1, 0, 0, T, F, "bgez: -1, falls through"},
      {A, 0x04820003, {reg(a0, -1)}, 1, 1, 1, 0, 0, T, T, "bltzl: -1, taken"},
      {A, 0x04820003, {}, 1, 1, 1, 0, 0, T, F, "bltzl: 0, falls through"},
      {A, 0x04830003, {reg(a0, -1)}, 1, 1, 1, 0, 0, T, F, "bgezl: -1, falls through"},
      {A, 0x04830003, {}, 1, 1, 1, 0, 0, T, T, "bgezl: 0, taken"},
      {A, 0x04900003, {}, 1, 0, 1, 0, 0, T, F, "bltzal links but is no jal"},
      {A, 0x04900003, {reg(a0, -1), reg(s0, 5)}, 1, 0, 1, 0, 0, T, T,
       "bltzal: tests a0 only, not the register its rt field numbers"},
      {A, 0x04910003, {}, 1, 0, 1, 0, 0, T, T, "bgezal links but is no jal"},
      {A, 0x04910003, {reg(a0, -1), reg(s1, 1)}, 1, 0, 1, 0, 0, T, F, "bgezal: -1, falls through"},
      {A, 0x04920003, {reg(a0, -1)}, 1, 1, 1, 0, 0, T, T, "bltzall is branch-likely"},
      {A, 0x04920003, {}, 1, 1, 1, 0, 0, T, F, "bltzall: 0, falls through"},
      {A, 0x04930003, {reg(a0, -1)}, 1, 1, 1, 0, 0, T, F, "bgezall is branch-likely"},
      {A, 0x04930003, {}, 1, 1, 1, 0, 0, T, T, "bgezall: 0, taken"},
      {A + 0x10, 0x1440fffb, {}, 1, 0, 1, 0, 0, A, A + 0x18, "bne v0,zero back to A: not taken"},
      {A + 0x10, 0x1440fffb, {reg(v0, 1)}, 1, 0, 1, 0, 0, A, A, "bne v0,zero back to A: taken"},
      {0x00000000, 0x1000fffe, {}, 1, 0, 1, 0, 0, 0xfffffffc, 0xfffffffc, "target wraps below 0"},
      {0xfffffffc, 0x14000002, {}, 1, 0, 1, 0, 0, 8, 4, "target and fall-through wrap past the top"},
      // Jumps: the region comes from the next word, jalx keeps its own and is marked.
      {A, 0x08000400, {}, 1, 0, 0, 0, 0, A, A, "j"},
      {A, 0x0c00048d, {}, 1, 0, 0, 0, 1, 0x80001234, 0x80001234, "jal"},
      {0x8ffffffc, 0x08000000, {}, 1, 0, 0, 0, 0, 0x90000000, 0x90000000, "j in the last word of a region"},
      {0x8ffffffc, 0x0c000000, {}, 1, 0, 0, 0, 1, 0x90000000, 0x90000000, "jal in the last word of a region"},
      {0x8ffffffc, 0x74000040, {}, 1, 0, 0, 0, 1, 0x80000101, 0x80000101, "jalx: own region, MIPS16 mark"},
      {A, 0x03e00008, {}, 1, 0, 0, 1, 0, 0, 0, "jr ra with the default hook"},
      {A, 0x03e00008, {reg(ra, int32_t(0x80001234))}, 1, 0, 0, 1, 0, 0x80001234, 0x80001234, "jr ra"},
      {A, 0x0320f809, {reg(t9, int32_t(0x80002000))}, 1, 0, 0, 0, 1, 0x80002000, 0x80002000, "jalr t9"},
      {A, 0x00800011, {reg(a0, 0x1234)}, 0, 0, 0, 0, 0, 0, 0, "mthi prints like jr but is none"},
      {A, 0x0000000d, {}, 0, 0, 0, 0, 0, 0, 0, "break begins with b, is no branch-likely"},
      {A, 0x04080003, {reg(a0, -1)}, 0, 0, 0, 0, 0, 0, 0, "tgei in the REGIMM group is no branch"},
      // Coprocessor branches test the condition of their own coprocessor.
      {A, 0x41000003, {}, 1, 0, 1, 0, 0, T, T, "bc0f: condition false"},
      {A, 0x41000003, {cop(0, 1)}, 1, 0, 1, 0, 0, T, F, "bc0f: condition true"},
      {A, 0x41010003, {}, 1, 0, 1, 0, 0, T, F, "bc0t: condition false"},
      {A, 0x41010003, {cop(0, 1)}, 1, 0, 1, 0, 0, T, T, "bc0t: condition true"},
      {A, 0x41020003, {}, 1, 1, 1, 0, 0, T, T, "bc0fl: condition false"},
      {A, 0x41020003, {cop(0, 1)}, 1, 1, 1, 0, 0, T, F, "bc0fl: condition true"},
      {A, 0x41030003, {}, 1, 1, 1, 0, 0, T, F, "bc0tl: condition false"},
      {A, 0x41030003, {cop(0, 1)}, 1, 1, 1, 0, 0, T, T, "bc0tl: condition true"},
      {A, 0x45000003, {}, 1, 0, 1, 0, 0, T, T, "bc1f: condition false"},
      {A, 0x45000003, {cop(1, 1)}, 1, 0, 1, 0, 0, T, F, "bc1f: condition true"},
      {A, 0x45010003, {}, 1, 0, 1, 0, 0, T, F, "bc1t: condition false"},
      {A, 0x45010003, {cop(1, 1)}, 1, 0, 1, 0, 0, T, T, "bc1t: condition true"},
      {A, 0x45020003, {}, 1, 1, 1, 0, 0, T, T, "bc1fl: condition false"},
      {A, 0x45020003, {cop(1, 1)}, 1, 1, 1, 0, 0, T, F, "bc1fl: condition true"},
      {A, 0x45030003, {}, 1, 1, 1, 0, 0, T, F, "bc1tl: condition false"},
      {A, 0x45030003, {cop(1, 1)}, 1, 1, 1, 0, 0, T, T, "bc1tl: condition true"},
      {A, 0x49000003, {}, 1, 0, 1, 0, 0, T, T, "bc2f: condition false"},
      {A, 0x49000003, {cop(2, 1)}, 1, 0, 1, 0, 0, T, F, "bc2f: condition true"},
      {A, 0x49010003, {}, 1, 0, 1, 0, 0, T, F, "bc2t: condition false"},
      {A, 0x49010003, {cop(2, 1)}, 1, 0, 1, 0, 0, T, T, "bc2t: condition true"},
      {A, 0x49020003, {}, 1, 1, 1, 0, 0, T, T, "bc2fl: condition false"},
      {A, 0x49020003, {cop(2, 1)}, 1, 1, 1, 0, 0, T, F, "bc2fl: condition true"},
      {A, 0x49030003, {}, 1, 1, 1, 0, 0, T, F, "bc2tl: condition false"},
      {A, 0x49030003, {cop(2, 1)}, 1, 1, 1, 0, 0, T, T, "bc2tl: condition true"},
      {A, 0x4d000003, {}, 1, 0, 1, 0, 0, T, T, "bc3f: condition false"},
      {A, 0x4d000003, {cop(3, 1)}, 1, 0, 1, 0, 0, T, F, "bc3f: condition true"},
      {A, 0x4d010003, {}, 1, 0, 1, 0, 0, T, F, "bc3t: condition false"},
      {A, 0x4d010003, {cop(3, 1)}, 1, 0, 1, 0, 0, T, T, "bc3t: condition true"},
      {A, 0x4d020003, {}, 1, 1, 1, 0, 0, T, T, "bc3fl: condition false"},
      {A, 0x4d020003, {cop(3, 1)}, 1, 1, 1, 0, 0, T, F, "bc3fl: condition true"},
      {A, 0x4d030003, {}, 1, 1, 1, 0, 0, T, F, "bc3tl: condition false"},
      {A, 0x4d030003, {cop(3, 1)}, 1, 1, 1, 0, 0, T, T, "bc3tl: condition true"},
      {A, 0x49010003, {cop(1, 1)}, 1, 0, 1, 0, 0, T, F, "bc2t does not see coprocessor 1"},
      {A, 0x45000003, {cop(1, 5)}, 1, 0, 1, 0, 0, T, F, "bc1f: any non-zero condition is true"},
      // An odd address is MIPS16 code; the static target and branch-likely
      // still read the word as MIPS32.
      {0x00400011, 0x10000003, {}, 1, 0, 0, 0, 0, 0x00400021, 0x00400013,
       "MIPS16 b (MIPS32 beq) at an odd address is unconditional"},
      {0x00400011, 0x22050000, {reg(v0, 1)}, 1, 0, 1, 0, 0, 0, 0x00400013, "MIPS16 beqz v0"},
      {0x00400001, 0x18100040, {}, 1, 0, 0, 0, 1, 0, 0x08000101, "MIPS16 jal"},
      {0x00400001, 0xe8200000, {reg(ra, 0x00400101)}, 1, 0, 0, 1, 0, 0, 0x00400101, "MIPS16 jr ra"},
      {0x00400001, 0x50850003, {}, 0, 1, 0, 0, 0, 0x00400011, 0, "MIPS16 slti, MIPS32 beql"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Built anew for each row, so no setting carries over, and declared before target, which
    // points into it.
    FakeTarget fake(r.target);
    const TargetAccess target = fake.access();
    EXPECT_EQ(is_branch(r.address, r.word), r.branch);
    // This query takes no address, so it cannot tell MIPS16 code apart. That is why the slti row
    // at an odd address expects likely to be 1 while branch is 0.
    EXPECT_EQ(is_branch_likely(r.word), r.likely);
    EXPECT_EQ(is_conditional_branch(r.address, r.word), r.conditional);
    EXPECT_EQ(is_jr(r.address, r.word), r.jr);
    EXPECT_EQ(is_jal(r.address, r.word), r.jal);
    EXPECT_EQ(branch_target_address(r.address, r.word, target), r.static_target);
    // A taken branch or a jump gives its target, and a conditional branch that is not taken gives
    // the address where execution goes on.
    EXPECT_EQ(actual_branch_target_address(r.address, r.word, target), r.actual_target);
  }
}

// Calls the MIPS16 functions directly, so the choice by address is not involved. A lone
// instruction sits in the upper halfword of word; with a prefix, the prefix is in the upper half
// and the instruction in the lower.
TEST(BranchQueries, ClassifyAndFollowEveryMips16ControlTransfer) {
  struct Row {
    uint32_t address, word;
    std::vector<Setting> target;  // empty: the default hook, every register 0
    // A MIPS16 jalr counts as both jal and jr, unlike the MIPS32 one, whose jr column is 0. Each
    // jump counts as a branch too.
    int jal, jr, branch, conditional;
    // Computed targets keep the mark in bit 0, except that of jalx, which leaves MIPS16 code. A
    // target from a register is passed on as it stands, so jr a3 with 0x1234 stays even.
    uint32_t static_target, actual_target;
    const char* what;
  };
  // Offsets count halfwords from the end of the instruction, with the mark taken off first and put
  // back after. For beqz at 0x00400011 with offset 5 that is 0x00400010 + 2 + 10 = 0x0040001c,
  // marked 0x0040001d. These branches have no delay slot, so falling through adds only 2, or 4
  // with a prefix.
  const std::vector<Row> rows = {
      // address, word, target, jal, jr, branch, conditional, static, actual, what
      {0x00400011, 0x22050000, {}, 0, 0, 1, 1, 0x0040001d, 0x0040001d, "beqz v0: 0, taken"},
      {0x00400011, 0x22050000, {reg(v0, 7)}, 0, 0, 1, 1, 0x0040001d, 0x00400013, "beqz v0: 7, falls through"},
      {0x00400011, 0x2a050000, {}, 0, 0, 1, 1, 0x0040001d, 0x00400013, "bnez v0: 0, falls through"},
      {0x00400011, 0x2a050000, {reg(v0, -1)}, 0, 0, 1, 1, 0x0040001d, 0x0040001d, "bnez v0: -1, taken"},
      {0x00400011, 0x20050000, {reg(s0, 1)}, 0, 0, 1, 1, 0x0040001d, 0x00400013, "beqz s0: field 0 is s0"},
      {0x00400011, 0x20050000, {reg(0, 1)}, 0, 0, 1, 1, 0x0040001d, 0x0040001d, "beqz s0 ignores register 0"},
      {0x00400011, 0x22ff0000, {}, 0, 0, 1, 1, 0x00400011, 0x00400011, "beqz with offset -1"},
      {0x00400011, 0xf0021000, {}, 0, 0, 1, 0, 0x00402015, 0x00402015, "prefixed b: pc + 4 + 2 * 4096"},
      {0x00400011, 0x14000000, {}, 0, 0, 1, 0, 0x003ff813, 0x003ff813, "b with 11-bit offset -1024"},
      {0x00400011, 0xf7ff221e, {}, 0, 0, 1, 1, 0x00400011, 0x00400011, "prefixed beqz, offset -2: taken"},
      {0x00400011, 0xf7ff221e, {reg(v0, 1)}, 0, 0, 1, 1, 0x00400011, 0x00400015,
       "prefixed beqz falls through to address + 4"},
      {0x00400001, 0x60030000, {}, 0, 0, 1, 1, 0x00400009, 0x00400009, "bteqz: t8 0, taken"},
      {0x00400001, 0x60030000, {reg(t8, 1)}, 0, 0, 1, 1, 0x00400009, 0x00400003, "bteqz: t8 1, not taken"},
      {0x00400001, 0x61030000, {}, 0, 0, 1, 1, 0x00400009, 0x00400003, "btnez: t8 0, falls through"},
      {0x00400001, 0x61030000, {reg(t8, 1)}, 0, 0, 1, 1, 0x00400009, 0x00400009, "btnez: t8 1, taken"},
      {0x00400001, 0xf0006103, {reg(t8, 1)}, 0, 0, 1, 1, 0x0040000b, 0x0040000b, "prefixed btnez: taken"},
      {0x00400001, 0xf0006103, {}, 0, 0, 1, 1, 0x0040000b, 0x00400005, "prefixed btnez: falls through"},
      {0x00400001, 0x18100040, {}, 1, 0, 1, 0, 0x08000101, 0x08000101, "jal: MIPS16 target, marked"},
      {0x90000001, 0x18000000, {}, 1, 0, 1, 0, 0x90000001, 0x90000001, "jal takes the region of its address"},
      {0x00400001, 0x1c100040, {}, 1, 0, 1, 0, 0x08000100, 0x08000100, "jalx: MIPS32 target, unmarked"},
      {0x00400001, 0xe8200000, {}, 0, 1, 1, 0, 0, 0, "jr ra with the default hook"},
      {0x00400001, 0xe8200000, {reg(ra, int32_t(0x80001235))}, 0, 1, 1, 0, 0x80001235, 0x80001235, "jr ra"},
      {0x00400001, 0xe8400000, {reg(s0, 0x00400101)}, 1, 1, 1, 0, 0x00400101, 0x00400101, "jalr ra,s0"},
      {0x00400001, 0xef000000, {reg(a3, 0x1234)}, 0, 1, 1, 0, 0x1234, 0x1234, "jr a3"},
      {0x00400001, 0xf000e820, {reg(ra, 0x1001)}, 0, 1, 1, 0, 0x1001, 0x1001,
       "prefixed jr ra: the second halfword counts"},
      {0x00400003, 0x6a640000, {reg(v0, 1)}, 0, 0, 0, 0, 0, 0, "li"},
      {0x00400001, 0xf3e06a08, {}, 0, 0, 0, 0, 0, 0, "prefixed li"},
      {0x00400001, 0xe8010000, {}, 0, 0, 0, 0, 0, 0, "no row fits"},
      {0x00400001, 0xf000e801, {}, 0, 0, 0, 0, 0, 0, "no row fits the halfword behind the prefix"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeTarget fake(r.target);
    const TargetAccess target = fake.access();
    EXPECT_EQ(mips16_is_jal(r.address, r.word), r.jal);
    EXPECT_EQ(mips16_is_jr(r.address, r.word), r.jr);
    EXPECT_EQ(mips16_is_branch(r.address, r.word), r.branch);
    EXPECT_EQ(mips16_is_conditional_branch(r.address, r.word), r.conditional);
    EXPECT_EQ(mips16_branch_target_address(r.address, r.word, target), r.static_target);
    // For bteqz and btnez the condition is register t8, which the instruction does not name, so
    // their rows set t8 through the hook.
    EXPECT_EQ(mips16_actual_branch_target_address(r.address, r.word, target), r.actual_target);
  }
}

// The three-bit field does not hold the register number itself: 0 and 1 stand for s0 and s1 (16
// and 17), while 2 to 7 stand for the registers of the same number.
TEST(BranchQueries, Mips16RegisterFieldSelectsItsGeneralRegister) {
  // Register n holds 100 + n, so a wrong answer shows which register was read. Register 0 is set
  // as well: if field 0 were used as a plain number the result would be 100 instead of 116.
  FakeTarget fake({reg(0, 100), reg(2, 102), reg(3, 103), reg(4, 104), reg(5, 105), reg(6, 106),
                   reg(7, 107), reg(16, 116), reg(17, 117)});
  const TargetAccess target = fake.access();
  const int32_t expected[8] = {116, 117, 102, 103, 104, 105, 106, 107};
  for (uint32_t field = 0; field < 8; ++field) EXPECT_EQ(mips16_gpr(field, target), expected[field]) << field;
  // Without a target argument the default hook answers, and it reports 0 for s0.
  EXPECT_EQ(mips16_gpr(0), 0) << "default hook";
}

}  // namespace
}  // namespace morvel
