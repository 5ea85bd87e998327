// SPDX-License-Identifier: MIT
// Disassembly: one instruction to its line, the bulk call over a buffer of
// code, and the branch queries with a register hook of Python.
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"

namespace morvel::python {

namespace {

// The modes a caller can name. Letting the address decide is not one of them: mode_address()
// expresses that by an absent string.
enum class CodeMode { mips32, mips16 };

CodeMode code_mode(const std::string& mode) {
  if (mode == "mips32") return CodeMode::mips32;
  if (mode == "mips16") return CodeMode::mips16;
  throw py::value_error("mode must be 'mips32' or 'mips16', not '" + mode + "'");
}

// The answer points at one of the library's own tables, so a DisasmContext can hold it without
// owning anything.
const char* const* register_names(const std::string& registers) {
  if (registers == "names") return regs_sw;
  if (registers == "numbers") return regs_hw;
  throw py::value_error("registers must be 'names' (zero, at, ...) or 'numbers' ($0, $1, ...), not '" + registers +
                        "'");
}

// The address disasm() takes for `mode`: MIPS32 code lies at a multiple of
// 4 (an address with either low bit set is MIPS16 code), MIPS16 code is
// marked by bit 0.
uint32_t mode_address(uint32_t address, const std::optional<std::string>& mode) {
  // Without a mode the address goes on unchanged, and its low bits select the instruction set.
  if (!mode) return address;
  // 0x1000 becomes 0x1001, and an address that is already odd stays as it is.
  if (code_mode(*mode) == CodeMode::mips16) return address | 1;
  // 0x1002 is refused rather than passed on, since its low bits would make the library read the
  // word as MIPS16 in spite of the mode asked for.
  if ((address & 3) != 0) throw py::value_error("MIPS32 code lies at a multiple of 4");
  return address;
}

// The -m form of a MIPS32 line: only its second field, the instruction word.
void word_column(std::string& line) {
  // Three scans step over leading blanks, the first field and the blanks after it; a fourth finds
  // the end of the second field. "aa bb cc" becomes "bb".
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t p = 0;
  const std::size_t n = line.size();
  while (p < n && space(line[p])) ++p;
  while (p < n && !space(line[p])) ++p;
  while (p < n && space(line[p])) ++p;
  std::size_t q = p;
  while (q < n && !space(line[q])) ++q;
  // With fewer than two fields p has reached n, and substr(n, 0) gives an empty line, not an
  // exception.
  line = line.substr(p, q - p);
}

// A contiguous buffer of bytes held for the call.
struct Code {
  // Owns the view of the Python object's buffer, which `data` points into. While it is held a
  // bytearray cannot be resized, so the pointer stays valid with the GIL released.
  py::buffer_info info;
  const uint8_t* data = nullptr;
  std::size_t size = 0;
};

Code code_of(const py::object& code) {
  if (!PyObject_CheckBuffer(code.ptr())) {
    throw py::type_error("code is a bytes-like object, not " + std::string(Py_TYPE(code.ptr())->tp_name));
  }
  Code c;
  c.info = py::reinterpret_borrow<py::buffer>(code).request();
  // The items must follow one another without gaps. memoryview(b)[::2] over bytes has stride 2 and
  // item size 1, so it is refused, as is anything not of one dimension.
  if (c.info.ndim != 1 || c.info.strides[0] != c.info.itemsize) {
    throw py::type_error("code must be a contiguous buffer");
  }
  c.data = static_cast<const uint8_t*>(c.info.ptr);
  // Counted in bytes, not items: an array of three 4-byte items gives 12.
  c.size = static_cast<std::size_t>(c.info.size * c.info.itemsize);
  return c;
}


// The lines of a stretch of the buffer, one after another in `text`, each
// ending at its offset in `ends`.
struct Lines {
  // Line i runs from the end of line i - 1 (0 for the first) to ends[i]. "ab" and "cde" are stored
  // as "abcde" with ends 2 and 5, which avoids a string of its own for each line.
  std::string text;
  std::vector<std::size_t> ends;
};

// Formats the buffer a stretch of lines at a time: each stretch with the
// GIL released into one reused text (hot in the cache, no fresh pages), then
// its lines become Python strings with the GIL held.
class Disassembler {
 public:
  // The code is kept by reference and the symbols and register names by pointer, so the caller
  // must keep them alive, and the table locked, until run() returns.
  Disassembler(const Code& code, uint32_t address, CodeMode mode, Endian order, const SymbolTable* symbols, bool ocm,
               const char* const* registers, Isa isa)
      : code_(code), address_(address), mode_(mode), order_(order), ocm_(ocm) {
    ctx_.symbols = symbols;
    ctx_.regnames = registers;
    ctx_.isa = isa;
    // Lines are ASCII but for symbol names: only a name that is not makes
    // them go through the UTF-8 decoder.
    if (symbols != nullptr) {
      // One scan up front decides for the whole run: a single name with a byte of 0x80 or more
      // sends all lines through text_of().
      for (const SymbolTable::Symbol s : *symbols) {
        for (const char c : s.name) ascii_ &= static_cast<unsigned char>(c) < 0x80;
      }
    }
  }

