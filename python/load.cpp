// SPDX-License-Identifier: MIT
// load() and loads(): S-records, Intel HEX and binary into a LoadResult,
// with its record errors and entry points.
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "binding.h"

namespace morvel::python {

namespace {

// The OSError of a file that cannot be opened or read: OSError(errno,
// message, file), which Python turns into its subclass (FileNotFoundError,
// IsADirectoryError, ...).
py::object os_error(const std::error_code& error, const std::string& file) {
  // An error code that holds no error would give errno 0, so code and message then both come from
  // EIO and the exception still names a failure.
  const int code = error ? error.value() : EIO;
  const std::string message = error ? error.message() : std::generic_category().message(EIO);
  return py::reinterpret_borrow<py::object>(PyExc_OSError)(code, message, text_of(file));
}

// PyErr_SetObject() must come first: the constructor of error_already_set takes over the error
// that is set in the interpreter at that moment. Both steps need the GIL.
[[noreturn]] void raise(const py::object& exception) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

// What a loader returned, as Python holds it.
struct PyLoadResult {
  LoadStatus status = LoadStatus::ok;
  // Stays None unless the status is read_error; held() throws for a file that cannot be opened.
  py::object error = py::none();
  py::object image;  // the Image: changed in place by its edits, so held as the one Python object
  SharedSymbols symbols;
  std::vector<RecordError> errors;
  std::vector<EntryPoint> entry_points;
  uint64_t lines = 0;
  uint64_t skipped_lines = 0;
  py::object diagnostic = py::none();
};

// An input that gave nothing at all (an ELF file given by mistake) warns
// with NoRecordsWarning, the file named; an empty one only says so in
// LoadResult.diagnostic.
PyLoadResult held(LoadResult&& r, const std::string& file, const LoadCounts& counts) {
  // These three statuses leave by an exception before any part of the result is built. Only ok and
  // read_error go on to give a LoadResult.
  if (r.status == LoadStatus::cancelled) raise_stopped();
  if (r.status == LoadStatus::cannot_open) raise(os_error(r.error, file));
  if (r.status == LoadStatus::out_of_memory) throw std::bad_alloc();
  PyLoadResult out;
  out.lines = counts.lines;
  out.skipped_lines = counts.skipped_lines;
  // The diagnostic is made from r, so this must come before the moves below, which empty its
  // image, symbols, errors and entry points.
  if (const std::string d = load_diagnostic(r, counts); !d.empty()) {
    out.diagnostic = text_of(d);
    // An input of 3 lines without a record warns, one of 0 lines does not. The callers pass an
    // empty LoadCounts for the other formats, so those never warn here either.
    if (counts.lines > 0) {
      const py::object warning = py::module_::import("morvel._morvel").attr("NoRecordsWarning");
      const std::string text = (file.empty() ? std::string("<text>") : file) + ": " + d;
      // Where the program's warning filters turn this warning into an error, warn() raises, the
      // exception leaves held() and the caller gets no LoadResult.
      py::module_::import("warnings").attr("warn")(text_of(text), warning, 3);
    }
  }
  out.status = r.status;
  // A failed read does not raise: the caller gets what was read before it, with the OSError as a
  // value to look at.
  if (r.status == LoadStatus::read_error) out.error = os_error(r.error, file);
  out.image = py::cast(std::make_shared<Image>(std::move(r.image)));
  // The last entry point wins: records that give 0x80001000 and then 0x80002000 leave the image's
  // entry at 0x80002000. Without entry points the attribute is not touched. It has to be read
  // before the move of r.entry_points below.
  if (!r.entry_points.empty()) out.image.attr("entry") = r.entry_points.back().address;
  out.symbols = std::make_shared<Symbols>();
  out.symbols->table = std::move(r.symbols);
  out.errors = std::move(r.errors);
  out.entry_points = std::move(r.entry_points);
  return out;
}

// S-record text held by a bytes-like object, loaded with the GIL released.
PyLoadResult load_buffer(const py::object& data, const std::string& name, const py::object& format = py::none(),
                         uint32_t address = 0) {
  // This reference owns the bytes for the whole call. For a str it is the only owner of the
  // encoded copy that the buffer and the string view below point into.
  py::object bytes = data;
  if (PyUnicode_Check(data.ptr())) bytes = py::bytes(name_bytes(data));
  if (!PyObject_CheckBuffer(bytes.ptr())) {
    throw py::type_error("S-record text is str or a bytes-like object, not " +
                         std::string(Py_TYPE(data.ptr())->tp_name));
  }
  // The buffer stays exported until info is destroyed, at the end of the function and so with the
  // GIL held again. Meanwhile a bytearray cannot be resized by another thread while the loader
  // reads it unlocked.
  const py::buffer_info info = py::reinterpret_borrow<py::buffer>(bytes).request();
  // The number of dimensions is tested first, so that strides[0] exists. memoryview(b)[::2] has a
  // stride of 2 and is refused, as is an array of four-byte integers for its item size.
  if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1) {
    throw py::type_error("S-record text must be a contiguous buffer of bytes");
  }
  const std::string_view text(static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size));
  LoadResult r;
  LoadCounts counts;
  // True means that r was filled from another format, and false goes on to the S-records. `format`
  // and `address` matter only to this call. The empty counts leave lines and skipped_lines at 0 in
  // the result.
  if (load_other_format(text, name, format, address, r)) return held(std::move(r), name, LoadCounts{});
  {
    // Declared before the GIL is released, so it is also destroyed after the GIL is taken back:
    // both ends of its life run with the GIL held.
    const Cancellation signals = python_signals();
    py::gil_scoped_release unlocked;
    r = load_srecords_from_text(text, name, counts, signals);
  }
  return held(std::move(r), name, counts);
}

