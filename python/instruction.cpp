// SPDX-License-Identifier: MIT
// Instructions as data: morvel.decode, morvel.instructions (the GIL released
// while each batch is decoded) and the Instruction objects they make.
//
// An Instruction object holds the library's record itself, inside the
// Python object (a type of its own, not a wrapper that points to a copy on
// the heap): one allocation of about 240 bytes an instruction. Its
// attributes are made when they are read; its operands become small
// immutable Operand objects then.
#include <pybind11/stl.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"

namespace morvel::python {

namespace {

// The register names of the listing: the software names, or the numbers.
enum class Naming : uint8_t { names, numbers };

Naming naming_of(const std::string& registers) {
  if (registers == "names") return Naming::names;
  if (registers == "numbers") return Naming::numbers;
  throw py::value_error("registers must be 'names' (zero, at, ...) or 'numbers' ($0, $1, ...), not '" + registers +
                        "'");
}

// Stores the bare pointer to the symbol table, so whoever passes one must keep its SymbolsReader
// alive as long as the context. Callers that want register names alone pass Isa::classic and null.
DisasmContext context_of(Naming naming, Isa isa, const SymbolTable* symbols) {
  DisasmContext ctx;
  ctx.regnames = naming == Naming::numbers ? regs_hw : regs_sw;
  ctx.isa = isa;
  ctx.symbols = symbols;
  return ctx;
}

Mode mode_of(const std::string& mode) {
  if (mode == "mips32") return Mode::mips32;
  if (mode == "mips16") return Mode::mips16;
  throw py::value_error("mode must be 'mips32' or 'mips16', not '" + mode + "'");
}

// Tests the low bits: 0x80000002 is refused for MIPS32, whose low two bits must be 0, and accepted
// for MIPS16, where bit 0 alone counts.
void check_alignment(uint32_t address, Mode mode) {
  if (mode == Mode::mips32 && (address & 3) != 0) throw py::value_error("MIPS32 code lies at a multiple of 4");
  if (mode == Mode::mips16 && (address & 1) != 0) throw py::value_error("MIPS16 code lies at an even address");
}

// A contiguous buffer of bytes, held as long as its user.
struct Code {
  Code(const py::object& code) {
    if (!PyObject_CheckBuffer(code.ptr())) {
      throw py::type_error("code is a bytes-like object, not " + std::string(Py_TYPE(code.ptr())->tp_name));
    }
    // The buffer_info keeps the export open until Code is destroyed: a bytearray, for one, cannot
    // be resized meanwhile, so `data` stays valid.
    info = py::reinterpret_borrow<py::buffer>(code).request();
    // One dimension whose step equals the item size, so the bytes lie without holes: a bytes
    // object passes, memoryview(b)[::2] does not.
    if (info.ndim != 1 || info.strides[0] != info.itemsize) throw py::type_error("code must be a contiguous buffer");
    data = static_cast<const uint8_t*>(info.ptr);
    // In bytes, whatever the item type: an array of 100 two-byte items gives 200.
    size = static_cast<std::size_t>(info.size * info.itemsize);
  }
  py::buffer_info info;
  const uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The kinds whose `reg` is named by name() and numbered by the `reg` attribute; both answer None
// for the rest. A memory operand has registers too, but gives them through base() and index().
bool is_register(OperandKind k) {
  return k == OperandKind::gpr || k == OperandKind::fpr || k == OperandKind::cp0 || k == OperandKind::cop ||
         k == OperandKind::fcc;
}

// An operand as Python sees it: immutable, its names resolved.
struct PyOperand {
  // A copy, so an Operand stays usable after the Instruction it came from is gone. Mode and naming
  // come along because the names are resolved when asked for.
  Operand op;
  Mode mode;
  Naming naming;

