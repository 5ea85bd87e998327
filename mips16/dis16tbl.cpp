// SPDX-License-Identifier: MIT
// The MIPS16 opcode table, its register maps and the first-fit lookup.
//
// The lookup does not walk the table: a compile-time index
// (formatter/opcode_index.h) lists the few rows that can fit each key, and
// most keys are named by a table of one byte per key (dis16_direct).
#include "mips16/dis16tbl.h"

#include <array>

#include "mips16/fields.h"

namespace morvel {

using namespace fmt16;

// name, mask, match, format
constexpr DisEntry dis16tbl[dis16tbl_size] = {
    {"jal", 0xfc00, 0x1800, jal},
    {"jalx", 0xfc00, 0x1c00, jalx},
    {"nop", 0xffff, 0x6500, none},
    {"addiu", 0xf800, 0x0000, rx_sp_imm},
    {"addiu", 0xf800, 0x0800, rx_pc_imm},
    {"addiu", 0xf800, 0x4800, rx_simm},
    {"addiu", 0xf810, 0x4000, ry_rx_imm},
    {"addiu", 0xff00, 0x6300, sp_imm},
    {"addu", 0xf803, 0xe001, rz_rx_ry},
    {"and", 0xf81f, 0xe80c, rx_ry},
    {"b", 0xf800, 0x1000, branch},
    {"beqz", 0xf800, 0x2000, rx_branch},
    {"bnez", 0xf800, 0x2800, rx_branch},
    {"break", 0xf81f, 0xe805, code},
    {"bteqz", 0xff00, 0x6000, t_branch},
    {"btnez", 0xff00, 0x6100, t_branch},
    {"cmp", 0xf800, 0x7000, rx_simm},
    {"cmp", 0xf81f, 0xe80a, rx_ry},
    {"div", 0xf81f, 0xe81a, rx_ry},
    {"divu", 0xf81f, 0xe81b, rx_ry},
    {"jalr", 0xf8ff, 0xe840, fmt16::jalr},
    {"jr", 0xf8ff, 0xe800, jr_rx},
    {"jr", 0xffff, 0xe820, jr_ra},
    {"lb", 0xf800, 0x8000, byte_mem},
    {"lh", 0xf800, 0x8800, half_mem},
    {"lbu", 0xf800, 0xa000, byte_mem},
    {"lhu", 0xf800, 0xa800, half_mem},
    {"li", 0xf800, 0x6800, rx_uimm},
    {"lw", 0xf800, 0x9000, rx_sp_mem},
    {"lw", 0xf800, 0x9800, word_mem},
    {"lw", 0xf800, 0xb000, rx_pc_mem},
    {"mfhi", 0xf8ff, 0xe810, rx_only},
    {"mflo", 0xf8ff, 0xe812, rx_only},
    {"mult", 0xf81f, 0xe818, rx_ry},
    {"multu", 0xf81f, 0xe819, rx_ry},
    {"move", 0xff00, 0x6500, r32_rz},
    {"move", 0xff00, 0x6700, ry_r32},
    {"neg", 0xf81f, 0xe80b, rx_ry},
    {"not", 0xf81f, 0xe80f, rx_ry},
    {"or", 0xf81f, 0xe80d, rx_ry},
    {"sb", 0xf800, 0xc000, byte_mem},
    {"sh", 0xf800, 0xc800, half_mem},
    {"sll", 0xf803, 0x3000, shift},
    {"sllv", 0xf81f, 0xe804, ry_rx},
    {"slt", 0xf81f, 0xe802, rx_ry},
    {"slti", 0xf800, 0x5000, rx_simm},
    {"sltiu", 0xf800, 0x5800, rx_simm},
    {"sltu", 0xf81f, 0xe803, rx_ry},
    {"sra", 0xf803, 0x3003, shift},
    {"srav", 0xf81f, 0xe807, ry_rx},
    {"srl", 0xf803, 0x3002, shift},
    {"srlv", 0xf81f, 0xe806, ry_rx},
    {"subu", 0xf803, 0xe003, rz_rx_ry},
    {"sw", 0xff00, 0x6200, sw_ra},
    {"sw", 0xf800, 0xd000, rx_sp_mem},
    {"sw", 0xf800, 0xd800, word_mem},
    {"xor", 0xf81f, 0xe80e, rx_ry},
    {nullptr, 0, 0, 0},
};

// Names of the 3-bit register fields, by field value.
constexpr const char* const gp16regs[8] = {"s0", "s1", "v0", "v1", "a0", "a1", "a2", "a3"};

// General-register numbers of the 3-bit register fields, by field value.
constexpr signed char gp16regNum[8] = {16, 17, 2, 3, 4, 5, 6, 7};

// Names of the general registers, by number; register 1 is "AT".
constexpr const char* const gp32regs[32] = {
    "zero", "AT", "v0", "v1", "a0", "a1", "a2", "a3",  //
    "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",  //
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",  //
    "t8",   "t9", "k0", "k1", "gp", "sp", "s8", "ra",
};

constexpr std::array<RegText, 8> gp16reg_text = pad_names(gp16regs);
constexpr std::array<RegText, 32> gp32reg_text = pad_names(gp32regs);

namespace {

constexpr std::size_t row_count = dis16tbl_size - 1;

consteval bool table_is_well_formed() {
  for (std::size_t i = 0; i < row_count; ++i) {
    const DisEntry& r = dis16tbl[i];
    if (r.name == nullptr || (r.mask & ~0xffffu) != 0 || (r.match & ~r.mask) != 0) return false;
  }
  const DisEntry& end = dis16tbl[row_count];
  return end.name == nullptr && end.mask == 0 && end.match == 0 && end.format == 0;
}
static_assert(table_is_well_formed(), "every row has a name and a 16-bit mask covering its match");

// The lookup index (formatter/opcode_index.h), keyed by the major opcode
// (bits 15-11) and the low five bits, 10 bits; the terminator's index where
// no row can fit.
struct Keys {
  static constexpr const DisEntry* rows = dis16tbl;
  static constexpr std::size_t row_count = dis16tbl_size - 1;
  static constexpr uint32_t key_bits = 0xf81f;
  static constexpr std::size_t key_count = 1024;
  static constexpr uint32_t key(uint32_t insn) { return dis16_key(insn); }
  static constexpr uint8_t none = dis16tbl_size - 1;
};
constexpr opcodes::Index<Keys> lookup_index = opcodes::build_index<Keys>();

}  // namespace

constexpr std::array<uint8_t, Keys::key_count> dis16_direct = opcodes::build_direct(lookup_index);
constexpr std::array<std::array<char, 8>, dis16tbl_size - 1> dis16_padded_names =
    opcodes::padded_mnemonics<dis16tbl_size - 1>(dis16tbl);


std::size_t dis16_scan(uint32_t insn) { return opcodes::scan(lookup_index, insn); }

int32_t mips16_imm(uint32_t insn, uint32_t word, ImmMode mode, int32_t scale) {
  return mips16::imm(insn, word, mode, scale);
}

uint32_t mips16::branch_target(uint32_t address, uint32_t word, uint32_t format) {
  const ImmMode mode = format == fmt16::branch ? branch_offset : cond_branch_offset;
  const int32_t offset = mips16::imm(mips16_insn(word), word, mode, 1);
  return address + branch_length(word) + static_cast<uint32_t>(offset) * 2;
}

}  // namespace morvel
