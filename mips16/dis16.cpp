// The MIPS16 instruction formatter: one instruction (one halfword, or two for
// jal, jalx and EXTEND-prefixed forms) appended to a listing line.
#include <cstdint>
#include <string>

#include "mips16/dis16tbl.h"
#include "morvel/disasm.h"
#include "text/format.h"

namespace morvel {

namespace {

// Field extraction and the EXTEND-prefixed immediates.
constexpr uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

constexpr int32_t sign_extend(uint32_t v, int width) {
  uint32_t sign = 1u << (width - 1);
  return static_cast<int32_t>((v ^ sign) - sign);
}

// E bits 4-0 -> 15-11, E bits 10-5 -> 10-5, I bits 4-0 -> 4-0.
constexpr uint32_t prefix_imm(uint32_t e, uint32_t insn) {
  return bits(e, 4, 0) << 11 | bits(e, 10, 5) << 5 | bits(insn, 4, 0);
}

// E bits 3-0 -> 14-11, E bits 10-4 -> 10-4, I bits 3-0 -> 3-0.
constexpr uint32_t short_prefix_imm(uint32_t e, uint32_t insn) {
  return bits(e, 3, 0) << 11 | bits(e, 10, 4) << 4 | bits(insn, 3, 0);
}

// The 26-bit jump field of jal and jalx: H1 bits 4-0 -> 25-21, H1 bits 9-5
// -> 20-16, H2 -> 15-0.
constexpr uint32_t jump_field(uint32_t word) {
  uint32_t h1 = word >> 16;
  return bits(h1, 4, 0) << 21 | bits(h1, 9, 5) << 16 | (word & 0xffff);
}

// Immediate modes by operand format (see ImmMode).
//                                  width signed short  prefix signed
constexpr ImmMode imm_u8_ps{8, false, false, true};    // offsets from sp, pc
constexpr ImmMode imm_u5_ps{5, false, false, true};    // offsets from rx
constexpr ImmMode imm_s8_pu{8, true, false, false};    // addiu rx / sp, cmp, slti
constexpr ImmMode imm_u8_pu{8, false, false, false};   // li, addiu pc / sp source
constexpr ImmMode imm_s4_sps{4, true, true, true};     // addiu ry,rx
constexpr ImmMode imm_s11_ps{11, true, false, true};   // b
constexpr ImmMode imm_s8_ps{8, true, false, true};     // conditional branches

// Appends pieces to a line; numbers go through a small digit buffer.
struct LineWriter {
  std::string& line;

  void put(char c) { line.push_back(c); }
  void put(const char* s) { line.append(s); }
  void dec(int32_t v) {
    char buf[12];
    line.append(buf, static_cast<std::size_t>(text::dec(buf, v) - buf));
  }
  void hex4(uint32_t v) {
    char buf[4];
    text::hex_fixed(buf, v, 4);
    line.append(buf, 4);
  }
  void hex(uint32_t v) {
    char buf[8];
    line.append(buf, static_cast<std::size_t>(text::hex_min(buf, v) - buf));
  }
  void reg16(uint32_t field) { put(gp16regs[field & 7]); }
  void reg32(uint32_t number) { put(gp32regs[number & 31]); }
};

// Symbol label of `lookup` (whole name, then seven spaces or the offset), or
// the target as "%x" when no symbol lies at or below it.
void append_target(const DisasmContext& ctx, LineWriter& w, uint32_t lookup, uint32_t target) {
  if (ctx.symbols != nullptr && ctx.symbols->append_label(w.line, lookup, 0, nullptr) != 0) return;
  w.hex(target);
}

}  // namespace

int32_t mips16_imm(uint32_t insn, uint32_t word, ImmMode mode, int32_t scale) {
  if (mips16_is_extended(word) != 0) {
    uint32_t e = word >> 16;
    int width = mode.short_prefix ? 15 : 16;
    uint32_t v = mode.short_prefix ? short_prefix_imm(e, insn) : prefix_imm(e, insn);
    return mode.prefix_signed ? sign_extend(v, width) : static_cast<int32_t>(v);
  }
  uint32_t v = bits(insn, mode.width - 1, 0);
  int32_t value = mode.is_signed ? sign_extend(v, mode.width) : static_cast<int32_t>(v);
  return static_cast<int32_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(scale));
}

int instr_size(uint32_t address, uint32_t word) {
  if ((address & 1) == 0) return 4;
  return mips16_is_32bit(word) != 0 ? 4 : 2;
}

