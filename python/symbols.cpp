// SPDX-License-Identifier: MIT
// morvel.SymbolTable and morvel.Symbol: the names that label a listing.
#include <pybind11/stl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"

namespace morvel::python {

namespace {

// Copies the name into a string of its own, so the result no longer depends on the table once the
// lock is gone. Callers build it in their return statement, while their reader still lives.
std::optional<PySymbol> held(const std::optional<SymbolTable::Symbol>& s) {
  if (!s) return std::nullopt;
  return PySymbol{std::string(s->name), s->value};
}

std::string hex(uint32_t v) {
  // Ten characters and the closing zero fit easily: 0x1001 gives "0x00001001".
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// Adds (name, value) pairs or Symbols with the table to itself; the names
// are converted first, with the GIL held and without the lock.
void add_all(Symbols& s, const std::vector<std::pair<std::string, uint32_t>>& entries) {
  // The GIL must go before the lock is awaited: a thread that waited with the GIL could block the
  // one holding the lock, if that needs the GIL to go on. On leaving, the reverse order of
  // destruction frees the lock before the GIL is taken back.
  py::gil_scoped_release unlocked;
  std::unique_lock<std::shared_mutex> alone(s.lock);
  // One lock covers the whole batch, and the order of the vector becomes the definition order,
  // which decides between equal names and equal values.
  for (const auto& [name, value] : entries) s.table.add_symbol(name, value);
}

// Collects all items before add_all takes the lock. A bad item therefore throws before anything is
// added, and table.update(table) works, since its iteration has ended by the time the table
// changes.
std::vector<std::pair<std::string, uint32_t>> entries_of(const py::iterable& items) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const py::handle item : items) {
    // Symbol needs a branch of its own: it can be iterated but has no indexing, so the sequence
    // check below would refuse it.
    if (py::isinstance<PySymbol>(item)) {
      const auto& s = item.cast<const PySymbol&>();
      out.emplace_back(s.name, s.value);
      continue;
    }
    // The borrow only wraps the object and checks nothing. The sequence check has to stand left of
    // len(), which would raise its own error for an object without a length.
    const auto pair = py::reinterpret_borrow<py::sequence>(item);
    if (!PySequence_Check(item.ptr()) || py::len(pair) != 2) {
      throw py::type_error("a symbol is a Symbol or a (name, value) pair");
    }
    out.emplace_back(name_bytes(pair[0]), pair[1].cast<uint32_t>());
  }
  return out;
}

}  // namespace