  py::object name() const {
    if (!is_register(op.kind)) return py::none();
    const DisasmContext ctx = context_of(naming, Isa::classic, nullptr);
    return py::str(register_name(ctx, mode, op.kind, op.reg));
  }
  py::object base() const {
    if (op.kind != OperandKind::mem || (op.flags & operand_pc_relative) != 0) return py::none();
    const DisasmContext ctx = context_of(naming, Isa::classic, nullptr);
    return py::str(register_name(ctx, mode, OperandKind::gpr, op.reg));
  }
  py::object index() const {
    if (op.kind != OperandKind::mem || (op.flags & operand_index) == 0) return py::none();
    const DisasmContext ctx = context_of(naming, Isa::classic, nullptr);
    // `sel` carries the index register's number here; the same field is the select of a cp0
    // operand and the coprocessor of a cop operand.
    return py::str(register_name(ctx, mode, OperandKind::gpr, op.sel));
  }
  py::object registers() const {
    if (op.kind != OperandKind::reglist) return py::none();
    py::list names;
    const DisasmContext ctx = context_of(naming, Isa::classic, nullptr);
    // Bit r of the value stands for register r, lowest first: 0x80010000 gives registers 16 and
    // 31. The cast to unsigned keeps the sign out of the shift.
    for (unsigned r = 0; r < 32; ++r)
      if ((static_cast<uint32_t>(op.value) >> r & 1) != 0) names.append(register_name(ctx, mode, OperandKind::gpr, r));
    return py::tuple(names);
  }
  std::string repr() const {
    std::string s = std::string("Operand(") + operand_kind_name(op.kind);
    const py::object n = name();
    if (!n.is_none()) s += ", " + n.cast<std::string>();
    // In the mem case without the pc flag base() is not None, so its cast to a string holds: a
    // value of 16 on base sp reads 16(sp), as in assembly. Kinds without a case show their
    // register name, if they have one, and nothing more.
    switch (op.kind) {
      case OperandKind::imm:
      case OperandKind::code: s += ", " + std::to_string(op.value); break;
      case OperandKind::mem:
        if ((op.flags & operand_pc_relative) != 0) s += ", pc, address=" + std::to_string(op.address);
        else s += ", " + std::to_string(op.value) + "(" + base().cast<std::string>() + ")";
        break;
      case OperandKind::target: s += ", " + std::to_string(op.address); break;
      default: break;
    }
    return s + ")";
  }
};

// The Instruction object: the record inside the object.
struct InstructionObject {
  // Has to be the first member: Python sees the object through this header, and self_of casts the
  // pointer back to the whole struct.
  PyObject_HEAD
  Instruction insn;
  Naming naming;
};

PyTypeObject* instruction_type = nullptr;

// Strings of the mnemonics, made once: most of a buffer's instructions
// share a few dozen.
struct MnemonicCache {
  // A direct-mapped table: a mnemonic has one slot, found by its hash, and a filled slot owns a
  // reference to one string. Two mnemonics that meet in a slot replace each other, which costs a
  // new string but gives no wrong one.
  std::array<std::pair<std::array<char, Instruction::mnemonic_room>, PyObject*>, 512> slots{};
  PyObject* get(const Instruction& insn) {
    std::size_t h = 0;
    // Unsigned arithmetic that may wrap. For lw: 108 * 131 + 119 = 14267, and 14267 % 512 is slot
    // 443.
    for (uint8_t i = 0; i < insn.mnemonic_length; ++i) h = h * 131 + static_cast<unsigned char>(insn.mnemonic[i]);
    auto& slot = slots[h % slots.size()];
    // The hash picks the slot, the comparison decides. It covers the whole array of mnemonic_room
    // bytes, so those after the text have to match too.
    if (slot.second != nullptr && std::memcmp(slot.first.data(), insn.mnemonic, Instruction::mnemonic_room) == 0) {
      // The caller gets a reference of its own, which PyTuple_SET_ITEM in lite_tuple then takes
      // over; the slot keeps its own.
      Py_INCREF(slot.second);
      return slot.second;
    }
    // Made before the old string is dropped, so a failure here leaves the slot as it was.
    PyObject* s = PyUnicode_FromStringAndSize(insn.mnemonic, insn.mnemonic_length);
    if (s == nullptr) throw py::error_already_set();
    Py_XDECREF(slot.second);
    std::memcpy(slot.first.data(), insn.mnemonic, Instruction::mnemonic_room);
    slot.second = s;
    Py_INCREF(s);
    return s;
  }
  // Drops Python references, so it has to run with the GIL held.
  ~MnemonicCache() {
    for (auto& slot : slots) Py_XDECREF(slot.second);
  }
};

// Returns a new reference, or throws. ASCII text is copied straight into a compact string; other
// bytes are decoded as UTF-8, and with surrogateescape a byte that is not valid UTF-8 becomes a
// lone surrogate (0xff gives U+DCFF) instead of an error.
PyObject* text(const char* s, std::size_t n) {
  bool ascii = true;
  for (std::size_t i = 0; i < n; ++i) ascii &= static_cast<unsigned char>(s[i]) < 0x80;
  if (ascii) {
    PyObject* o = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
    if (o == nullptr) throw py::error_already_set();
    std::memcpy(PyUnicode_DATA(o), s, n);
    return o;
  }
  PyObject* o = PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(n), "surrogateescape");
  if (o == nullptr) throw py::error_already_set();
  return o;
}

py::object make_instruction(const Instruction& insn, Naming naming) {
  // tp_alloc gives zeroed memory and runs no C++ constructor, so both fields are assigned here.
  // The type has no dealloc slot that would run a destructor either: a field that owned memory
  // would leak.
  PyObject* o = instruction_type->tp_alloc(instruction_type, 0);
  if (o == nullptr) throw py::error_already_set();
  auto* self = reinterpret_cast<InstructionObject*>(o);
  self->insn = insn;
  self->naming = naming;
  return py::reinterpret_steal<py::object>(o);
}

const InstructionObject& self_of(PyObject* o) { return *reinterpret_cast<InstructionObject*>(o); }

// The registers of a set, as names or as (kind, number) pairs.
py::tuple register_tuple(const InstructionObject& self, const RegisterSet& set, bool numbers) {
  const DisasmContext ctx = context_of(self.naming, Isa::classic, nullptr);
  py::list out;
  // Walks one mask from bit 0 up and appends its registers: a gpr mask of 0x80000010 gives
  // registers 4 and 31, as names or as ('gpr', 4) and ('gpr', 31).
  const auto add = [&](OperandKind kind, const char* kind_text, uint32_t mask, unsigned count) {
    for (unsigned r = 0; r < count; ++r) {
      if ((mask >> r & 1) == 0) continue;
      if (numbers) out.append(py::make_tuple(kind_text, r));
      else out.append(register_name(ctx, self.insn.mode, kind, r));
    }
  };
  // The order of the result is fixed by these calls: gpr, hi, lo, fpr, fcc, cp0. hi and lo are
  // single flags without a register number, so their pairs carry 0.
  add(OperandKind::gpr, "gpr", set.gpr, 32);
  if ((set.hilo & reg_hi) != 0) out.append(numbers ? py::object(py::make_tuple("hi", 0)) : py::str("hi"));
  if ((set.hilo & reg_lo) != 0) out.append(numbers ? py::object(py::make_tuple("lo", 0)) : py::str("lo"));
  add(OperandKind::fpr, "fpr", set.fpr, 32);
  add(OperandKind::fcc, "fcc", set.fcc, 8);
  add(OperandKind::cp0, "cp0", set.cp0, 32);
  return py::tuple(out);
}

// Attribute getters. Each catches what pybind11 throws and sets the error.
template <class F>
PyObject* guarded(F&& f) {
  // Python calls the getters through C function pointers, and no C++ exception may cross that
  // boundary. On success release() hands the caller the new reference; on failure the Python error
  // is set and null returned.
  try {
    return f().release().ptr();
  } catch (py::error_already_set& e) {
    // This handler stands before the std::exception one, which would otherwise catch
    // error_already_set as well and turn the original error into a RuntimeError.
    e.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

// Defines one getter for the table below. `expr` is evaluated inside the lambda with `self` and
// `i` in scope; `(void)i` quiets the warning where an expression uses `self` alone. Nothing is
// cached: reading an attribute twice evaluates its expression twice.
#define MORVEL_GETTER(name, expr)                                                     \
  PyObject* get_##name(PyObject* o, void*) {                                          \
    return guarded([&]() -> py::object {                                              \
      const InstructionObject& self = self_of(o);                                     \
      const Instruction& i = self.insn;                                               \
      (void)i;                                                                        \
      return expr;                                                                    \
    });                                                                               \
  }

// Shared by target_register and link. For link, register 0 stands for no link, so the getter
// passes link != 0 as `present`.
py::object optional_reg(const InstructionObject& self, bool present, unsigned reg) {
  if (!present) return py::none();
  const DisasmContext ctx = context_of(self.naming, Isa::classic, nullptr);
  return py::str(register_name(ctx, self.insn.mode, OperandKind::gpr, reg));
}

py::tuple operand_tuple(const InstructionObject& self) {
  py::tuple t(self.insn.operand_count);
  for (uint8_t n = 0; n < self.insn.operand_count; ++n)
    t[n] = py::cast(PyOperand{self.insn.operands[n], self.insn.mode, self.naming});
  return t;
}

py::object word_halfwords(const Instruction& i) {
  // The first halfword sits in the upper half of the word in both MIPS16 sizes: 0x12345678 at size
  // 4 gives (0x1234, 0x5678), 0x12340000 at size 2 gives (0x1234,).
  if (i.mode == Mode::mips32) return py::none();
  if (i.size == 4) return py::make_tuple(i.word >> 16, i.word & 0xffff);
  return py::make_tuple(i.word >> 16);
}

MORVEL_GETTER(address, py::int_(i.address))
MORVEL_GETTER(size, py::int_(i.size))
MORVEL_GETTER(mode, py::str(i.mode == Mode::mips16 ? "mips16" : "mips32"))
MORVEL_GETTER(isa, py::str(i.isa == Isa::classic ? "classic" : "mips32r2"))
MORVEL_GETTER(word, py::int_(i.word))
MORVEL_GETTER(halfwords, word_halfwords(i))
MORVEL_GETTER(data, py::bool_(i.data))
MORVEL_GETTER(mnemonic, py::reinterpret_steal<py::object>(text(i.mnemonic, i.mnemonic_length)))
MORVEL_GETTER(op_str, py::reinterpret_steal<py::object>(text(i.op_str, i.op_str_length)))
MORVEL_GETTER(flow, py::str(flow_name(i.flow)))
MORVEL_GETTER(conditional, py::bool_(i.conditional))
MORVEL_GETTER(likely, py::bool_(i.likely))
MORVEL_GETTER(delay_slot, py::bool_(i.delay_slot))
MORVEL_GETTER(target, i.has_target ? py::object(py::int_(i.target)) : py::object(py::none()))
MORVEL_GETTER(target_register, optional_reg(self, i.indirect, i.target_register))
MORVEL_GETTER(link, optional_reg(self, i.link != 0, i.link))
MORVEL_GETTER(operands, operand_tuple(self))
MORVEL_GETTER(regs_read, register_tuple(self, i.regs_read, false))
MORVEL_GETTER(regs_write, register_tuple(self, i.regs_written, false))
MORVEL_GETTER(regs_read_numbers, register_tuple(self, i.regs_read, true))
MORVEL_GETTER(regs_write_numbers, register_tuple(self, i.regs_written, true))

#undef MORVEL_GETTER

PyGetSetDef instruction_getset[] = {
    {"address", get_address, nullptr, "The address (bit 0 clear).", nullptr},
    {"size", get_size, nullptr, "4, or 2 for a one-halfword MIPS16 instruction.", nullptr},
    {"mode", get_mode, nullptr, "'mips32' or 'mips16'.", nullptr},
    {"isa", get_isa, nullptr, "The tables that decoded it: 'classic' or 'mips32r2'.", nullptr},
    {"word", get_word, nullptr, "The word; MIPS16: the halfwords in bits 31-16 and 15-0 (0 when one).", nullptr},
    {"halfwords", get_halfwords, nullptr, "MIPS16: the instruction's halfwords; None for MIPS32.", nullptr},
    {"data", get_data, nullptr, "True for no instruction: '.word' or '.half'.", nullptr},
    {"mnemonic", get_mnemonic, nullptr, "The mnemonic as the listing shows it.", nullptr},
    {"op_str", get_op_str, nullptr, "The operand text as the listing shows it, without the comment.", nullptr},
    {"flow", get_flow, nullptr, "'none', 'branch', 'jump', 'call', 'return', 'trap' or 'exception_return'.",
     nullptr},
    {"conditional", get_conditional, nullptr, "A branch or trap on a condition.", nullptr},
    {"likely", get_likely, nullptr, "A MIPS32 branch-likely form.", nullptr},
    {"delay_slot", get_delay_slot, nullptr, "The next instruction executes before the transfer.", nullptr},
    {"target", get_target, nullptr, "The static target (bit 0 set for MIPS16 code), or None.", nullptr},
    {"target_register", get_target_register, nullptr, "The register a jr/jalr jumps to, or None.", nullptr},
    {"link", get_link, nullptr, "The register that receives the return address, or None.", nullptr},
    {"operands", get_operands, nullptr, "The operands, a tuple of Operand.", nullptr},
    {"regs_read", get_regs_read, nullptr, "Names of the registers read, explicit and implicit.", nullptr},
    {"regs_write", get_regs_write, nullptr, "Names of the registers written, explicit and implicit.", nullptr},
    {"regs_read_numbers", get_regs_read_numbers, nullptr, "The registers read as (kind, number) pairs.", nullptr},
    {"regs_write_numbers", get_regs_write_numbers, nullptr, "The registers written as (kind, number) pairs.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Like the listing line, without label and comment: address, the word or
// halfword column, the mnemonic padded to 8, the operands.
PyObject* instruction_repr(PyObject* o) {
  const Instruction& i = self_of(o).insn;
  char head[32];
  // Both forms fill 18 columns, so the mnemonics line up: 8 + 1 + 8 + 1 for a full word, 8 + 1 + 4
  // + 5 for a lone halfword. With the terminator that is 19 of the 32 bytes.
  if (i.mode == Mode::mips32 || i.size == 4) std::snprintf(head, sizeof head, "%08x %08x ", i.address, i.word);
  else std::snprintf(head, sizeof head, "%08x %04x     ", i.address, i.word >> 16);
  std::string s = head;
  s += i.mnemonic;
  if (i.op_str_length != 0) {
    // The mnemonic padded to 8; one of 8 or more gets no space, but for the
    // rows of the Release 2 table's own, which get one: those of 9, and
    // those of 8 but the compares it shares with the classic table.
    const bool spaced = i.isa != Isa::classic && i.mode == Mode::mips32 &&
                        (i.mnemonic_length > 8 || (i.mnemonic_length == 8 && std::strncmp(i.mnemonic, "c.", 2) != 0));
    // addiu (5) gets 3 spaces; a MIPS32 mnemonic of 9 from the Release 2 table gets 1; one of 8
    // that starts with c. gets none. The subtraction is reached below 8 alone, so the count cannot
    // go negative.
    s.append(i.mnemonic_length < 8 ? 8 - i.mnemonic_length : spaced ? 1 : 0, ' ');
    s += i.op_str;
  }
  return text(s.data(), s.size());
}

// Without this slot the type would inherit object's constructor, and Python code could make an
// Instruction whose record is all zeros and was not decoded.
PyObject* instruction_new(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "Instruction objects are made by morvel.decode and morvel.instructions");
  return nullptr;
}

PyType_Slot instruction_slots[] = {
    {Py_tp_doc, const_cast<char*>("One decoded instruction (morvel.decode, morvel.instructions): immutable.")},
    {Py_tp_getset, instruction_getset},
    {Py_tp_repr, reinterpret_cast<void*>(&instruction_repr)},
    {Py_tp_new, reinterpret_cast<void*>(&instruction_new)},
    {0, nullptr},
};

// The size is that of the whole struct, header and record, so tp_alloc reserves both in one block.
// Without Py_TPFLAGS_BASETYPE Python cannot subclass the type; without the GC flag the collector
// does not track its objects, whose fields hold no Python references.
PyType_Spec instruction_spec = {
    "morvel.Instruction",
    static_cast<int>(sizeof(InstructionObject)),
    0,
    Py_TPFLAGS_DEFAULT,
    instruction_slots,
};

// Decodes a buffer a batch at a time: each batch with the GIL released into
// a reused vector, then its records become Python objects (or tuples) with
// the GIL held.
class Stream {
 public:
  Stream(const py::object& code, uint32_t address, Mode mode, Endian order, Isa isa, const SharedSymbols& symbols,
         bool follow, bool lite, Naming naming)
      : owner_(code), code_(code), address_(address), mode_(mode), order_(order), isa_(isa), symbols_(symbols),
        rule_(follow ? ModeRule::by_symbols : ModeRule::fixed), lite_(lite), naming_(naming) {
  }
  // A copy would own the same cached strings in mnemonics_ through bare pointers, and both
  // destructors would drop the same references.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The next batch as a list of Instruction objects or tuples; raises
  // StopIteration at the end. Python iterates over the batches through
  // itertools.chain, which hands out their items at C speed.
  py::list next() {
    // When this returns, the GIL is held again for the objects made below. For 10000 instructions
    // the batches have 4096, 4096 and 1808 entries.
    refill();
    // An empty batch is the end. When the number of instructions is an exact multiple of 4096, the
    // last batch is full, and one more refill that finds nothing ends the iteration.
    if (count_ == 0) throw py::stop_iteration();
    py::list out(count_);
    for (std::size_t n = 0; n < count_; ++n) {
      const Instruction& insn = batch_[n];
      // Either branch yields a new reference, which PyList_SET_ITEM takes over without counting it
      // again. Slots not yet filled are null, which the list's destructor allows if an item
      // throws.
      PyObject* item = lite_ ? lite_tuple(insn) : make_instruction(insn, naming_).release().ptr();
      PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(n), item);
    }
    return out;
  }

 private:
  static constexpr std::size_t batch_size = 4096;

  PyObject* lite_tuple(const Instruction& insn) {
    PyObject* t = PyTuple_New(4);
    if (t == nullptr) throw py::error_already_set();
    py::object tuple = py::reinterpret_steal<py::object>(t);
    PyTuple_SET_ITEM(t, 0, PyLong_FromUnsignedLong(insn.address));
    PyTuple_SET_ITEM(t, 1, PyLong_FromLong(insn.size));
    PyTuple_SET_ITEM(t, 2, mnemonics_.get(insn));
    PyTuple_SET_ITEM(t, 3, text(insn.op_str, insn.op_str_length));
    for (Py_ssize_t k = 0; k < 4; ++k)
      if (PyTuple_GET_ITEM(t, k) == nullptr) throw py::error_already_set();
    // Of ints and strs only, it can be in no reference cycle: the collector
    // need not follow it (it would untrack it at its first pass anyway).
    PyObject_GC_UnTrack(t);
    return tuple.release().ptr();
  }

  void refill() {
    // Cleared before the done_ test, so a call after the end reports an empty batch, not the last
    // one again.
    count_ = 0;
    if (done_) return;
    // Taken before the GIL is released and, as locals go in reverse order, dropped after it is
    // held again. It has to outlast the loop, since ctx points at r.table().
    const SymbolsReader r(symbols_);
    py::gil_scoped_release unlocked;
    DisasmContext ctx = context_of(naming_, isa_, r.table());
    // A new iterator for this batch, resumed from offset_, address_ and mode_, which carry the
    // position from one batch to the next.
    InstructionIterator it(ctx, code_.data + offset_, code_.size - offset_, address_, mode_, order_, rule_);
    while (count_ < batch_size && it.next(batch_[count_])) ++count_;
    // What the iterator left is subtracted from the whole: 10 bytes of MIPS32 code leave 2 after
    // two instructions, so offset_ becomes 8.
    offset_ = code_.size - it.remaining();
    address_ = it.address();
    // Saved because symbols may have switched the mode inside the batch; the next batch starts in
    // the mode this one ended in.
    mode_ = it.mode();
    if (count_ < batch_size) done_ = true;
  }

  py::object owner_;  // keeps the buffer's exporter alive
  Code code_;
  std::size_t offset_ = 0;
  uint32_t address_;
  Mode mode_;
  Endian order_;
  Isa isa_;
  SharedSymbols symbols_;
  ModeRule rule_;
  bool lite_;
  Naming naming_;
  bool done_ = false;
  std::vector<Instruction> batch_ = std::vector<Instruction>(batch_size);  // the first count_ decoded
  std::size_t count_ = 0;
  MnemonicCache mnemonics_;
};

}  // namespace

void bind_instructions(py::module_& m) {
  instruction_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&instruction_spec));
  if (instruction_type == nullptr) throw py::error_already_set();
  // pybind11's add_object takes a reference of its own; the one from PyType_FromSpec stays with
  // instruction_type, so the type outlives the module's attribute.
  m.add_object("Instruction", reinterpret_cast<PyObject*>(instruction_type));