  py::list run() {
    // MIPS32: one line a word, so the list is made at its size at once.
    py::list out(mode_ == CodeMode::mips32 ? code_.size / 4 : 0);
    // Declared outside the loop so that clearing it in stretch() can keep its capacity for the
    // next round.
    Lines lines;
    while (at_ < code_.size) {
      {
        // stretch() must touch no Python object while this is in force. The context has no
        // register hook set, so formatting does not call back into Python.
        py::gil_scoped_release unlocked;
        stretch(lines);
      }
      append(out, lines);
    }
    // In MIPS32 mode every slot made at the start must have been filled by now, since a new list's
    // slots are null. Ten bytes of code make two slots and two lines; the last two bytes have
    // neither.
    return out;
  }

 private:
  // Also sets how often the GIL is taken back: a full stretch of MIPS32 covers 8192 * 4 = 32768
  // bytes of code.
  static constexpr std::size_t stretch_lines = 8192;

  // Continues at at_, where the previous stretch stopped, and leaves its lines in `out` for
  // append().
  void stretch(Lines& out) {
    out.text.clear();
    out.ends.clear();
    const Mode mode = mode_ == CodeMode::mips32 ? Mode::mips32 : Mode::mips16;
    for (std::size_t n = 0; n < stretch_lines && at_ < code_.size; ++n) {
      // Unsigned arithmetic wraps at the top of the address space: with a start of 0xfffffffc, the
      // word at offset 4 has address 0.
      const uint32_t address = address_ + static_cast<uint32_t>(at_);
      // The result is the number of bytes used. It moves at_ on, by differing amounts in MIPS16
      // code, where an instruction has one or two halfwords.
      const std::size_t took = disassemble(ctx_, line_, code_.data + at_, code_.size - at_, address, mode, order_);
      if (took == 0) {
        // The rest is shorter than its instruction: no line, as the C++
        // call gives none.
        at_ = code_.size;
        // As at_ is now at the end, run() stops as well, after appending the lines this stretch
        // had already collected.
        break;
      }
      // Must come before the line is added to the text, as the offset in `ends` is taken from the
      // shortened line. MIPS16 lines stay whole even with ocm.
      if (ocm_ && mode_ == CodeMode::mips32) word_column(line_);
      at_ += took;
      out.text += line_;
      out.ends.push_back(out.text.size());
    }
  }

  // Runs with the GIL held. Each string is made with one reference owned here, which the two
  // branches below hand over in different ways.
  void append(py::list& out, const Lines& lines) {
    std::size_t start = 0;
    for (const std::size_t end : lines.ends) {
      const std::size_t n = end - start;
      PyObject* s;
      if (ascii_) {
        s = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
        if (s == nullptr) throw py::error_already_set();
        std::memcpy(PyUnicode_DATA(s), lines.text.data() + start, n);
      } else {
        // release() gives up the wrapper's reference without dropping it, so `s` is owned just as
        // in the ASCII branch.
        s = text_of(std::string_view(lines.text).substr(start, n)).release().ptr();
      }
      if (mode_ == CodeMode::mips32) {
        // PyList_SET_ITEM takes over the reference, so there is no Py_DECREF. made_ runs on across
        // stretches, so that each line gets the next empty slot.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(made_++), s);
      } else {
        const int failed = PyList_Append(out.ptr(), s);
        // PyList_Append adds a reference of its own, so ours is dropped, and before the test, so
        // that a failure does not leak the string.
        Py_DECREF(s);
        if (failed != 0) throw py::error_already_set();
      }
      start = end;
    }
  }