void bind_symbols(py::module_& m) {
  // Just the name and the value are stored; `mips16` and `address` are worked out from the value.
  // For 0x80001001 they are True and 0x80001000.
  py::class_<PySymbol>(m, "Symbol", "A symbol: its name and value; bit 0 of the value marks a MIPS16 routine.")
      .def(py::init([](const py::object& name, uint32_t value) { return PySymbol{name_bytes(name), value}; }),
           py::arg("name"), py::arg("value"))
      .def_property_readonly("name", [](const PySymbol& s) { return text_of(s.name); })
      .def_readonly("value", &PySymbol::value)
      .def_property_readonly("mips16", [](const PySymbol& s) { return (s.value & 1) != 0; },
                             "True for a MIPS16 routine (bit 0 of the value set)")
      .def_property_readonly("address", [](const PySymbol& s) { return s.value & ~uint32_t{1}; },
                             "the address the routine starts at: the value without the MIPS16 mark")
      .def("__iter__", [](const PySymbol& s) { return py::iter(py::make_tuple(text_of(s.name), s.value)); },
           "name, value = symbol")
      .def("__eq__",
           [](const PySymbol& a, const py::object& b) -> py::object {
             // NotImplemented lets Python ask the other operand and then fall back to identity, so
             // comparing with a str or a tuple gives False, not an exception.
             if (!py::isinstance<PySymbol>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             const auto& s = b.cast<const PySymbol&>();
             // Equality and __hash__ must go on using the same two fields, or equal symbols could
             // land in different places of a set or dict.
             return py::bool_(a.name == s.name && a.value == s.value);
           })
      .def("__hash__", [](const PySymbol& s) { return py::hash(py::make_tuple(py::bytes(s.name), s.value)); })
      .def("__repr__", [](const PySymbol& s) {
        return "Symbol(" + std::string(py::repr(text_of(s.name))) + ", " + hex(s.value) + ")";
      });

  py::class_<Symbols, SharedSymbols>(m, "SymbolTable",
                                     R"(Symbols that label a listing, from S4 records or added by hand.

Iteration is in definition order. Lookups behave as if the table were kept
in descending value order, the earliest defined first among equal values.
Any number of threads may use one table; adding waits for them.)")
      .def(py::init([](const std::optional<py::iterable>& symbols) {
             auto s = std::make_shared<Symbols>();
             // The items are converted before add_all is called, and if that throws, no table
             // reaches Python.
             if (symbols) add_all(*s, entries_of(*symbols));
             return s;
           }),
           py::arg("symbols") = py::none(), "A table of the given Symbols or (name, value) pairs, in order.")
      .def(
          "add",
          [](Symbols& s, const py::object& name, uint32_t value) { add_all(s, {{name_bytes(name), value}}); },
          py::arg("name"), py::arg("value"), "Adds a symbol (bit 0 of the value set for a MIPS16 routine).")
      .def(
          "update", [](Symbols& s, const py::iterable& symbols) { add_all(s, entries_of(symbols)); },
          py::arg("symbols"),
          R"(Adds Symbols or (name, value) pairs in order, such as another table's:
table.update(other) labels as the tool does with the files in that order.)")
      .def("__len__",
           [](const SharedSymbols& s) {
             const SymbolsReader r(s);
             return r.table()->size();
           })
      .def("__iter__",
           [](const SharedSymbols& s) {
             // Iteration runs over a snapshot. The lock is held only while copying, so a loop body
             // may add to the same table; what it adds doesn't show up in the running loop.
             std::vector<PySymbol> all;
             {
               const SymbolsReader r(s);
               all.reserve(r.table()->size());
               for (const SymbolTable::Symbol sym : *r.table()) all.push_back({std::string(sym.name), sym.value});
             }
             // The Python list is made after the reader is gone, from strings that belong to the
             // snapshot.
             return py::iter(py::cast(std::move(all)));
           })
      .def(
          "find",
          [](const SharedSymbols& s, const py::object& name) {
            // The name is converted before the reader is made, so a name that can't be converted
            // raises without the table being involved.
            const std::string key = name_bytes(name);
            const SymbolsReader r(s);
            return held(r.table()->find(key));
          },
          py::arg("name"), "The symbol of this name defined first, or None.")
      .def("__contains__",
           [](const SharedSymbols& s, const py::object& name) {
             const std::string key = name_bytes(name);
             const SymbolsReader r(s);
             return r.table()->find(key).has_value();
           })
      .def(
          "__getitem__",
          [](const SharedSymbols& s, const py::object& name) {
            const std::string key = name_bytes(name);
            const SymbolsReader r(s);
            const auto found = r.table()->find(key);
            // The message is the repr of the key as the caller gave it, as with a dict.
            if (!found) throw py::key_error(std::string(py::repr(name)));
            return PySymbol{std::string(found->name), found->value};
          },
          py::arg("name"),
          "table[name]: the Symbol of that name defined first, as find() gives it; KeyError if none")
      .def(
          "at_or_below",
          [](const SharedSymbols& s, uint32_t address) {
            const SymbolsReader r(s);
            // The mark counts in the comparison: a MIPS16 routine with value 0x1001 doesn't label
            // address 0x1000, but does label 0x1001 and 0x1002.
            return held(r.table()->at_or_below(address));
          },
          py::arg("address"),
          R"(The symbol that labels `address`: the greatest value at or below it (the
MIPS16 mark included), the earliest defined of equal values; None if none.)")
      .def(
          "label",
          [](const SharedSymbols& s, uint32_t address) -> std::optional<py::str> {
            std::optional<SymbolTable::Symbol> found;
            std::string text;
            {
              const SymbolsReader r(s);
              found = r.table()->at_or_below(address);
              // The name is copied while the reader lives; after the block only the value, a plain
              // number, is read from `found`.
              if (found) text = found->name;
            }
            if (!found) return std::nullopt;
            // The value is never above the address, so the unsigned difference can't wrap. It is
            // taken from the value with its mark: for `main` at 0x1001, address 0x1004 gives
            // 'main+0x3'.
            if (address != found->value) {
              char offset[16];
              std::snprintf(offset, sizeof offset, "+0x%x", address - found->value);
              text += offset;
            }
            return text_of(text);
          },
          py::arg("address"),
          R"(The label of `address`: the name of at_or_below(), and '+0x%x' of the
offset when the address lies past its value ('main', 'main+0x10'). None if
no symbol lies at or below the address. label_column() gives the listing's
column.)")
      .def(
          "label_column",
          [](const SharedSymbols& s, uint32_t address, int width) -> std::optional<py::str> {
            // The width is signed so that a negative one gets as far as this check and raises
            // ValueError.
            if (width < 0 || width > 4096) throw py::value_error("width must be 0 to 4096");
            std::string text;
            {
              const SymbolsReader r(s);
              text = r.table()->label_of(address, width);
            }
            // An empty column stands for no symbol at or below the address and becomes None.
            if (text.empty()) return std::nullopt;
            return text_of(text);
          },
          py::arg("address"), py::arg("width") = 12,
          R"(The label column of a listing line: the name of at_or_below(), cut and
right-aligned to `width` characters (12, the listing's; 0 leaves it whole),
then seven spaces or '+0x%-4x' of the offset. None if no symbol lies at or
below the address.)")
      .def(
          "mode_at",
          [](const SharedSymbols& s, uint32_t address) -> std::optional<std::string> {
            // Declared outside the block so that the reader is gone before the mode is turned into
            // text.
            std::optional<Mode> mode;
            {
              const SymbolsReader r(s);
              mode = r.table()->mode_at(address);
            }
            if (!mode) return std::nullopt;
            return *mode == Mode::mips16 ? "mips16" : "mips32";
          },
          py::arg("address"),
          R"('mips16' or 'mips32', the mode a symbol that starts exactly at `address`
sets in a listing (a MIPS16 one wins), or None when none starts there.)")
      .def(
          "symbol_list",
          [](const SharedSymbols& s) {
            std::string text;
            {
              const SymbolsReader r(s);
              r.table()->append_symbol_list(text);
            }
            // The text is complete before the reader goes; the Python string is made from it
            // afterwards.
            return text_of(text);
          },
          "Every symbol as a '%08x name' line, in descending value order.")
      .def("copy",
           [](const SharedSymbols& s) {
             auto c = std::make_shared<Symbols>();
             const SymbolsReader r(s);
             // Only the table is copied, not the whole Symbols: its mutex can't be copied, and the
             // new object has a lock of its own.
             c->table = *r.table();
             return c;
           })
      .def("__repr__", [](const SharedSymbols& s) {
        const SymbolsReader r(s);
        return "<SymbolTable: " + std::to_string(r.table()->size()) + " symbols>";
      });
}

}  // namespace morvel::python