  py::class_<PyOperand>(m, "Operand", "One operand of an Instruction: immutable.")
      .def_property_readonly("kind", [](const PyOperand& o) { return operand_kind_name(o.op.kind); },
                             "'gpr', 'fpr', 'cp0', 'cop', 'fcc', 'imm', 'mem', 'target', 'code' or 'reglist'.")
      .def_property_readonly("name", &PyOperand::name, "A register's name as the listing prints it, else None.")
      .def_property_readonly(
          "reg", [](const PyOperand& o) { return is_register(o.op.kind) ? py::object(py::int_(o.op.reg)) : py::none(); },
          "A register's number, else None.")
      .def_property_readonly(
          "sel",
          [](const PyOperand& o) {
            return o.op.kind == OperandKind::cp0 || o.op.kind == OperandKind::cop ? py::object(py::int_(o.op.sel))
                                                                                  : py::none();
          },
          "cp0: the select; cop: the coprocessor; else None.")
      .def_property_readonly(
          "value",
          [](const PyOperand& o) {
            switch (o.op.kind) {
              case OperandKind::imm:
              case OperandKind::mem:
              case OperandKind::code:
              // For a reglist this is the bit mask that registers() spells out as names.
              case OperandKind::reglist: return py::object(py::int_(o.op.value));
              case OperandKind::target: return py::object(py::int_(o.op.address));
              default: return py::object(py::none());
            }
          },
          "imm: as the processor uses it; mem: the displacement; target: the address; code: the field.")
      .def_property_readonly(
          "shown",
          [](const PyOperand& o) {
            return o.op.kind == OperandKind::imm ? py::object(py::int_(o.op.shown)) : py::none();
          },
          "imm: the number as the text shows it (0xffe8 of -24).")
      .def_property_readonly("base", &PyOperand::base, "mem: the base register's name (None for pc).")
      .def_property_readonly(
          "base_reg",
          [](const PyOperand& o) {
            return o.op.kind == OperandKind::mem && (o.op.flags & operand_pc_relative) == 0
                       ? py::object(py::int_(o.op.reg))
                       : py::none();
          },
          "mem: the base register's number.")
      .def_property_readonly("index", &PyOperand::index, "mem: the index register's name (COP1X), else None.")
      .def_property_readonly(
          "pc_relative", [](const PyOperand& o) { return (o.op.flags & operand_pc_relative) != 0; },
          "MIPS16: taken from the program counter.")
      .def_property_readonly(
          "address",
          [](const PyOperand& o) {
            return o.op.kind == OperandKind::target || (o.op.flags & operand_pc_relative) != 0
                       ? py::object(py::int_(o.op.address))
                       : py::none();
          },
          "target: the address; pc-relative: the address it resolves to; else None.")
      .def_property_readonly(
          "load", [](const PyOperand& o) { return (o.op.flags & operand_load) != 0; },
          "mem: the instruction reads the memory.")
      .def_property_readonly(
          "store", [](const PyOperand& o) { return (o.op.flags & operand_store) != 0; },
          "mem: the instruction writes the memory.")
      .def_property_readonly("registers", &PyOperand::registers, "reglist: the names of the registers.")
      .def("__repr__", &PyOperand::repr);

