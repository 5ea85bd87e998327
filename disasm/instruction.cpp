// SPDX-License-Identifier: MIT
// decode(): a record of one instruction. The fields come from the decoders
// of each instruction set (mips32/decode.cpp, mips16/decode16.cpp), the
// text from the listing's own formatter: the line is written into a buffer
// on the stack and the mnemonic and the operands are taken from it, so
// that the record shows what the listing shows.
#include "morvel/instruction.h"

#include <cstring>

#include "disasm/line.h"
#include "mips16/decode16.h"
#include "mips16/dis16tbl.h"
#include "mips32/decode.h"
#include "morvel/disasm.h"

namespace morvel {

namespace {

// A line of this size holds what a record keeps of it; a context whose
// lines may need more (symbol names of hundreds of characters) is
// formatted without its labels (see Instruction::op_str).
constexpr std::size_t text_buffer = 1024;

// Where the formatter writes the word column (10 characters), the mnemonic
// and the operands: at the start of the buffer. The line is given a start
// past the buffer, so that to the comment column it always looks long: the
// comment then follows the operands at once, with no padding.
struct LineText {
  char buffer[text_buffer];
  const char* end;
};

void format(DisasmContext& ctx, LineText& t, uint32_t address, uint32_t word) {
  uint32_t next = 0;
  t.end = write_after_label(ctx, t.buffer + text_buffer, t.buffer, address, word, next);
}

// The operand text of a line from `start`: up to the comment (the last
// "# "), without trailing spaces.
std::size_t operand_length(const char* start, const char* end) {
  for (const char* p = end; p > start;) {
    --p;
    if (*p == '#' && p + 1 < end && p[1] == ' ') {
      end = p;
      break;
    }
  }
  while (end > start && end[-1] == ' ') --end;
  return end > start ? static_cast<std::size_t>(end - start) : 0;
}

void set_text(char* dst, uint8_t& length, std::size_t room, const char* src, std::size_t n) {
  if (n > room - 1) n = room - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  length = static_cast<uint8_t>(n);
}

// The operand text of the instruction, whose operands start at `column`
// after the word column; formatted again without labels when it is longer
// than the record holds.
void put_operands(DisasmContext& ctx, Instruction& out, uint32_t address, uint32_t word, uint32_t column) {
  LineText t;
  const bool fits = line_room(ctx) <= text_buffer;
  if (fits) format(ctx, t, address, word);
  const char* start = t.buffer + 10 + column;
  std::size_t n = fits ? operand_length(start, t.end) : Instruction::op_str_room;
  if (n >= Instruction::op_str_room && ctx.symbols != nullptr) {
    DisasmContext plain = ctx;
    plain.symbols = nullptr;
    if (line_room(plain) > text_buffer) {
      plain.regnames = regs_sw;
      plain.c0regNames = c0reg;
      plain.c1dRegNames = c1reg;
    }
    format(plain, t, address, word);
    n = operand_length(start, t.end);
  } else if (!fits) {
    DisasmContext plain = ctx;
    plain.regnames = regs_sw;
    plain.c0regNames = c0reg;
    plain.c1dRegNames = c1reg;
    format(plain, t, address, word);
    n = operand_length(start, t.end);
  }
  set_text(out.op_str, out.op_str_length, Instruction::op_str_room, start, n);
}

void put_mnemonic(Instruction& out, const char* name) {
  set_text(out.mnemonic, out.mnemonic_length, Instruction::mnemonic_room, name, std::strlen(name));
}

// The word or halfword of a data line in hex, as its line shows it.
void put_hex(Instruction& out, uint32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  char text[8];
  for (int i = 0; i < digits; ++i) text[i] = hex[(value >> (4 * (digits - 1 - i))) & 15];
  set_text(out.op_str, out.op_str_length, Instruction::op_str_room, text, static_cast<std::size_t>(digits));
}

// A fresh record, written field by field: the compiler makes a whole-record
// clear a string instruction whose start-up costs as much as the rest of
// the decoding.
void reset(Instruction& out) {
  out.address = 0;
  out.word = 0;
  out.size = 0;
  out.mode = Mode::mips32;
  out.isa = Isa::classic;
  out.data = false;
  out.flow = Flow::none;
  out.conditional = false;
  out.likely = false;
  out.delay_slot = false;
  out.has_target = false;
  out.indirect = false;
  out.target_register = 0;
  out.link = 0;
  out.target = 0;
  out.operand_count = 0;
  for (Operand& op : out.operands) op = Operand{};
  out.regs_read = RegisterSet{};
  out.regs_written = RegisterSet{};
  for (char& c : out.mnemonic) c = 0;
  for (char& c : out.op_str) c = 0;
  out.mnemonic_length = 0;
  out.op_str_length = 0;
}

}  // namespace

std::size_t decode_word(DisasmContext& ctx, Instruction& out, uint32_t address, uint32_t word) {
  fill_defaults(ctx);
  reset(out);
  out.isa = ctx.isa;
  if ((address & 3) == 0) {
    out.address = address;
    out.word = word;
    out.size = 4;
    out.mode = Mode::mips32;
    const mips32::RowText row = mips32::decode_fields(ctx.isa, address, word, out);
    put_mnemonic(out, row.name);
    out.data = row.data;
    if (row.data) put_hex(out, word, 8);
    else if (word != 0) put_operands(ctx, out, address, word, row.operand_column);
    return out.size;
  }
  // MIPS16 code: marked, as the formatter and the queries take it.
  const uint32_t marked = address | 1;
  out.address = address & ~1u;
  out.mode = Mode::mips16;
  out.size = static_cast<uint8_t>(instruction_size(marked, word));
  out.word = out.size == 4 ? word : word & 0xffff0000u;
  const char* name = mips16::decode_fields(ctx.isa, marked, out.word, out);
  if (name == nullptr) {
    out.data = true;
    put_mnemonic(out, ".half");
    put_hex(out, mips16_insn(word), 4);
  } else {
    put_mnemonic(out, name);
    put_operands(ctx, out, marked, out.word, 8);
  }
  return out.size;
}

namespace {

// decode() into `out`, which keeps what it held when nothing is decoded but
// its address and mode; returns the size.
std::size_t decode_into(DisasmContext& ctx, Instruction& out, const uint8_t* code, std::size_t size,
                        uint32_t address, Mode mode, Endian order) {
  const bool little = order == Endian::little;
  const auto half = [&](std::size_t i) {
    return little ? uint32_t{code[i + 1]} << 8 | code[i] : uint32_t{code[i]} << 8 | code[i + 1];
  };
  if (mode == Mode::mips32) {
    if (size < 4 || (address & 3) != 0) return 0;
    return decode_word(ctx, out, address, little ? half(2) << 16 | half(0) : half(0) << 16 | half(2));
  }
  if (size < 2 || (address & 1) != 0) return 0;
  // The halfword at the address in bits 31-16, the next one (or 0 where the
  // code ends) in bits 15-0.
  const uint32_t word = half(0) << 16 | (size >= 4 ? half(2) : 0);
  if (static_cast<std::size_t>(instruction_size(address | 1, word)) > size) return 0;
  return decode_word(ctx, out, address | 1, word);
}

}  // namespace

Instruction decode(DisasmContext& ctx, const uint8_t* code, std::size_t size, uint32_t address, Mode mode,
                   Endian order) {
  Instruction out;
  if (decode_into(ctx, out, code, size, address, mode, order) == 0) {
    out.address = address & ~1u;
    out.mode = mode;
  }
  return out;
}

const char* flow_name(Flow f) noexcept {
  switch (f) {
    case Flow::none: return "none";
    case Flow::branch: return "branch";
    case Flow::jump: return "jump";
    case Flow::call: return "call";
    case Flow::ret: return "return";
    case Flow::trap: return "trap";
    case Flow::exception_return: return "exception_return";
  }
  return "none";
}

const char* operand_kind_name(OperandKind k) noexcept {
  switch (k) {
    case OperandKind::none: return "none";
    case OperandKind::gpr: return "gpr";
    case OperandKind::fpr: return "fpr";
    case OperandKind::cp0: return "cp0";
    case OperandKind::cop: return "cop";
    case OperandKind::fcc: return "fcc";
    case OperandKind::imm: return "imm";
    case OperandKind::mem: return "mem";
    case OperandKind::target: return "target";
    case OperandKind::code: return "code";
    case OperandKind::reglist: return "reglist";
  }
  return "none";
}

const char* register_name(const DisasmContext& ctx, Mode mode, OperandKind kind, unsigned number) {
  static constexpr const char* fcc_names[8] = {"$fcc0", "$fcc1", "$fcc2", "$fcc3",
                                               "$fcc4", "$fcc5", "$fcc6", "$fcc7"};
  const unsigned n = number & 31;
  switch (kind) {
    case OperandKind::gpr:
      if (mode == Mode::mips16) return gp32regs[n];
      return (ctx.regnames != nullptr ? ctx.regnames : regs_sw)[n];
    case OperandKind::fpr: return (ctx.c1dRegNames != nullptr ? ctx.c1dRegNames : c1reg)[n];
    case OperandKind::cp0: return (ctx.c0regNames != nullptr ? ctx.c0regNames : c0reg)[n];
    case OperandKind::cop: return regs_hw[n];
    case OperandKind::fcc: return fcc_names[number & 7];
    default: return nullptr;
  }
}

bool next_instruction(InstructionIterator& it, Instruction& out) {
  if (it.offset_ >= it.size_) return false;
  if (it.rule_ == ModeRule::by_symbols && it.ctx_->symbols != nullptr && !it.ctx_->symbols->empty()) {
    int flag = it.mips16_ ? 1 : 0;
    it.ctx_->symbols->setTiny(it.address_, flag, &it.hint_);
    it.mips16_ = flag != 0;
  }
  // In MIPS32 mode a halfword address is shown as MIPS16, as in the listing.
  const Mode mode = it.mips16_ || (it.address_ & 3) != 0 ? Mode::mips16 : Mode::mips32;
  if (decode_into(*it.ctx_, out, it.code_ + it.offset_, it.size_ - it.offset_, it.address_, mode, it.order_) == 0)
    return false;
  it.offset_ += out.size;
  it.address_ += out.size;
  return true;
}

}  // namespace morvel
