// SPDX-License-Identifier: MIT
// The two pictures of an image as methods of Image: the memory map as SVG
// (also what a notebook shows for an image) and the listing as HTML.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "binding.h"

namespace morvel::python {

namespace {

// Entry points given as ints or as EntryPoint objects (LoadResult.entry_points).
std::vector<uint32_t> entry_addresses(const py::object& entries) {
  std::vector<uint32_t> out;
  // None, the default for the keyword, gives an empty list, so the map is drawn with no entry
  // point marked.
  if (entries.is_none()) return out;
  for (const py::handle e : entries) {
    // The EntryPoint test comes first and takes just the address out of the object. An int must
    // fit 32 bits without a sign: -1 or 0x100000000 makes the cast throw.
    if (py::isinstance<EntryPoint>(e)) out.push_back(e.cast<const EntryPoint&>().address);
    else if (PyLong_Check(e.ptr())) out.push_back(e.cast<uint32_t>());
    else throw py::type_error("an entry point is an int or an EntryPoint, not " + std::string(Py_TYPE(e.ptr())->tp_name));
  }
  return out;
}

// Data stretches given as AddressRange objects or (start, length) pairs.
std::vector<AddressRange> data_ranges(const py::object& data) {
  std::vector<AddressRange> out;
  if (data.is_none()) return out;
  for (const py::handle d : data) {
    // An AddressRange is taken as it is; whatever else comes is tried as a pair.
    if (py::isinstance<AddressRange>(d)) {
      out.push_back(d.cast<AddressRange>());
    } else {
      try {
        // The length is 64 bits wide because a stretch may cover the whole address space: (0,
        // 0x100000000) has a length that 32 bits can't hold. The start has to fit 32 bits, and a
        // pair that breaks this ends in the same TypeError as an object of the wrong type.
        const auto pair = d.cast<std::pair<uint32_t, uint64_t>>();
        out.push_back(AddressRange{pair.first, pair.second});
      } catch (const py::cast_error&) {
        throw py::type_error("a data stretch is an AddressRange or a (start, length) pair, not " +
                             std::string(Py_TYPE(d.ptr())->tp_name));
      }
    }
  }
  return out;
}

py::object memory_map(const SharedImage& image, const SharedSymbols& symbols, const py::object& entries,
                      const py::object& data, const std::string& title, unsigned named, const py::object& file) {
  MemoryMapOptions options;
  // Python objects are turned into C++ values here, while the GIL is still held; the writer below
  // runs without it and must not touch them.
  options.entry_points = entry_addresses(entries);
  options.data = data_ranges(data);
  options.title = title;
  options.named_symbols = named;
  PySink sink(file, false);
  bool ok;
  {
    // The reader is declared before the GIL is released and lives to the end of the block, so the
    // table pointer stays usable for the whole drawing. With no symbols given the pointer may be
    // null, and it is passed on as such.
    const SymbolsReader r(symbols);
    py::gil_scoped_release unlocked;
    ok = write_memory_map(*image, r.table(), sink.sink(), options);
  }
  // This runs after the block, with the GIL held again, because it makes the Python object to
  // return.
  return sink.finish(ok);
}

}  // namespace

void bind_pictures(py::class_<Image, SharedImage>& image) {
  // memory_map is bound directly, so the arguments named here must stay in the order of its
  // parameters after the image. Only `symbols` can be given by position.
  image.def("as_svg", &memory_map, py::arg("symbols") = py::none(), py::kw_only(),
            py::arg("entry_points") = py::none(), py::arg("data") = py::none(), py::arg("title") = "",
            py::arg("named_symbols") = 12, py::arg("file") = py::none(),
            R"(The memory map of the image as one standalone SVG file (str).

The 32-bit address space as a column, address 0 at the top: each range of
the image a box labelled with its first and last address and its size, long
empty stretches folded with a break mark and their size. Inside the boxes
MIPS32 code (the stretches of even symbols of `symbols`), MIPS16 code (odd
symbols) and `data` (AddressRange objects or (start, length) pairs) differ
in colour and pattern. Every symbol is a tick with its name in a tooltip,
the `named_symbols` of the largest stretches named; `entry_points` (ints or
EntryPoint objects) are marked. Returns None when written to `file`.)");
  // Notebooks look this method up by name and call it without arguments. The 12 repeats the
  // default of `named_symbols` above; change both together to keep the two pictures alike.
  image.def(
      "_repr_svg_", [](const SharedImage& i) { return memory_map(i, nullptr, py::none(), py::none(), "", 12, py::none()); },
      "The memory map, for notebooks.");
  image.def(
      "as_html_listing",
      [](const SharedImage& i, const SharedSymbols& symbols, const std::string& byteorder, const std::string& title,
         const py::object& file, const std::string& isa) {
        HtmlListingOptions options;
        options.little_endian = byte_order(byteorder) == Endian::little;
        options.isa = instruction_set(isa);
        options.title = title;
        PySink sink(file, false);
        bool ok;
        {
          const SymbolsReader r(symbols);
          // The HTML writer takes a reference, not a pointer, so a call without symbols needs a
          // real, empty table. This one is built once, shared by later calls and never changed.
          static const SymbolTable none;
          const SymbolTable& table = r.table() != nullptr ? *r.table() : none;
          py::gil_scoped_release unlocked;
          ok = write_html_listing(*i, table, sink.sink(), options);
        }
        return sink.finish(ok);
      },
      py::arg("symbols") = py::none(), py::kw_only(), py::arg("byteorder") = "big", py::arg("title") = "",
      py::arg("file") = py::none(), py::arg("isa") = "classic",
      R"(The listing as one HTML page (str), usable without a server or network.

Its text is the listing as_listing() gives for the same `symbols`,
`byteorder` and `isa`; every label and branch target is an anchor, every
branch, jump and call target a link to its line, MIPS16 lines are shaded,
and a side list links each symbol. The lines are in blocks that the browser
lays out only when in view, so that long listings stay quick. Returns None
when written to `file`.)");
}

}  // namespace morvel::python
