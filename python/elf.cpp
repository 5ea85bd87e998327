// SPDX-License-Identifier: MIT
// morvel.elf_symbols: the symbols of an ELF file as morvel-syms reads them
// (its reader, built in where libelf is found).
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "binding.h"

#if MORVEL_PYTHON_ELF
#include "syms/elf_symbols.h"
#endif

namespace morvel::python {

#if MORVEL_PYTHON_ELF
namespace {

// Gives Python the symbol list of an ELF file, read by the syms reader with the GIL released.
// elf_symbols() turns a path or a buffer into bytes, hands them to read_elf_symbols() and moves
// the result into an ElfSymbols; a fault of the file becomes its `fault` and `message`, not an
// exception. The null that fault_name() returns for Fault::none is what tells a good file from a
// bad one. Without MORVEL_PYTHON_ELF the module gets has_elf = False and nothing else from here.
const char* fault_name(syms::Fault f) {
  switch (f) {
    case syms::Fault::none: return nullptr;
    case syms::Fault::empty: return "empty";
    case syms::Fault::not_elf: return "not_elf";
    case syms::Fault::corrupt: return "corrupt";
    case syms::Fault::no_symtab: return "no_symtab";
    case syms::Fault::bad_strtab: return "bad_strtab";
    case syms::Fault::name_past_end: return "name_past_end";
  }
  // Reached by a value that is none of the enumerators; it counts as a fault too, so null stays
  // reserved for Fault::none.
  return "corrupt";
}

struct ElfSymbols {
  std::vector<PySymbol> symbols;
  py::object fault = py::none();
  py::object message = py::none();
  std::size_t micromips = 0;
  std::size_t wide = 0;
};

}  // namespace
#endif

void bind_elf(py::module_& m) {
#if MORVEL_PYTHON_ELF
  m.attr("has_elf") = true;
  py::class_<ElfSymbols>(m, "ElfSymbols", "The symbols of an ELF file, or why it gave none.")
      .def_readonly("symbols", &ElfSymbols::symbols,
                    R"(in address order (functions, then objects, then the rest at one address;
global before local), values with bit 0 set on MIPS16 code, the offset added)")
      .def_readonly("fault", &ElfSymbols::fault,
                    "None, or why the file gave no symbols: 'empty', 'not_elf', 'corrupt', 'no_symtab', "
                    "'bad_strtab', 'name_past_end'")
      .def_readonly("message", &ElfSymbols::message, "with a fault, its text as morvel-syms prints it; else None")
      .def_readonly("micromips", &ElfSymbols::micromips, "symbols of microMIPS code, which morvel cannot list")
      .def_readonly("wide", &ElfSymbols::wide, "values that are no 32-bit address (64-bit files)")
      .def("table",
           [](const ElfSymbols& e) {
             auto s = std::make_shared<Symbols>();
             for (const PySymbol& sym : e.symbols) s->table.add_symbol(sym.name, sym.value);
             // Indexed before it is handed out, so that the first SymbolsReader finds the index
             // current and needs no exclusive lock.
             s->table.build_index();
             return s;
           },
           "The symbols as a SymbolTable, to label a listing with.")
      .def("__iter__", [](const ElfSymbols& e) { return py::iter(py::cast(e.symbols)); })
      .def("__len__", [](const ElfSymbols& e) { return e.symbols.size(); });

  m.def(
      "elf_symbols",
      [](const py::object& source, bool external_only, uint32_t offset) {
        py::object data = source;
        // A str is a path here, but bytes are the file's content; an os.PathLike is known by its
        // __fspath__.
        if (PyUnicode_Check(source.ptr()) || py::hasattr(source, "__fspath__")) {
          data = py::module_::import("builtins").attr("open")(source, "rb").attr("__enter__")();
          py::object f = data;
          try {
            data = f.attr("read")();
          } catch (...) {
            f.attr("close")();
            throw;
          }
          f.attr("close")();
        }
        if (!PyObject_CheckBuffer(data.ptr())) {
          throw py::type_error("elf_symbols() takes a path or a bytes-like object, not " +
                               std::string(Py_TYPE(source.ptr())->tp_name));
        }
        // `info` keeps the buffer exported until the function returns, so the memory stays in
        // place while the reader works without the GIL; a bytearray cannot be resized meanwhile.
        const py::buffer_info info = py::reinterpret_borrow<py::buffer>(data).request();
        syms::FileSymbols f;
        {
          py::gil_scoped_release unlocked;
          // The size is in bytes, not items: ten items of four bytes make 40.
          f = syms::read_elf_symbols(info.ptr, static_cast<std::size_t>(info.size * info.itemsize),
                                     syms::Selection{external_only, offset});
        }
        ElfSymbols out;
        out.symbols.reserve(f.symbols.size());
        for (syms::Symbol& s : f.symbols) out.symbols.push_back({std::move(s.name), s.value});
        if (const char* name = fault_name(f.fault)) {
          out.fault = py::str(name);
          out.message = text_of(syms::describe(f));
        }
        out.micromips = f.micromips;
        out.wide = f.wide;
        return out;
      },
      py::arg("source"), py::kw_only(), py::arg("external_only") = false, py::arg("offset") = 0,
      R"(The symbols of an ELF file (a path, or its bytes) that morvel-syms writes as
S4 records: `external_only` keeps global, weak and unique ones (-g),
`offset` is added to every value (-T). A file that cannot be opened raises
OSError; one that gives no symbols says why in `fault`.)");
#else
  // ElfSymbols and elf_symbols do not exist in such a build; Python code has to look at has_elf
  // before it uses them.
  m.attr("has_elf") = false;
#endif
}

}  // namespace morvel::python
