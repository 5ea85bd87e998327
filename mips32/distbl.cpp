// SPDX-License-Identifier: MIT
#include "mips32/distbl.h"

#include <array>
#include <string_view>
#include <type_traits>

#include "formatter/opcode_index.h"

namespace morvel {

// Rows in lookup order: where rows overlap, the specific ones stand before the
// general one (the exact coprocessor-0 operations before "cop0", the
// floating-point rows before "cop1", the flush/wb forms before "cache"), and
// the catch-all ".word" stands last.
constexpr DisEntry distbl[distbl_size] = {
    // name      mask        match       format            row
    {"sll",      0xffe0003f, 0x00000000, fmt::rd_rt_sa},     // 0
    {"selsr",    0xfc0007ff, 0x00000001, fmt::rd_rs_rt},     // 1
    {"srl",      0xffe0003f, 0x00000002, fmt::rd_rt_sa},     // 2
    {"sra",      0xffe0003f, 0x00000003, fmt::rd_rt_sa},     // 3
    {"sllv",     0xfc0007ff, 0x00000004, fmt::rd_rt_rs},     // 4
    {"selsl",    0xfc0007ff, 0x00000005, fmt::rd_rs_rt},     // 5
    {"srlv",     0xfc0007ff, 0x00000006, fmt::rd_rt_rs},     // 6
    {"srav",     0xfc0007ff, 0x00000007, fmt::rd_rt_rs},     // 7
    {"jr",       0xfc1fffff, 0x00000008, fmt::jr},           // 8
    {"jalr",     0xfc1f07ff, 0x00000009, fmt::jalr},         // 9
    {"ffs",      0xfc1f07ff, 0x0000000a, fmt::rd_rs},        // 10
    {"ffc",      0xfc1f07ff, 0x0000000b, fmt::rd_rs},        // 11
    {"syscall",  0xffffffff, 0x0000000c, fmt::none},         // 12
    {"break",    0xfc00003f, 0x0000000d, fmt::code10},       // 13
    {"mfhi",     0xffff07ff, 0x00000010, fmt::rd},           // 14
    {"mthi",     0xfc1fffff, 0x00000011, fmt::rs},           // 15
    {"mflo",     0xffff07ff, 0x00000012, fmt::rd},           // 16
    {"mtlo",     0xfc1fffff, 0x00000013, fmt::rs},           // 17
    {"mult",     0xfc00ffff, 0x00000018, fmt::rs_rt},        // 18
    {"multu",    0xfc00ffff, 0x00000019, fmt::rs_rt},        // 19
    {"div",      0xfc00ffff, 0x0000001a, fmt::rs_rt},        // 20
    {"divu",     0xfc00ffff, 0x0000001b, fmt::rs_rt},        // 21
    {"madd",     0xfc00ffff, 0x0000001c, fmt::rs_rt},        // 22
    {"maddu",    0xfc00ffff, 0x0000001d, fmt::rs_rt},        // 23
    {"msub",     0xfc00ffff, 0x0000001e, fmt::rs_rt},        // 24
    {"msubu",    0xfc00ffff, 0x0000001f, fmt::rs_rt},        // 25
    {"add",      0xfc0007ff, 0x00000020, fmt::rd_rs_rt},     // 26
    {"addu",     0xfc0007ff, 0x00000021, fmt::rd_rs_rt},     // 27
    {"sub",      0xfc0007ff, 0x00000022, fmt::rd_rs_rt},     // 28
    {"subu",     0xfc0007ff, 0x00000023, fmt::rd_rs_rt},     // 29
    {"and",      0xfc0007ff, 0x00000024, fmt::rd_rs_rt},     // 30
    {"or",       0xfc0007ff, 0x00000025, fmt::rd_rs_rt},     // 31
    {"xor",      0xfc0007ff, 0x00000026, fmt::rd_rs_rt},     // 32
    {"nor",      0xfc0007ff, 0x00000027, fmt::rd_rs_rt},     // 33
    {"min",      0xfc0007ff, 0x00000028, fmt::rd_rs_rt},     // 34
    {"max",      0xfc0007ff, 0x00000029, fmt::rd_rs_rt},     // 35
    {"slt",      0xfc0007ff, 0x0000002a, fmt::rd_rs_rt},     // 36
    {"sltu",     0xfc0007ff, 0x0000002b, fmt::rd_rs_rt},     // 37
    {"tge",      0xfc00003f, 0x00000030, fmt::rs_rt},        // 38
    {"tgeu",     0xfc00003f, 0x00000031, fmt::rs_rt},        // 39
    {"tlt",      0xfc00003f, 0x00000032, fmt::rs_rt},        // 40
    {"tltu",     0xfc00003f, 0x00000033, fmt::rs_rt},        // 41
    {"teq",      0xfc00003f, 0x00000034, fmt::rs_rt},        // 42
    {"tne",      0xfc00003f, 0x00000036, fmt::rs_rt},        // 43
    {"bltz",     0xfc1f0000, 0x04000000, fmt::rs_branch},    // 44
    {"bgez",     0xfc1f0000, 0x04010000, fmt::rs_branch},    // 45
    {"bltzl",    0xfc1f0000, 0x04020000, fmt::rs_branch},    // 46
    {"bgezl",    0xfc1f0000, 0x04030000, fmt::rs_branch},    // 47
    {"tgei",     0xfc1f0000, 0x04080000, fmt::rs_simm},      // 48
    {"tgeiu",    0xfc1f0000, 0x04090000, fmt::rs_simm},      // 49
    {"tlti",     0xfc1f0000, 0x040a0000, fmt::rs_simm},      // 50
    {"tltiu",    0xfc1f0000, 0x040b0000, fmt::rs_simm},      // 51
    {"teqi",     0xfc1f0000, 0x040c0000, fmt::rs_simm},      // 52
    {"tnei",     0xfc1f0000, 0x040e0000, fmt::rs_simm},      // 53
    {"bltzal",   0xfc1f0000, 0x04100000, fmt::rs_branch},    // 54
    {"bgezal",   0xfc1f0000, 0x04110000, fmt::rs_branch},    // 55
    {"bltzall",  0xfc1f0000, 0x04120000, fmt::rs_branch},    // 56
    {"bgezall",  0xfc1f0000, 0x04130000, fmt::rs_branch},    // 57
    {"j",        0xfc000000, 0x08000000, fmt::jump},         // 58
    {"jal",      0xfc000000, 0x0c000000, fmt::jal},          // 59
    {"beq",      0xfc000000, 0x10000000, fmt::rs_rt_branch}, // 60
    {"bne",      0xfc000000, 0x14000000, fmt::rs_rt_branch}, // 61
    {"blez",     0xfc1f0000, 0x18000000, fmt::rs_branch},    // 62
    {"bgtz",     0xfc1f0000, 0x1c000000, fmt::rs_branch},    // 63
    {"addi",     0xfc000000, 0x20000000, fmt::rt_rs_simm},   // 64
    {"addiu",    0xfc000000, 0x24000000, fmt::rt_rs_simm},   // 65
    {"slti",     0xfc000000, 0x28000000, fmt::rt_rs_simm},   // 66
    {"sltiu",    0xfc000000, 0x2c000000, fmt::rt_rs_simm},   // 67
    {"andi",     0xfc000000, 0x30000000, fmt::rt_rs_uimm},   // 68
    {"ori",      0xfc000000, 0x34000000, fmt::rt_rs_uimm},   // 69
    {"xori",     0xfc000000, 0x38000000, fmt::rt_rs_uimm},   // 70
    {"lui",      0xfc000000, 0x3c000000, fmt::rt_uimm},      // 71
    {"mfc0",     0xffe007ff, 0x40000000, fmt::rt_c0},        // 72
    {"ctc0",     0xffe007ff, 0x40c00000, fmt::rt_rd},        // 73
    {"cfc0",     0xffe007ff, 0x40400000, fmt::rt_rd},        // 74
    {"mtc0",     0xffe007ff, 0x40800000, fmt::rt_c0},        // 75
    {"bc0f",     0xffff0000, 0x41000000, fmt::cbranch},      // 76
    {"bc0t",     0xffff0000, 0x41010000, fmt::cbranch},      // 77
    {"bc0fl",    0xffff0000, 0x41020000, fmt::cbranch},      // 78
    {"bc0tl",    0xffff0000, 0x41030000, fmt::cbranch},      // 79
    {"tlbp",     0xffffffff, 0x42000008, fmt::none},         // 80
    {"tlbr",     0xffffffff, 0x42000001, fmt::none},         // 81
    {"tlbwi",    0xffffffff, 0x42000002, fmt::none},         // 82
    {"tlbwr",    0xffffffff, 0x42000006, fmt::none},         // 83
    {"rfe",      0xffffffff, 0x42000010, fmt::none},         // 84
    {"eret",     0xffffffff, 0x42000018, fmt::none},         // 85
    {"deret",    0xffffffff, 0x4200001f, fmt::none},         // 86
    {"waiti",    0xffffffff, 0x42000020, fmt::none},         // 87
    {"cop0",     0xfe000000, 0x42000000, fmt::cofun},        // 88
    {"mfc1",     0xffe007ff, 0x44000000, fmt::rt_f},         // 89
    {"cfc1",     0xffe007ff, 0x44400000, fmt::rt_fcr},       // 90
    {"mtc1",     0xffe007ff, 0x44800000, fmt::rt_f},         // 91
    {"ctc1",     0xffe007ff, 0x44c00000, fmt::rt_fcr},       // 92
    {"bc1f",     0xffff0000, 0x45000000, fmt::cbranch},      // 93
    {"bc1t",     0xffff0000, 0x45010000, fmt::cbranch},      // 94
    {"bc1fl",    0xffff0000, 0x45020000, fmt::cbranch},      // 95
    {"bc1tl",    0xffff0000, 0x45030000, fmt::cbranch},      // 96
    {"add.s",    0xfee0003f, 0x46000000, fmt::fd_fs_ft},     // 97
    {"add.d",    0xfee0003f, 0x46200000, fmt::fd_fs_ft},     // 98
    {"sub.s",    0xfee0003f, 0x46000001, fmt::fd_fs_ft},     // 99
    {"sub.d",    0xfee0003f, 0x46200001, fmt::fd_fs_ft},     // 100
    {"mul.s",    0xfee0003f, 0x46000002, fmt::fd_fs_ft},     // 101
    {"mul.d",    0xfee0003f, 0x46200002, fmt::fd_fs_ft},     // 102
    {"div.s",    0xfee0003f, 0x46000003, fmt::fd_fs_ft},     // 103
    {"div.d",    0xfee0003f, 0x46200003, fmt::fd_fs_ft},     // 104
    {"abs.s",    0xfee0003f, 0x46000005, fmt::fd_fs},        // 105
    {"abs.d",    0xfee0003f, 0x46200005, fmt::fd_fs},        // 106
    {"mov.s",    0xfee0003f, 0x46000006, fmt::fd_fs},        // 107
    {"mov.d",    0xfee0003f, 0x46200006, fmt::fd_fs},        // 108
    {"neg.s",    0xfee0003f, 0x46000007, fmt::fd_fs},        // 109
    {"neg.d",    0xfee0003f, 0x46200007, fmt::fd_fs},        // 110
    {"cvt.s.w",  0xfee0003f, 0x46800020, fmt::fd_fs},        // 111
    {"cvt.s.d",  0xfee0003f, 0x46200020, fmt::fd_fs},        // 112
    {"cvt.d.s",  0xfee0003f, 0x46000021, fmt::fd_fs},        // 113
    {"cvt.d.w",  0xfee0003f, 0x46800021, fmt::fd_fs},        // 114
    {"cvt.w.d",  0xfee0003f, 0x46200024, fmt::fd_fs},        // 115
    {"cvt.w.s",  0xfee0003f, 0x46000024, fmt::fd_fs},        // 116
    {"c.f.s",    0xfee0003f, 0x46000030, fmt::fs_ft},        // 117
    {"c.f.d",    0xfee0003f, 0x46200030, fmt::fs_ft},        // 118
    {"c.un.s",   0xfee0003f, 0x46000031, fmt::fs_ft},        // 119
    {"c.un.d",   0xfee0003f, 0x46200031, fmt::fs_ft},        // 120
    {"c.eq.s",   0xfee0003f, 0x46000032, fmt::fs_ft},        // 121
    {"c.eq.d",   0xfee0003f, 0x46200032, fmt::fs_ft},        // 122
    {"c.ueq.s",  0xfee0003f, 0x46000033, fmt::fs_ft},        // 123
    {"c.ueq.d",  0xfee0003f, 0x46200033, fmt::fs_ft},        // 124
    {"c.olt.s",  0xfee0003f, 0x46000034, fmt::fs_ft},        // 125
    {"c.olt.d",  0xfee0003f, 0x46200034, fmt::fs_ft},        // 126
    {"c.ult.s",  0xfee0003f, 0x46000035, fmt::fs_ft},        // 127
    {"c.ult.d",  0xfee0003f, 0x46200035, fmt::fs_ft},        // 128
    {"c.ole.s",  0xfee0003f, 0x46000036, fmt::fs_ft},        // 129
    {"c.ole.d",  0xfee0003f, 0x46200036, fmt::fs_ft},        // 130
    {"c.ule.s",  0xfee0003f, 0x46000037, fmt::fs_ft},        // 131
    {"c.ule.d",  0xfee0003f, 0x46200037, fmt::fs_ft},        // 132
    {"c.sf.s",   0xfee0003f, 0x46000038, fmt::fs_ft},        // 133
    {"c.sf.d",   0xfee0003f, 0x46200038, fmt::fs_ft},        // 134
    {"c.ngle.d", 0xfee0003f, 0x46200039, fmt::fs_ft},        // 135
    {"c.ngle.s", 0xfee0003f, 0x46000039, fmt::fs_ft},        // 136
    {"c.seq.s",  0xfee0003f, 0x4600003a, fmt::fs_ft},        // 137
    {"c.lt.s",   0xfee0003f, 0x4600003c, fmt::fs_ft},        // 138
    {"c.ngl.s",  0xfee0003f, 0x4600003b, fmt::fs_ft},        // 139
    {"c.nge.s",  0xfee0003f, 0x4600003d, fmt::fs_ft},        // 140
    {"c.le.s",   0xfee0003f, 0x4600003e, fmt::fs_ft},        // 141
    {"c.ngt.s",  0xfee0003f, 0x4600003f, fmt::fs_ft},        // 142
    {"c.seq.d",  0xfee0003f, 0x4620003a, fmt::fs_ft},        // 143
    {"c.ngl.d",  0xfee0003f, 0x4620003b, fmt::fs_ft},        // 144
    {"c.lt.d",   0xfee0003f, 0x4620003c, fmt::fs_ft},        // 145
    {"c.nge.d",  0xfee0003f, 0x4620003d, fmt::fs_ft},        // 146
    {"c.le.d",   0xfee0003f, 0x4620003e, fmt::fs_ft},        // 147
    {"c.ngt.d",  0xfee0003f, 0x4620003f, fmt::fs_ft},        // 148
    {"cop1",     0xfe000000, 0x46000000, fmt::cofun},        // 149
    {"mfc2",     0xffe007ff, 0x48000000, fmt::rt_n},         // 150
    {"cfc2",     0xffe007ff, 0x48400000, fmt::rt_n},         // 151
    {"mtc2",     0xffe007ff, 0x48800000, fmt::rt_n},         // 152
    {"ctc2",     0xffe007ff, 0x48c00000, fmt::rt_n},         // 153
    {"bc2f",     0xffff0000, 0x49000000, fmt::cbranch},      // 154
    {"bc2t",     0xffff0000, 0x49010000, fmt::cbranch},      // 155
    {"bc2fl",    0xffff0000, 0x49020000, fmt::cbranch},      // 156
    {"bc2tl",    0xffff0000, 0x49030000, fmt::cbranch},      // 157
    {"cop2",     0xfe000000, 0x4a000000, fmt::cofun},        // 158
    {"mfc3",     0xffe007ff, 0x4c000000, fmt::rt_n},         // 159
    {"mtc3",     0xffe007ff, 0x4c800000, fmt::rt_n},         // 160
    {"ctc3",     0xffe007ff, 0x4cc00000, fmt::rt_n},         // 161
    {"cfc3",     0xffe007ff, 0x4c400000, fmt::rt_n},         // 162
    {"bc3f",     0xffff0000, 0x4d000000, fmt::cbranch},      // 163
    {"bc3t",     0xffff0000, 0x4d010000, fmt::cbranch},      // 164
    {"bc3fl",    0xffff0000, 0x4d020000, fmt::cbranch},      // 165
    {"bc3tl",    0xffff0000, 0x4d030000, fmt::cbranch},      // 166
    {"cop3",     0xfe000000, 0x4e000000, fmt::cofun},        // 167
    {"beql",     0xfc000000, 0x50000000, fmt::rs_rt_branch}, // 168
    {"bnel",     0xfc000000, 0x54000000, fmt::rs_rt_branch}, // 169
    {"blezl",    0xfc1f0000, 0x58000000, fmt::rs_branch},    // 170
    {"bgtzl",    0xfc1f0000, 0x5c000000, fmt::rs_branch},    // 171
    {"sdbbp",    0xfc00003f, 0x7000003f, fmt::code20},       // 172
    {"jalx",     0xfc000000, 0x74000000, fmt::jumpx},        // 173
    {"mtd",      0xfc1f07ff, 0x78000000, fmt::rs_n},         // 174
    {"mfd",      0xffe007ff, 0x7c000000, fmt::rt_n},         // 175
    {"lb",       0xfc000000, 0x80000000, fmt::rt_mem},       // 176
    {"lh",       0xfc000000, 0x84000000, fmt::rt_mem},       // 177
    {"lwl",      0xfc000000, 0x88000000, fmt::rt_mem},       // 178
    {"lw",       0xfc000000, 0x8c000000, fmt::rt_mem},       // 179
    {"lbu",      0xfc000000, 0x90000000, fmt::rt_mem},       // 180
    {"lhu",      0xfc000000, 0x94000000, fmt::rt_mem},       // 181
    {"lwr",      0xfc000000, 0x98000000, fmt::rt_mem},       // 182
    {"sb",       0xfc000000, 0xa0000000, fmt::rt_mem},       // 183
    {"sh",       0xfc000000, 0xa4000000, fmt::rt_mem},       // 184
    {"sw",       0xfc000000, 0xac000000, fmt::rt_mem},       // 185
    {"swl",      0xfc000000, 0xa8000000, fmt::rt_mem},       // 186
    {"swr",      0xfc000000, 0xb8000000, fmt::rt_mem},       // 187
    {"flushi",   0xfc1f0000, 0xbc010000, fmt::none},         // 188
    {"flushd",   0xfc1f0000, 0xbc020000, fmt::none},         // 189
    {"flushid",  0xfc1f0000, 0xbc030000, fmt::none},         // 190
    {"wb",       0xfc1f0000, 0xbc040000, fmt::mem},          // 191
    {"cache",    0xfc000000, 0xbc000000, fmt::cacheop_mem},  // 192
    {"lwc0",     0xfc000000, 0xc0000000, fmt::c0_mem},       // 193
    {"lwc1",     0xfc000000, 0xc4000000, fmt::f_mem},        // 194
    {"lwc2",     0xfc000000, 0xc8000000, fmt::n_mem},        // 195
    {"lwc3",     0xfc000000, 0xcc000000, fmt::n_mem},        // 196
    {"swc0",     0xfc000000, 0xe0000000, fmt::c0_mem},       // 197
    {"swc1",     0xfc000000, 0xe4000000, fmt::f_mem},        // 198
    {"swc2",     0xfc000000, 0xe8000000, fmt::n_mem},        // 199
    {"swc3",     0xfc000000, 0xec000000, fmt::n_mem},        // 200
    {".word",    0x00000000, 0x00000000, fmt::dataword},     // 201
};

namespace {

// Every row's match lies inside its mask; the last row fits every word.
constexpr bool rows_are_consistent() {
  // A match bit outside the mask would make the row unreachable, because the lookup compares word
  // & mask with match. A row with mask 0xfc000000 and match 0x20000001, for example, could fit no
  // word at all.
  for (const DisEntry& e : distbl)
    if ((e.match & ~e.mask) != 0) return false;
  // With a mask of 0, and so by the loop above a match of 0, the last row fits whatever word is
  // looked up. That is what lets a scan end without a separate "not found" result.
  return distbl[distbl_size - 1].mask == 0;
}
// Checked while compiling, so an edit to the table that breaks either rule stops the build instead
// of giving wrong listings.
static_assert(rows_are_consistent());

// The lookup index (formatter/opcode_index.h), keyed by a word's opcode
// (bits 26-31) and function field (bits 0-5), 12 bits. The catch-all ends
// the rows of every key.
struct Keys {
  // The row numbers in the index and in both lookup levels are positions in this array. Moving a
  // row therefore changes which one wins an overlap as well as its number, but the tables are
  // rebuilt from it at compile time.
  static constexpr const DisEntry* rows = distbl;
  static constexpr std::size_t row_count = distbl_size;
  // The bits of a word that its key already fixes. second_table uses this mask to tell which of a
  // row's tests are settled by the bucket alone, so it must cover the same bits as distbl_key.
  static constexpr uint32_t key_bits = 0xfc00003f;
  // Two to the power of 12, one for each combination of the 6 opcode bits and the 6 function bits.
  static constexpr std::size_t key_count = 4096;
  // The opcode lands in key bits 6-11 and the function field in bits 0-5: a word with opcode 1 and
  // function 3 has key 0x043. second_table undoes this packing, so the two must change together.
  static constexpr uint32_t key(uint32_t word) { return distbl_key(word); }
  // Number 201, the ".word" row. Row numbers are stored as uint8_t throughout, and the same type
  // also carries opcodes::scan_row, so a longer table must keep its numbers within 8 bits and
  // distinct from that marker.
  static constexpr uint8_t none = distbl_size - 1;
};
// A bucket is the set of words that share one key; the arrays below that are indexed by key have
// this size.
constexpr std::size_t bucket_count = Keys::key_count;
// The candidate rows of bucket b are index.rows[start[b]] up to, but not including,
// index.rows[start[b + 1]]. second_table takes the first that agrees, so they have to stand in
// distbl order.
constexpr opcodes::Index<Keys> index = opcodes::build_index<Keys>();

// The second level, for the buckets whose first row depends on bits outside
// the key: a table of 32 rows by one 5-bit field of the word (bits 6, 11, 16
// or 21 up), the field that leaves the fewest entries to the scan; an entry
// is the row every word of the bucket with that field value fits first, or
// opcodes::scan_row where that still depends on other bits. Equal tables are
// stored once: there are a few dozen.
constexpr std::array<uint32_t, 4> field_shifts = {6, 11, 16, 21};
// One entry for each value of a 5-bit field; the 0x1f masks here and in distbl_scan depend on the
// same width.
constexpr std::size_t field_values = 32;
// An upper limit that includes the reserved table 0. Raising it costs 32 bytes a table, and the
// numbers in SecondLevel::ref have ample room for more.
constexpr std::size_t max_second_tables = 128;

using SecondTable = std::array<uint8_t, field_values>;

// Bucket b's table by the field at `shift`: the first row of the bucket
// that agrees with the field value, when it tests no bits outside the key
// and that field. For a table keyed as distbl (K), of byte-sized row
// numbers, with its index `ix`.
template <class K>
constexpr SecondTable second_table(const opcodes::Index<K>& ix, std::size_t b, uint32_t shift) {
  static_assert(std::is_same_v<opcodes::RowNumber<K>, uint8_t>);
  SecondTable t{};
  const uint32_t field = uint32_t{0x1f} << shift;
  const uint32_t word_of_key = (static_cast<uint32_t>(b & 0xfc0) << 20) | (b & 0x3f);
  for (uint32_t v = 0; v < field_values; ++v) {
    const uint32_t word = word_of_key | v << shift;
    t[v] = opcodes::scan_row;
    for (std::size_t j = ix.start[b]; j < ix.start[b + 1]; ++j) {
      const DisEntry& e = K::rows[ix.rows[j]];
      const uint32_t known = e.mask & (K::key_bits | field);
      if ((word & known) != (e.match & known)) continue;
      if ((e.mask & ~(K::key_bits | field)) == 0) t[v] = ix.rows[j];
      break;
    }
  }
  return t;
}

// Counts the field values that a table leaves undecided, from 0 for one that settles its whole
// bucket to 32 for one that settles nothing. build_second_level uses it to compare the candidate
// fields.
constexpr std::size_t scans_left(const SecondTable& t) {
  std::size_t n = 0;
  // The comparison is made first, and its result adds 0 or 1.
  for (uint8_t r : t) n += r == opcodes::scan_row;
  return n;
}

// The finished second level: distbl_scan goes from a word's key to a ref, and from there to a
// table and the field that indexes it. Many buckets can share a table, since ref holds only its
// number.
struct SecondLevel {
  // By bucket: the table's index times 4 plus the index of its field in
  // field_shifts. The buckets the direct table resolves name table 0, which
  // leaves every word to the scan, so that distbl_scan answers right for
  // any word.
  std::array<uint16_t, bucket_count> ref{};
  // Entries from count on remain zero. Zero is a valid row number (sll), not a marker for
  // "unused", so no ref may point at them.
  std::array<SecondTable, max_second_tables> tables{};
  // Starts at 1 because table 0 is reserved for the buckets that need no table of their own.
  std::size_t count = 1;
};

template <class K>
constexpr SecondLevel build_second_level(const opcodes::Index<K>& ix, const std::array<uint8_t, bucket_count>& direct) {
  SecondLevel s;
  s.tables[0].fill(opcodes::scan_row);
  for (std::size_t b = 0; b < bucket_count; ++b) {
    if (direct[b] != opcodes::scan_row) continue;
    // Only the fields that some row of the bucket tests are worth a try.
    uint32_t tested = 0;
    for (std::size_t j = ix.start[b]; j < ix.start[b + 1]; ++j) tested |= K::rows[ix.rows[j]].mask;
    std::size_t best = 0;
    SecondTable table{};
    std::size_t left = field_values + 1;
    for (std::size_t f = 0; f < field_shifts.size(); ++f) {
      if ((tested >> field_shifts[f] & 0x1f) == 0) continue;
      const SecondTable t = second_table(ix, b, field_shifts[f]);
      const std::size_t n = scans_left(t);
      if (n < left) {
        table = t;
        best = f;
        left = n;
      }
    }
    std::size_t i = 0;
    while (i < s.count && s.tables[i] != table) ++i;
    if (i == s.count) {
      if (s.count == max_second_tables) throw "too many second-level tables";  // not a constant: fails to compile
      s.tables[s.count++] = table;
    }
    s.ref[b] = static_cast<uint16_t>(i * 4 + best);
  }
  return s;
}

}  // namespace

// The first level: for each bucket its row number, or opcodes::scan_row where the key alone can't
// decide. Words with the opcode of lw fall into buckets 0x8c0 to 0x8ff, and lw is the one row
// there before the catch-all, so the key is enough for them.
constexpr std::array<uint8_t, bucket_count> distbl_direct = opcodes::build_direct(index);

namespace {
constexpr SecondLevel second_level = build_second_level(index, distbl_direct);
}  // namespace

// One name per row, in row order, so a row number indexes this array as it does distbl. The width
// is fixed at 8 characters, which "c.ngle.d" fills completely, so a name can't be relied on to end
// in a null; disasm copies exactly 8 bytes.
constexpr std::array<std::array<char, 8>, distbl_size> distbl_padded_names =
    opcodes::padded_mnemonics<distbl_size>(distbl);

// Returns the row number for a word, first through the second level and then, if need be, by
// scanning the bucket. For 0x04110003 the key is 0x043, whose table goes by the field at bit 16;
// the value there is 0x11, and the entry is row 55, bgezal.
std::size_t distbl_scan(uint32_t word) {
  const uint32_t ref = second_level.ref[distbl_key(word)];
  // The upper part of ref picks the table, its low two bits pick the shift, and the 5-bit mask
  // keeps the subscript within the table's 32 entries.
  const uint8_t row = second_level.tables[ref >> 2][(word >> field_shifts[ref & 3]) & 0x1f];
  if (row != opcodes::scan_row) return row;
  // Reached when bits outside the key and the field still matter. 0x00001010 has 0 in the field at
  // bit 6, which leaves mfhi possible but unproven; its full mask 0xffff07ff then gives
  // 0x00000010, a match for row 14. With bit 6 set, the table would have answered 201 without a
  // scan.
  return opcodes::scan(index, word);
}


// The MIPS32 Release 2 table (distbl_r2): the rows of Release 2 that the
// classic table lacks or gives another meaning, first, then every row of
// distbl that keeps its meaning in Release 2, in distbl's order. So an
// instruction of both sets has the same row, and the same text, in both;
// distbl and its lookup are not touched.

namespace {

// Rows in lookup order. Where rows overlap, the specific ones stand first:
// pause before sll (in distbl; ssnop and ehb are sll with objdump's
// no-aliases, and keep its classic text), the floating-point rows before the
// cop1 catch-all.
constexpr DisEntry own_rows[] = {
    // name       mask        match       format
    // SPECIAL: conditional moves, sync, hazard barrier returns, pause, rotations
    {"movf",      0xfc0307ff, 0x00000001, fmt::rd_rs_cc},
    {"movt",      0xfc0307ff, 0x00010001, fmt::rd_rs_cc},
    {"movz",      0xfc0007ff, 0x0000000a, fmt::rd_rs_rt},
    {"movn",      0xfc0007ff, 0x0000000b, fmt::rd_rs_rt},
    {"sync",      0xfffff83f, 0x0000000f, fmt::stype},
    {"jr.hb",     0xfc1fffff, 0x00000408, fmt::jr},
    {"jalr.hb",   0xfc1f07ff, 0x00000409, fmt::jalr},
    {"pause",     0xffffffff, 0x00000140, fmt::none},
    {"ror",       0xffe0003f, 0x00200002, fmt::rd_rt_sa},
    {"rorv",      0xfc0007ff, 0x00000046, fmt::rd_rt_rs},
    // REGIMM
    {"synci",     0xfc1f0000, 0x041f0000, fmt::mem},
    // COP0: moves with a select field, shadow registers, interrupts, wait
    {"mfc0",      0xffe007f8, 0x40000000, fmt::rt_c0_sel},
    {"mtc0",      0xffe007f8, 0x40800000, fmt::rt_c0_sel},
    {"rdpgpr",    0xffe007ff, 0x41400000, fmt::rd_rt},
    {"wrpgpr",    0xffe007ff, 0x41c00000, fmt::rd_rt},
    {"di",        0xffe0ffff, 0x41606000, fmt::rt_opt},
    {"ei",        0xffe0ffff, 0x41606020, fmt::rt_opt},
    {"wait",      0xfe00003f, 0x42000020, fmt::code19},
    // COP1: high halves, branches on a condition code
    {"mfhc1",     0xffe007ff, 0x44600000, fmt::rt_f},
    {"mthc1",     0xffe007ff, 0x44e00000, fmt::rt_f},
    {"bc1f",      0xffe30000, 0x45000000, fmt::cbranch_cc},
    {"bc1t",      0xffe30000, 0x45010000, fmt::cbranch_cc},
    {"bc1fl",     0xffe30000, 0x45020000, fmt::cbranch_cc},
    {"bc1tl",     0xffe30000, 0x45030000, fmt::cbranch_cc},
    // COP1 arithmetic of formats S (0x46000000) and D (0x46200000)
    {"sqrt.s",    0xffff003f, 0x46000004, fmt::fd_fs},
    {"sqrt.d",    0xffff003f, 0x46200004, fmt::fd_fs},
    {"round.l.s", 0xffff003f, 0x46000008, fmt::fd_fs},
    {"round.l.d", 0xffff003f, 0x46200008, fmt::fd_fs},
    {"trunc.l.s", 0xffff003f, 0x46000009, fmt::fd_fs},
    {"trunc.l.d", 0xffff003f, 0x46200009, fmt::fd_fs},
    {"ceil.l.s",  0xffff003f, 0x4600000a, fmt::fd_fs},
    {"ceil.l.d",  0xffff003f, 0x4620000a, fmt::fd_fs},
    {"floor.l.s", 0xffff003f, 0x4600000b, fmt::fd_fs},
    {"floor.l.d", 0xffff003f, 0x4620000b, fmt::fd_fs},
    {"round.w.s", 0xffff003f, 0x4600000c, fmt::fd_fs},
    {"round.w.d", 0xffff003f, 0x4620000c, fmt::fd_fs},
    {"trunc.w.s", 0xffff003f, 0x4600000d, fmt::fd_fs},
    {"trunc.w.d", 0xffff003f, 0x4620000d, fmt::fd_fs},
    {"ceil.w.s",  0xffff003f, 0x4600000e, fmt::fd_fs},
    {"ceil.w.d",  0xffff003f, 0x4620000e, fmt::fd_fs},
    {"floor.w.s", 0xffff003f, 0x4600000f, fmt::fd_fs},
    {"floor.w.d", 0xffff003f, 0x4620000f, fmt::fd_fs},
    {"movf.s",    0xffe3003f, 0x46000011, fmt::fd_fs_cc},
    {"movt.s",    0xffe3003f, 0x46010011, fmt::fd_fs_cc},
    {"movf.d",    0xffe3003f, 0x46200011, fmt::fd_fs_cc},
    {"movt.d",    0xffe3003f, 0x46210011, fmt::fd_fs_cc},
    {"movz.s",    0xffe0003f, 0x46000012, fmt::fd_fs_rt},
    {"movz.d",    0xffe0003f, 0x46200012, fmt::fd_fs_rt},
    {"movn.s",    0xffe0003f, 0x46000013, fmt::fd_fs_rt},
    {"movn.d",    0xffe0003f, 0x46200013, fmt::fd_fs_rt},
    {"recip.s",   0xffff003f, 0x46000015, fmt::fd_fs},
    {"recip.d",   0xffff003f, 0x46200015, fmt::fd_fs},
    {"rsqrt.s",   0xffff003f, 0x46000016, fmt::fd_fs},
    {"rsqrt.d",   0xffff003f, 0x46200016, fmt::fd_fs},
    {"cvt.l.s",   0xffff003f, 0x46000025, fmt::fd_fs},
    {"cvt.l.d",   0xffff003f, 0x46200025, fmt::fd_fs},
    // COP1 conversions from format L (0x46a00000)
    {"cvt.s.l",   0xffff003f, 0x46a00020, fmt::fd_fs},
    {"cvt.d.l",   0xffff003f, 0x46a00021, fmt::fd_fs},
    // COP1X: indexed loads and stores, multiply-add
    {"lwxc1",     0xfc00f83f, 0x4c000000, fmt::fd_index},
    {"ldxc1",     0xfc00f83f, 0x4c000001, fmt::fd_index},
    {"luxc1",     0xfc00f83f, 0x4c000005, fmt::fd_index},
    {"swxc1",     0xfc0007ff, 0x4c000008, fmt::fs_index},
    {"sdxc1",     0xfc0007ff, 0x4c000009, fmt::fs_index},
    {"suxc1",     0xfc0007ff, 0x4c00000d, fmt::fs_index},
    {"prefx",     0xfc0007ff, 0x4c00000f, fmt::hint_index},
    {"madd.s",    0xfc00003f, 0x4c000020, fmt::fd_fr_fs_ft},
    {"madd.d",    0xfc00003f, 0x4c000021, fmt::fd_fr_fs_ft},
    {"msub.s",    0xfc00003f, 0x4c000028, fmt::fd_fr_fs_ft},
    {"msub.d",    0xfc00003f, 0x4c000029, fmt::fd_fr_fs_ft},
    {"nmadd.s",   0xfc00003f, 0x4c000030, fmt::fd_fr_fs_ft},
    {"nmadd.d",   0xfc00003f, 0x4c000031, fmt::fd_fr_fs_ft},
    {"nmsub.s",   0xfc00003f, 0x4c000038, fmt::fd_fr_fs_ft},
    {"nmsub.d",   0xfc00003f, 0x4c000039, fmt::fd_fr_fs_ft},
    // SPECIAL2: multiply-accumulate, mul, count leading bits
    {"madd",      0xfc00ffff, 0x70000000, fmt::rs_rt},
    {"maddu",     0xfc00ffff, 0x70000001, fmt::rs_rt},
    {"mul",       0xfc0007ff, 0x70000002, fmt::rd_rs_rt},
    {"msub",      0xfc00ffff, 0x70000004, fmt::rs_rt},
    {"msubu",     0xfc00ffff, 0x70000005, fmt::rs_rt},
    {"clz",       0xfc0007ff, 0x70000020, fmt::rd_rs},
    {"clo",       0xfc0007ff, 0x70000021, fmt::rd_rs},
    // SPECIAL3: bit fields, byte swaps, sign extension, hardware registers
    {"ext",       0xfc00003f, 0x7c000000, fmt::ext},
    {"ins",       0xfc00003f, 0x7c000004, fmt::ins},
    {"wsbh",      0xffe007ff, 0x7c0000a0, fmt::rd_rt},
    {"seb",       0xffe007ff, 0x7c000420, fmt::rd_rt},
    {"seh",       0xffe007ff, 0x7c000620, fmt::rd_rt},
    {"rdhwr",     0xffe007ff, 0x7c00003b, fmt::rt_n},
    // Loads and stores of MIPS II and MIPS32
    {"ll",        0xfc000000, 0xc0000000, fmt::rt_mem},
    {"pref",      0xfc000000, 0xcc000000, fmt::cacheop_mem},
    {"ldc1",      0xfc000000, 0xd4000000, fmt::f_mem},
    {"ldc2",      0xfc000000, 0xd8000000, fmt::n_mem},
    {"sc",        0xfc000000, 0xe0000000, fmt::rt_mem},
    {"sdc1",      0xfc000000, 0xf4000000, fmt::f_mem},
    {"sdc2",      0xfc000000, 0xf8000000, fmt::n_mem},
};
constexpr std::size_t own_count = sizeof own_rows / sizeof own_rows[0];

// The rows of distbl that Release 2 has not: encodings it gives to another
// instruction (selsr, ffs, ffc, the coprocessor-0 and -3 loads and stores,
// waiti, mfd, the COP3 rows where COP1X lies), the operations it leaves
// reserved (selsl, min, max, the SPECIAL multiply-accumulate forms, the
// coprocessor-0 control moves and branches, rfe, mtd), the vendor names of
// cache operations, and rows its own rows replace with the same text where
// their new field is 0 (the bc1 branches, mfc0 and mtc0).
constexpr std::string_view classic_only[] = {
    "selsr", "selsl", "ffs",   "ffc",   "madd",  "maddu",  "msub",    "msubu", "min",  "max",
    "cfc0",  "ctc0",  "bc0f",  "bc0t",  "bc0fl", "bc0tl",  "rfe",     "waiti", "mfc3", "mtc3",
    "ctc3",  "cfc3",  "bc3f",  "bc3t",  "bc3fl", "bc3tl",  "cop3",    "mtd",   "mfd",  "flushi",
    "flushd", "flushid", "wb", "lwc0",  "swc0",  "lwc3",   "swc3",    "bc1f",  "bc1t", "bc1fl",
    "bc1tl", "mfc0",  "mtc0",
};

constexpr bool shared(const DisEntry& e) {
  for (std::string_view n : classic_only)
    if (n == e.name) return false;
  return true;
}

constexpr std::size_t shared_count() {
  std::size_t n = 0;
  for (const DisEntry& e : distbl) n += shared(e);
  return n;
}
static_assert(own_count + shared_count() == distbl_r2_size, "distbl_r2_size counts the rows");

// A classic floating-point compare names its condition code in Release 2
// when the code is not 0; with code 0 its text is the classic one.
constexpr std::array<DisEntry, distbl_r2_size> build_table() {
  std::array<DisEntry, distbl_r2_size> t{};
  std::size_t i = 0;
  for (const DisEntry& e : own_rows) t[i++] = e;
  for (const DisEntry& e : distbl) {
    if (!shared(e)) continue;
    t[i] = e;
    if (e.format == fmt::fs_ft) t[i].format = fmt::fs_ft_cc;
    ++i;
  }
  return t;
}

}  // namespace

constexpr std::array<DisEntry, distbl_r2_size> distbl_r2 = build_table();

namespace {

constexpr bool r2_rows_are_consistent() {
  for (const DisEntry& e : distbl_r2)
    if ((e.match & ~e.mask) != 0) return false;
  return distbl_r2[distbl_r2_size - 1].mask == 0;
}
static_assert(r2_rows_are_consistent());

// The index of distbl_r2 (formatter/opcode_index.h), keyed as distbl's.
struct R2Keys {
  static constexpr const DisEntry* rows = distbl_r2.data();
  static constexpr std::size_t row_count = distbl_r2_size;
  static constexpr uint32_t key_bits = 0xfc00003f;
  static constexpr std::size_t key_count = 4096;
  static constexpr uint32_t key(uint32_t word) { return distbl_key(word); }
  static constexpr opcodes::RowNumber<R2Keys> none = distbl_r2_size - 1;
};
static_assert(std::is_same_v<opcodes::RowNumber<R2Keys>, R2Row>);
static_assert(opcodes::scan_marker<R2Keys> == distbl_r2_scan_row);
constexpr opcodes::Index<R2Keys> r2_index = opcodes::build_index<R2Keys>();

constexpr std::array<PaddedName, distbl_r2_size> build_padded() {
  std::array<PaddedName, distbl_r2_size> p{};
  for (std::size_t r = 0; r < distbl_r2_size; ++r) {
    std::string_view n = distbl_r2[r].name;
    if (n.size() > 15 || (r >= own_count && n.size() > 8)) throw "mnemonic too long";  // fails to compile
    for (std::size_t i = 0; i < 16; ++i) p[r].text[i] = i < n.size() ? n[i] : ' ';
    p[r].advance = static_cast<uint8_t>(n.size() < 8 || r >= own_count ? 8 : n.size() + 1);
  }
  return p;
}

}  // namespace

constexpr std::array<R2Row, 4096> distbl_r2_direct = opcodes::build_direct(r2_index);
constexpr std::array<PaddedName, distbl_r2_size> distbl_r2_padded_names = build_padded();

namespace {
// The Release 2 table's second level, built as distbl's.
constexpr SecondLevel r2_second_level = build_second_level(r2_index, distbl_r2_direct);
}  // namespace

std::size_t distbl_r2_scan(uint32_t word) {
  const uint32_t ref = r2_second_level.ref[distbl_key(word)];
  const uint8_t row = r2_second_level.tables[ref >> 2][(word >> field_shifts[ref & 3]) & 0x1f];
  if (row != opcodes::scan_row) return row;
  return opcodes::scan(r2_index, word);
}

}  // namespace morvel