  m.def(
      "decode",
      [](const py::object& code, uint32_t address, const std::string& mode, const std::string& byteorder,
         const std::string& isa, const SharedSymbols& symbols, const std::string& registers) -> py::object {
        // Holds the buffer for the whole call. The order of these lines also fixes which error a
        // caller sees when several arguments are wrong: the buffer first, the alignment last.
        const Code c(code);
        const Mode md = mode_of(mode);
        const Endian order = byte_order(byteorder);
        const Isa set = instruction_set(isa);
        const Naming naming = naming_of(registers);
        check_alignment(address, md);
        Instruction insn;
        {
          const SymbolsReader r(symbols);
          DisasmContext ctx = context_of(naming, set, r.table());
          insn = morvel::decode(ctx, c.data, c.size, address, md, order);
        }
        if (insn.size == 0) return py::none();
        return make_instruction(insn, naming);
      },
      py::arg("code"), py::arg("address") = 0, py::kw_only(), py::arg("mode") = "mips32",
      py::arg("byteorder") = "big", py::arg("isa") = "classic", py::arg("symbols") = py::none(),
      py::arg("registers") = "names",
      R"(The instruction at the start of `code` (a bytes-like object) at `address`, as an
Instruction; None when `code` is shorter than the instruction.

`mode` 'mips32' (the address a multiple of 4) or 'mips16' (even);
`byteorder` 'big' or 'little', the order of each word (MIPS16: halfword);
`isa` 'classic' or 'mips32r2'; `symbols` labels the targets in op_str;
`registers` 'names' or 'numbers'.)");