// Here bytes are a path: load(b"a.s3") opens a file, while loads(b"...") takes its bytes as the
// text itself.
bool is_path(const py::handle& o) {
  return PyUnicode_Check(o.ptr()) || PyBytes_Check(o.ptr()) || py::hasattr(o, "__fspath__");
}

PyLoadResult load(const py::object& source, const std::optional<std::string>& name, const py::object& format,
                  uint32_t address) {
  // Paths are tested before read(), so an object with both __fspath__ and read() is opened by its
  // path.
  if (is_path(source)) {
    // os.fsencode() takes str, bytes and path objects alike and gives the bytes of the file
    // system's encoding, so a name that is not valid Unicode still reaches the loader unchanged.
    const py::object fspath = py::module_::import("os").attr("fsencode")(source);
    const std::string path = name_bytes(fspath);
    LoadResult r;
    LoadCounts counts;
    if (load_other_file(path, format, address, r)) {
      if (name && r.status != LoadStatus::cannot_open)
        for (RecordError& e : r.errors) e.file = *name;
      return held(std::move(r), path, LoadCounts{});
    }
    {
      const Cancellation signals = python_signals();
      py::gil_scoped_release unlocked;
      r = load_srecords(path, counts, signals);
    }
    // `name` replaces the path only in the records' diagnostics. held() still gets the path, so
    // after load("/tmp/x", name="rom.s3") an error reads "rom.s3:5: ..." while an OSError or a
    // warning names /tmp/x.
    if (name && r.status != LoadStatus::cannot_open) {
      for (RecordError& e : r.errors) e.file = *name;
      for (EntryPoint& e : r.entry_points) e.file = *name;
    }
    return held(std::move(r), path, counts);
  }
  if (!py::hasattr(source, "read")) {
    throw py::type_error("load() takes a path or a file object with read(), not " +
                         std::string(Py_TYPE(source.ptr())->tp_name) + " (loads() takes text)");
  }
  // A given name wins, even an empty one. Otherwise .name counts only as str or bytes: a file
  // opened from a descriptor has an integer there, which leaves the name empty, shown as "<text>"
  // in a warning.
  std::string file = name.value_or("");
  if (!name && py::hasattr(source, "name")) {
    const py::object n = source.attr("name");
    if (PyUnicode_Check(n.ptr()) || PyBytes_Check(n.ptr())) file = name_bytes(n);
  }
  // The whole file is read into memory at once. A text file's str is encoded by load_buffer(), and
  // a read() that returns None is refused there with TypeError.
  return load_buffer(source.attr("read")(), file, format, address);
}