  const Code& code_;
  uint32_t address_;
  CodeMode mode_;
  Endian order_;
  bool ocm_;
  bool ascii_ = true;
  DisasmContext ctx_;
  std::string line_;
  // Offset in bytes of the next instruction, shared by stretch(), which moves it, and run(), which
  // loops on it.
  std::size_t at_ = 0;
  std::size_t made_ = 0;  // lines in the list
};

}  // namespace

void bind_disasm(py::module_& m) {
  // PyTarget looks this enumeration up by name in the module when it gets a callable, and calls it
  // to wrap the `kind` argument of each read.
  py::enum_<TargetKind>(m, "TargetKind", py::arithmetic(), "What a register hook is asked to read.")
      .value("memory_byte", target_memory_byte, "a byte of target memory at `where` (size 1)")
      .value("register", target_register, "the general register numbered `where` (size 0)")
      .value("cop_condition", target_cop_condition, "the condition of coprocessor `where`; non-zero: true");

  m.def(
      "disassemble",
      [](uint32_t word, uint32_t address, const std::optional<std::string>& mode, const SharedSymbols& symbols,
         const std::string& registers, const py::object& target, const std::string& isa) {
        // Declared before the context because access() hands out a pointer to it; it must outlive
        // the disassemble() call.
        PyTarget hook(target);
        DisasmContext ctx;
        ctx.regnames = register_names(registers);
        ctx.isa = instruction_set(isa);
        ctx.target = hook.access();
        const uint32_t at = mode_address(address, mode);
        std::string line;
        {
          // The inner scope gives the table's lock back before the hook's exception is raised or
          // the Python string is made. The hook itself runs while the lock is shared.
          const SymbolsReader r(symbols);
          ctx.symbols = r.table();
          disassemble(ctx, line, at, word);
        }
        // Must precede the result: after an exception the hook answered 0, so the line may show
        // bytes that were not read.
        hook.check();
        return text_of(line);
      },
      py::arg("word"), py::arg("address") = 0, py::kw_only(), py::arg("mode") = py::none(),
      py::arg("symbols") = py::none(), py::arg("registers") = "names", py::arg("target") = py::none(),
      py::arg("isa") = "classic",
      R"(The listing line of one instruction, without a line feed.

`mode` 'mips32' (the address a multiple of 4) or 'mips16'; None chooses by
the address, as the library does: either low bit set is MIPS16 code. For
MIPS16, `word` holds the halfword at the address in bits 31-16 and the next
one in bits 15-0. `symbols` labels the line and the targets; `registers`
'names' (zero, at, ...) or 'numbers' ($0, $1, ...); `target`, a register
hook, reads the bytes a '.word' line shows. `isa` 'classic' (the tool's
tables) or 'mips32r2' (MIPS32 Release 2, and MIPS16e for MIPS16 code).)");

  m.def(
      "disassemble_buffer",
      [](const py::object& code, uint32_t address, const std::string& mode, const std::string& byteorder,
         const SharedSymbols& symbols, bool ocm, const std::string& registers, const std::string& isa) {
        // Holds the buffer until the lambda returns; the Disassembler below only refers to it.
        const Code c = code_of(code);
        const CodeMode cm = code_mode(mode);
        const Endian order = byte_order(byteorder);
        const char* const* names = register_names(registers);
        const Isa set = instruction_set(isa);
        if (cm == CodeMode::mips32 && (address & 3) != 0) throw py::value_error("MIPS32 code lies at a multiple of 4");
        // Unlike disassemble(), an odd address is refused here, 0x1001 for example: `mode` alone
        // selects MIPS16, and the address is where the first byte lies.
        if (cm == CodeMode::mips16 && (address & 1) != 0) throw py::value_error("MIPS16 code lies at an even address");
        // Taken after the arguments are checked, so a bad one raises without waiting for the
        // table. The shared lock then covers the constructor's scan of the names and the whole
        // run.
        const SymbolsReader r(symbols);
        return Disassembler(c, address, cm, order, r.table(), ocm, names, set).run();
      },
      py::arg("code"), py::arg("address") = 0, py::kw_only(), py::arg("mode") = "mips32",
      py::arg("byteorder") = "big", py::arg("symbols") = py::none(), py::arg("ocm") = false,
      py::arg("registers") = "names", py::arg("isa") = "classic",
      R"(The listing lines of a buffer of code (any bytes-like object) from `address` on.

Every word (MIPS32) or instruction (MIPS16: one halfword, or two for an
extended instruction, jal or jalx) becomes one line, as disassemble() writes it.
Only whole instructions are decoded, as the library's disassemble() does:
bytes at the end too few for their instruction (1 to 3 of a MIPS32 word, the
first halfword of an extended MIPS16 instruction without its second, a lone
byte) give no line; pad the buffer with zeros to list them as the tool lists
an unfinished last word. `byteorder` 'big' or 'little' is the order of the bytes of each
word (MIPS16: halfword). The mode holds for the whole buffer: symbols label
the lines but switch no mode (the listing of an image does). `ocm` gives the
-m form of MIPS32 lines, the instruction word alone; `isa` as for
disassemble(). The GIL is released while the lines are formatted.)");

  m.def("instruction_size", &instruction_size, py::arg("address"), py::arg("word"),
        "4 for a MIPS32 instruction (bit 0 of the address clear) or a two-halfword MIPS16 one, else 2.");
  m.def("is_mips16_extended", &is_mips16_extended, py::arg("word"),
        "True when the first halfword of `word` (bits 31-16) is the MIPS16 EXTEND prefix.");

  // The queries; an address with bit 0 set is MIPS16 code where the query
  // says so.
  m.def("is_branch", &is_branch, py::arg("address"), py::arg("word"),
        "True for every branch, jump and call (an odd address: MIPS16, the halfwords in bits 31-16 and 15-0).");
  m.def("is_branch_likely", &is_branch_likely, py::arg("word"),
        "True for the MIPS32 branch-likely forms (beql, bltzall, bc1fl, ...).");
  m.def("is_conditional_branch", &is_conditional_branch, py::arg("address"), py::arg("word"),
        "True for the conditional branches, coprocessor ones included.");
  m.def("is_jump_register", &is_jump_register, py::arg("address"), py::arg("word"),
        "True for jr (MIPS16: jr ra, jr rx, jalr).");
  m.def("is_call", &is_call, py::arg("address"), py::arg("word"),
        "True for jal, jalx and jalr (not for bltzal/bgezal, which are branches).");

  using Target = uint32_t (*)(uint32_t, uint32_t, const TargetAccess&);
  // Binds a query of the common signature with its hook. `q` is captured by value because the
  // bound function outlives this one; `m` is used only during registration, so a reference will
  // do.
  const auto target_query = [&m](const char* name, Target q, const char* doc) {
    m.def(
        name,
        [q](uint32_t address, uint32_t word, const py::object& target) {
          PyTarget hook(target);
          const uint32_t to = q(address, word, hook.access());
          // Checked before `to` is returned, since a target worked out from the 0 of a failed read
          // would look like a real answer.
          hook.check();
          return to;
        },
        py::arg("address"), py::arg("word"), py::arg("target") = py::none(), doc);
  };
  // A branch at 0x1000 with offset 3 gives 0x1000 + 4 + 12 = 0x1010, whether or not its condition
  // holds.
  target_query("branch_target_address", &branch_target_address,
               R"(The static target of a MIPS32 branch or jump: address + 4 + 4 * offset, the
region of the next word for j and jal, the rs register (read through
`target`) for jr and jalr; 0 for any other word.

`target` is a register hook: a callable (kind, where, size) -> int, kind a
TargetKind (register: `where` is the register number; memory_byte: a byte
address; cop_condition: a coprocessor number). Without one every value
reads as 0. An exception it raises is raised by the query.)");
  // Here the condition counts: a branch at 0x1000 that is not taken gives 0x1008.
  target_query("next_address", &next_address,
               R"(Where execution continues: the target of a jump, or of a branch whose
condition holds for the register values `target` gives, else address + 8
(past the delay slot). An odd address is MIPS16 code. 0 for a word that
transfers no control. `target` as for branch_target_address.)");
  target_query("mips16_branch_target_address", &mips16_branch_target_address,
               "MIPS16: the static target (branches keep the mark; jal targets are marked, jalx not).");
  m.def(
      "mips16_gpr",
      [](uint32_t field, const py::object& target) {
        PyTarget hook(target);
        // Signed, unlike the addresses of the queries above: a register that the hook gives as
        // 0xffffffff comes back as -1.
        const int32_t v = mips16_gpr(field, hook.access());
        hook.check();
        return v;
      },
      py::arg("field"), py::arg("target") = py::none(),
      "The value of the general register a 3-bit MIPS16 register field selects, read through `target`.");
}

}  // namespace morvel::python