  py::class_<Stream>(m, "_InstructionBatches", "The batches of decoded instructions behind morvel.instructions.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Stream::next);
  const py::object chain = py::module_::import("itertools").attr("chain").attr("from_iterable");

  m.def(
      "instructions",
      [chain](const py::object& code, uint32_t address, const std::string& mode, const std::string& isa,
         const std::string& byteorder, const SharedSymbols& symbols, bool follow_symbols, bool lite,
         const std::string& registers) {
        const Mode md = mode_of(mode);
        check_alignment(address, md);
        // Built at the call, so bad arguments raise here and not at the first item; a unique_ptr,
        // because Stream cannot be copied. The py::arg names below match the lambda's parameters
        // by position, and as isa and byteorder are both strings, a swap there would still
        // compile.
        py::object batches = py::cast(std::make_unique<Stream>(code, address, md, byte_order(byteorder),
                                                               instruction_set(isa), symbols, follow_symbols, lite,
                                                               naming_of(registers)));
        // chain.from_iterable asks for a batch when the one before it is used up, so a caller who
        // stops early leaves the later batches undecoded.
        return chain(batches);
      },
      py::arg("code"), py::arg("address") = 0, py::kw_only(), py::arg("mode") = "mips32", py::arg("isa") = "classic",
      py::arg("byteorder") = "big", py::arg("symbols") = py::none(), py::arg("follow_symbols") = true,
      py::arg("lite") = false, py::arg("registers") = "names",
      R"(Iterates over the instructions of a buffer of code from `address` on, until
fewer bytes are left than the next instruction takes.

With `symbols` and `follow_symbols` the mode follows the symbols as the
listing does: a symbol at an address switches to MIPS16 (value address + 1)
or MIPS32 (value address) there; else `mode` holds throughout. `lite`
yields (address, size, mnemonic, op_str) tuples instead of Instruction
objects. The GIL is released while each batch of instructions is decoded.
Other arguments as for decode().)");
}

}  // namespace morvel::python