uint32_t dis16(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word) {
  const uint32_t pc = address & ~1u;
  const uint32_t insn = mips16_insn(word);
  const bool extended = mips16_is_extended(word) != 0;
  LineWriter w{line};

  // Hexadecimal column, ten characters wide like the MIPS32 word column.
  uint32_t length;
  w.put(' ');
  if (mips16_is_32bit(word) != 0) {
    w.hex4(word >> 16);
    w.hex4(word & 0xffff);
    w.put(' ');
    length = 4;
  } else {
    w.hex4(insn);
    line.append(5, ' ');
    length = 2;
  }
  const uint32_t next = address + length;

  const DisEntry* row = mips16_lookup(word);
  if (row == nullptr) {
    w.put(".half   ");
    w.hex4(insn);
    return next;
  }
  w.put(row->name);
  for (std::size_t n = std::char_traits<char>::length(row->name); n <= 7; ++n) w.put(' ');

  const uint32_t rx = bits(insn, 10, 8);
  const uint32_t ry = bits(insn, 7, 5);
  const uint32_t base = pc & ~3u;  // pc-relative forms
  auto imm = [&](ImmMode mode, int32_t scale) { return mips16_imm(insn, word, mode, scale); };
  auto as_u32 = [](int32_t v) { return static_cast<uint32_t>(v); };
  // Branch target: the halfword after the whole instruction plus twice the offset.
  auto branch_to = [&](ImmMode mode) { return pc + length + as_u32(imm(mode, 1)) * 2; };

  switch (row->format) {
    case fmt16::sw_ra:
      w.put("ra,");
      w.dec(imm(imm_u8_ps, 4));
      w.put("(sp)");
      break;
    case fmt16::rx_sp_mem:
      w.reg16(rx);
      w.put(',');
      w.dec(imm(imm_u8_ps, 4));
      w.put("(sp)");
      break;
    case fmt16::half_mem:
    case fmt16::word_mem:
    case fmt16::byte_mem: {
      int32_t scale = row->format == fmt16::half_mem ? 2 : row->format == fmt16::word_mem ? 4 : 1;
      w.reg16(ry);
      w.put(',');
      w.dec(imm(imm_u5_ps, scale));
      w.put('(');
      w.reg16(rx);
      w.put(')');
      break;
    }
    case fmt16::rx_pc_mem: {
      int32_t offset = imm(imm_u8_ps, 4);
      w.reg16(rx);
      w.put(',');
      w.dec(offset);
      w.put("(pc)");
      mkcomment(line, CommentFormat::hex8, base + as_u32(offset));
      break;
    }
    case fmt16::rx_simm:
    case fmt16::rx_uimm: {
      int32_t value = imm(row->format == fmt16::rx_simm ? imm_s8_pu : imm_u8_pu, 1);
      w.reg16(rx);
      w.put(',');
      w.dec(value);
      mkcomment(line, CommentFormat::hex8, as_u32(value));
      break;
    }
    case fmt16::rx_pc_imm: {
      int32_t value = imm(imm_u8_pu, 4);
      w.reg16(rx);
      w.put(",pc,");
      w.dec(value);
      mkcomment(line, CommentFormat::hex8, base + as_u32(value));
      break;
    }
    case fmt16::rx_sp_imm: {
      int32_t value = imm(imm_u8_pu, 4);
      w.reg16(rx);
      w.put(",sp,");
      w.dec(value);
      mkcomment(line, CommentFormat::hex8, as_u32(value));
      break;
    }
    case fmt16::ry_rx_imm:
      w.reg16(ry);
      w.put(',');
      w.reg16(rx);
      w.put(',');
      w.dec(imm(imm_s4_sps, 1));
      break;
    case fmt16::sp_imm: {
      int32_t value = imm(imm_s8_pu, 8);
      w.put("sp,");
      w.dec(value);
      mkcomment(line, CommentFormat::hex8, as_u32(value));
      break;
    }
    case fmt16::rz_rx_ry:
      w.reg16(bits(insn, 4, 2));
      w.put(',');
      w.reg16(rx);
      w.put(',');
      w.reg16(ry);
      break;
    case fmt16::r32_rz:
      w.reg32(bits(insn, 4, 3) << 3 | ry);
      w.put(',');
      w.reg16(bits(insn, 2, 0));
      break;
    case fmt16::ry_r32:
      w.reg16(ry);
      w.put(',');
      w.reg32(bits(insn, 4, 0));
      break;
    case fmt16::shift: {
      // Behind a prefix the amount is the prefix's sa field (0 to 31);
      // alone it is I bits 4-2, where 0 stands for 8.
      uint32_t amount = extended ? bits(word >> 16, 10, 6) : bits(insn, 4, 2);
      if (!extended && amount == 0) amount = 8;
      w.reg16(rx);
      w.put(',');
      w.reg16(ry);
      w.put(',');
      w.dec(static_cast<int32_t>(amount));
      break;
    }
    case fmt16::rx_ry:
      w.reg16(rx);
      w.put(',');
      w.reg16(ry);
      break;
    case fmt16::rx_only:
    case fmt16::jr_rx:
      w.reg16(rx);
      break;
    case fmt16::jr_ra:
      w.put("ra");
      break;
    case fmt16::jalr:
      w.put("ra,");
      w.reg16(rx);
      break;
    case fmt16::code:
      w.dec(static_cast<int32_t>(bits(insn, 10, 5)));
      break;
    case fmt16::ry_rx:
      w.reg16(ry);
      w.put(',');
      w.reg16(rx);
      break;
    case fmt16::jal:
    case fmt16::jalx: {
      uint32_t target = (pc & 0xf0000000u) | jump_field(word) << 2;
      // A jal stays in MIPS16 code, whose symbols are odd; jalx leaves it.
      append_target(ctx, w, row->format == fmt16::jal ? target + 1 : target, target);
      mkcomment(line, CommentFormat::hex8, target);
      break;
    }
    case fmt16::branch:
    case fmt16::t_branch:
    case fmt16::rx_branch: {
      uint32_t target = branch_to(row->format == fmt16::branch ? imm_s11_ps : imm_s8_ps);
      if (row->format == fmt16::rx_branch) {
        w.reg16(rx);
        w.put(',');
      }
      append_target(ctx, w, target + 1, target);
      mkcomment(line, CommentFormat::hex8, target);
      break;
    }
    case fmt16::none:
    default:
      break;
  }
  return next;
}

}  // namespace morvel