// Calls the Python enum class with the code's number, so that Python sees a RecordResult or a
// SymbolResult and not a bare integer. The classes are looked up in the module at each call.
py::object code_of(const RecordError& e) {
  const py::module_ m = py::module_::import("morvel._morvel");
  if (e.code.is_symbol_result()) return m.attr("SymbolResult")(static_cast<int>(e.code.symbol_result()));
  return m.attr("RecordResult")(static_cast<int>(e.code.record_result()));
}

}  // namespace

void bind_load(py::module_& m) {
  // The call returns a new reference, which reinterpret_steal takes over without counting it
  // again. held() finds the class by this attribute name, so the two must stay the same.
  m.attr("NoRecordsWarning") = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "morvel._morvel.NoRecordsWarning",
      "Warned by load() and loads() for an input of lines that holds no S-record at all.", PyExc_UserWarning,
      nullptr));
  py::enum_<LoadStatus>(m, "LoadStatus", "How a load ended (record errors do not count).")
      .value("ok", LoadStatus::ok, "the whole input was read")
      .value("cannot_open", LoadStatus::cannot_open, "the file cannot be opened (load() raises OSError)")
      .value("read_error", LoadStatus::read_error, "reading failed part way: what was read before is kept")
      .value("out_of_memory", LoadStatus::out_of_memory, "memory ran out (load() raises MemoryError)")
      .value("cancelled", LoadStatus::cancelled, "a signal's handler raised (load() raises its exception)");
  py::enum_<RecordKind>(m, "RecordKind", "The kind of a record that failed.")
      .value("data", RecordKind::data, "S1, S2, S3: its bytes are lost; the tool prints 'err CODE'")
      .value("entry", RecordKind::entry, "S7, S8, S9: the entry point is lost")
      .value("symbols", RecordKind::symbols, "S4: the entries after the fault are lost");
  // py::arithmetic adds the ordering operators to the enum's equality, here and for SymbolResult.
  py::enum_<RecordResult>(m, "RecordResult", py::arithmetic(),
                          "The code of a failed data or entry record; the tool prints 'err' and its number.")
      .value("ok", record_ok)
      .value("bad_digit", record_bad_digit, "a character is no hexadecimal digit, or the line is too short")
      .value("bad_length", record_bad_length, "the line's length disagrees with its count")
      .value("bad_type", record_bad_type, "not a record of the kind asked for")
      .value("bad_checksum", record_bad_checksum, "the checksum disagrees");
  py::enum_<SymbolResult>(m, "SymbolResult", py::arithmetic(), "The code of a failed S4 symbol record.")
      .value("ok", symbols_ok)
      .value("bad_count", symbols_bad_count, "the count is no pair of digits")
      .value("bad_entry", symbols_bad_entry, "a value is no eight digits, or a name has no ','")
      .value("bad_end", symbols_bad_end, "the closing field is no pair of digits");

  // File names go through text_of() because pybind11's own conversion of std::string decodes UTF-8
  // and raises for a name that is not.
  py::class_<RecordError>(m, "RecordError", "A record that failed: its kind, code, text, file and line.")
      .def_property_readonly("kind", [](const RecordError& e) { return e.kind; }, "data, entry or symbols")
      .def_property_readonly("code", &code_of, "a RecordResult (data, entry) or a SymbolResult (symbols)")
      .def_property_readonly("text", [](const RecordError& e) { return std::string(record_error_text(e.code)); },
                             "the code's text, e.g. 'bad checksum'")
      .def_property_readonly("file", [](const RecordError& e) { return text_of(e.file); },
                             "the name given to the loader")
      .def_property_readonly("line", [](const RecordError& e) { return e.line; }, "the line, 1 for the first")
      .def("__str__",
           [](const RecordError& e) {
             // Gives for example "rom.s3:12: bad checksum".
             return text_of(e.file + ":" + std::to_string(e.line) + ": " + record_error_text(e.code));
           })
      .def("__repr__", [](const RecordError& e) {
        return text_of("RecordError(kind=" + std::string(e.kind == RecordKind::data    ? "data"
                                                           : e.kind == RecordKind::entry ? "entry"
                                                                                         : "symbols") +
                       ", code=" + std::to_string(e.code.value()) + ", text='" + record_error_text(e.code) +
                       "', file='" + e.file + "', line=" + std::to_string(e.line) + ")");
      });

  py::class_<EntryPoint>(m, "EntryPoint", "An entry point of an S7, S8 or S9 record.")
      .def_property_readonly("address", [](const EntryPoint& e) { return e.address; },
                             "as the record gives it (no offset added)")
      .def_property_readonly("file", [](const EntryPoint& e) { return text_of(e.file); })
      .def_property_readonly("line", [](const EntryPoint& e) { return e.line; })
      .def("__repr__", [](const EntryPoint& e) {
        // A 32-bit address takes ten characters and the closing zero, such as 0x80001000, so 16
        // bytes hold it.
        char address[16];
        std::snprintf(address, sizeof address, "0x%08x", e.address);
        return text_of("EntryPoint(address=" + std::string(address) + ", file='" + e.file +
                       "', line=" + std::to_string(e.line) + ")");
      });

  // The classes of the image and the symbols are bound after this one. That works because pybind11
  // looks them up when a value is converted, not here. The two vectors become a new list at each
  // access, so appending to result.errors changes only that copy.
  py::class_<PyLoadResult>(m, "LoadResult",
                           "What a load gave: the image, the symbol table, the record errors and entry points.")
      .def_readonly("status", &PyLoadResult::status, "ok, or read_error when reading failed part way")
      .def_readonly("error", &PyLoadResult::error, "with read_error the OSError of the failed read, else None")
      .def_readonly("image", &PyLoadResult::image, "the memory image of the data records")
      .def_readonly("symbols", &PyLoadResult::symbols, "the S4 entries")
      .def_readonly("errors", &PyLoadResult::errors, "the records that failed, in input order")
      .def_readonly("entry_points", &PyLoadResult::entry_points, "the entry points, in input order")
      .def_readonly("lines", &PyLoadResult::lines, "the lines read")
      .def_readonly("skipped_lines", &PyLoadResult::skipped_lines,
                    "the lines that gave nothing: all of them when no S1 to S9 record was read")
      .def_readonly("diagnostic", &PyLoadResult::diagnostic,
                    "when nothing was read: 'no S-records (all 3 lines skipped)', 'no S-records (an empty "
                    "input)'; else None")
      .def("__repr__", [](const PyLoadResult& r) {
        // The record count is asked of the Image at each call, so it follows later edits; the
        // counts of errors and entry points are those of the load.
        return "<LoadResult: " + py::str(r.image.attr("record_count")).cast<std::string>() + " data records, " +
               std::to_string(r.symbols->table.size()) + " symbols, " + std::to_string(r.errors.size()) +
               " errors, " + std::to_string(r.entry_points.size()) + " entry points>";
      });

  m.def("load", &load, py::arg("source"), py::arg("name") = py::none(), py::kw_only(),
        py::arg("format") = py::none(), py::arg("address") = 0,
        R"(Loads S-records from a path (str, bytes or os.PathLike) or a file object.

Intel HEX is read where the content starts with ':' or format='ihex';
format='binary' reads the bytes as they are, from `address` on.

A file object is read with read() (text or binary); its errors and entry
points are named after `name`, else its own .name. A file that cannot be
opened raises OSError (FileNotFoundError, IsADirectoryError, ...) with its
errno; bad records are reported in LoadResult.errors. An input of lines
without a single S1 to S9 record (an ELF file given by mistake) warns with
NoRecordsWarning and says so in LoadResult.diagnostic.)");
  // Binds load_buffer() directly, so `name` is a plain string here: None is refused, where load()
  // accepts it.
  m.def("loads", &load_buffer, py::arg("text"), py::arg("name") = "", py::kw_only(), py::arg("format") = py::none(),
        py::arg("address") = 0,
        R"(Loads S-record text given as str or a bytes-like object; `name` names
it in the errors and entry points. The text is not kept.)");
}

}  // namespace morvel::python
