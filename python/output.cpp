// SPDX-License-Identifier: MIT
// Every output form of the tool as a method of Image, to bytes or str or to
// a file object, and the tool's whole conversion pass.
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"

namespace morvel::python {

namespace {

// An S3 record's count is one byte and covers four address bytes, the data and the checksum byte:
// 4 + 250 + 1 = 255, the largest value it can hold. The callers check this before they make a
// sink, so a bad value writes nothing.
void check_data_bytes(int data_bytes) {
  if (data_bytes < 1 || data_bytes > 250) {
    throw py::value_error("data_bytes must be 1 to 250, not " + std::to_string(data_bytes));
  }
}


// Copies the names and values out of the table, so that write_file() can go through them with the
// GIL released and after the reader here is gone. No table (None in Python) gives an empty list.
std::vector<std::pair<std::string, uint32_t>> symbols_of(const SharedSymbols& symbols) {
  std::vector<std::pair<std::string, uint32_t>> out;
  if (!symbols) return out;
  const SymbolsReader r(symbols);
  out.reserve(r.table()->size());
  for (const SymbolTable::Symbol s : *r.table()) out.emplace_back(std::string(s.name), s.value);
  return out;
}

// Hands the image to the writer as one file, as the tool's pass does: the
// S4 entries first (the image's file had them before its bytes go out),
// then its runs, the gaps as gap() where `fill_gaps`, and the address of
// its last byte. Runs with the GIL released; a sink to a Python file takes
// it back for each write.
bool write_file(const Image& image, Writer& writer, uint32_t offset, bool fill_gaps,
                const std::vector<std::pair<std::string, uint32_t>>& symbols = {}) {
  // Nothing below may touch a Python object directly. The caller's shared pointer keeps the image
  // alive meanwhile.
  py::gil_scoped_release unlocked;
  writer.start_file();
  for (const auto& [name, value] : symbols) writer.symbol(value, name);
  // The offset goes to the walk only: the symbols above are handed over with their values
  // unchanged.
  ImageWalk walk(image, WalkOptions{offset, fill_gaps});
  ImageRun run;
  // Stays 0 for an image without runs, so the writer's end_file() then gets address 0.
  uint32_t last = 0;
  while (walk.next(run)) {
    // A run without data is a gap, for which only the address and length are known.
    if (run.data != nullptr) writer.bytes(run.address, run.data, run.length);
    else writer.gap(run.address, run.length);
    // One is taken off before the sum, so a run that ends at the top of the address space does not
    // wrap: 0xFFFFFFF0 with 16 bytes gives 0xFFFFFFFF. A run of 0x20 bytes at 0x80001000 gives
    // 0x8000101F. A gap counts like data here.
    last = run.address + static_cast<uint32_t>(run.length - 1);
  }
  writer.end_file(last);
  // The result tells the caller whether the output went out; it is passed on to the sink's
  // finish().
  return writer.flush();
}

// The result of a writer: bytes or str from memory, or None from a file.
template <class Make>
py::object written(const Image& image, const py::object& file, bool binary, uint32_t offset, bool fill_gaps,
                   Make make, const std::vector<std::pair<std::string, uint32_t>>& symbols = {}) {
  // The sink is declared before the writer, so that it outlives it even when an exception unwinds
  // this function.
  PySink sink(file, binary);
  std::unique_ptr<Writer> writer = make(sink.sink());
  // A factory reports failed allocation by a null pointer; pybind11 turns bad_alloc into
  // MemoryError.
  if (!writer) throw std::bad_alloc();
  const bool ok = write_file(image, *writer, offset, fill_gaps, symbols);
  {
    // The writer is destroyed before finish() takes the result, so nothing still holds the sink by
    // then. The GIL is released for it as in write_file(), since a sink to a Python file takes it
    // back by itself.
    py::gil_scoped_release unlocked;
    writer.reset();
  }
  return sink.finish(ok);
}

WordOptions word_options(const std::string& byteorder) {
  return WordOptions{byte_order(byteorder) == Endian::little};
}

// What convert() returned, as Python holds it.
struct PyConvertResult {
  ConvertStatus status = ConvertStatus::ok;
  py::object output = py::none();
  py::object srecords = py::none();
  py::str messages;
  std::size_t inputs_done = 0;
  // Means something only with cannot_open_input, as 0 is also the index of the first input.
  std::size_t failed_input = 0;
  bool out_failed = false;
  bool srecords_failed = false;
  bool read_failed = false;
  py::object input_error = py::none();
  uint64_t error_count = 0;
  std::vector<RecordError> errors;
  std::vector<EntryPoint> entry_points;
};

// An input of convert(): a path opened by the pass, or S-record text held
// by a Python object for the call.
struct HeldInput {
  // For text in memory this is a view of the bytes that `text` exports, and `owner` keeps their
  // object alive. All three must therefore live until the pass has ended. Members are destroyed in
  // reverse order, so the buffer is released before its owner.
  ConvertInput input;
  py::object owner;
  std::optional<py::buffer_info> text;
};

// Only str and path objects are paths here; bytes are S-record text, unlike in load().
HeldInput held_input(const py::handle& item) {
  HeldInput h;
  if (PyUnicode_Check(item.ptr()) || py::hasattr(item, "__fspath__")) {
    const std::string path = name_bytes(py::module_::import("os").attr("fsencode")(item));
    h.input = ConvertInput::file(path);
    return h;
  }
  std::string name;
  py::object data = py::reinterpret_borrow<py::object>(item);
  // The buffer test comes before read(), so an object that offers both, such as an mmap, is used
  // in place and its read() is not called.
  if (!PyObject_CheckBuffer(item.ptr())) {
    if (!py::hasattr(item, "read")) {
      throw py::type_error("an input is a path, S-record text as a bytes-like object, or a file object, not " +
                           std::string(Py_TYPE(item.ptr())->tp_name));
    }
    if (py::hasattr(item, "name")) {
      const py::object n = item.attr("name");
      // A file opened from a descriptor has an integer as its .name; such an input stays without a
      // name.
      if (PyUnicode_Check(n.ptr()) || PyBytes_Check(n.ptr())) name = name_bytes(n);
    }
    data = item.attr("read")();
    if (PyUnicode_Check(data.ptr())) data = py::bytes(name_bytes(data));
  }
  // For a file object the bytes just read have no other owner, so without this reference the view
  // below would point to freed memory once the function returns.
  h.owner = data;
  // An object without a buffer, such as None from read(), raises here.
  h.text = py::reinterpret_borrow<py::buffer>(data).request();
  // Items may be wider than a byte, as long as they lie one after the other. The length below is
  // therefore counted in bytes: three items of four bytes make 12.
  if (h.text->ndim != 1 || h.text->strides[0] != h.text->itemsize) {
    throw py::type_error("S-record text must be a contiguous buffer of bytes");
  }
  h.input = ConvertInput::memory(
      std::string_view(static_cast<const char*>(h.text->ptr), static_cast<std::size_t>(h.text->size * h.text->itemsize)),
      name);
  return h;
}

// Called only when an error is set, so it needs no fallback for an empty code.
py::object os_error(const std::error_code& error, const std::string& file) {
  return py::reinterpret_borrow<py::object>(PyExc_OSError)(error.value(), error.message(), text_of(file));
}

}  // namespace

// Adds the methods to the class object that the caller has already bound. Each one makes a sink
// and a writer, sends the image through write_file() and returns what the sink's finish() gives.
void bind_image_writers(py::class_<Image, SharedImage>& image) {
  image.def(
      "as_listing",
      [](const SharedImage& i, const SharedSymbols& symbols, const std::string& byteorder, bool ocm, uint32_t offset,
         unsigned threads, const py::object& file, const std::string& isa) {
        // The reader and the table must last until written() returns, because the listing writer
        // is given the table by reference.
        const SymbolsReader r(symbols);
        // Stands in for a missing table. It is static and never changed, so calls in several
        // threads can share it.
        static const SymbolTable none;
        const SymbolTable& table = r.table() != nullptr ? *r.table() : none;
        ListingOptions options{byte_order(byteorder) == Endian::little, ocm, threads};
        options.isa = instruction_set(isa);
        // The first false asks for text, the second leaves the gaps out of the walk. The lambda
        // may capture by reference because written() calls it at once and does not keep it.
        return written(*i, file, false, offset, false,
                       [&](const OutputSink& sink) { return make_listing_writer(sink, table, options); });
      },
      py::arg("symbols") = py::none(), py::kw_only(), py::arg("byteorder") = "big", py::arg("ocm") = false,
      py::arg("offset") = 0, py::arg("threads") = 1, py::arg("file") = py::none(), py::arg("isa") = "classic",
      R"(The disassembly listing, as the tool writes it (its default form; -m with `ocm`).

Labelled from `symbols` (a SymbolTable, such as LoadResult.symbols or those
of a separate .s4 file), which also switch the mode to MIPS16 at every
MIPS16 routine. `byteorder` 'little' reverses the bytes of every word (-l),
`offset` is added to every address (-T). `threads` format the lines (0: as
many as the machine lets the process use, as the tool does); the text is
the same. Returns str, or None when written to `file` (a text or binary
file object). `isa` 'classic' lists by the tool's tables, 'mips32r2' by
those of MIPS32 Release 2 and MIPS16e. The GIL is released while it works:
threads may list one image at once.)");
  image.def(
      "as_dump",
      [](const SharedImage& i, const SharedSymbols& symbols, const std::string& byteorder, uint32_t offset,
         const py::object& file) {
        const WordOptions options = word_options(byteorder);
        // Both writers share this one sink, so the order in which they are run is the order of the
        // output.
        PySink sink(file, false);
        const auto entries = symbols_of(symbols);
        std::unique_ptr<Writer> lines = make_symbol_lines_writer(sink.sink());
        std::unique_ptr<Writer> dump = make_dump_writer(sink.sink(), options);
        if (!lines || !dump) throw std::bad_alloc();
        // The S4 entries' lines come first, as -n lists them while the file
        // is read, before its words go out.
        bool ok = entries.empty() || write_file(Image(), *lines, offset, false, entries);
        // The symbol lines come from a pass over an empty Image, which hands the writer the
        // entries and no bytes; without entries that pass is skipped. If it fails, the dump is not
        // started. write_file() flushes at its end, so the lines are out before the first word.
        ok = ok && write_file(*i, *dump, offset, false);
        {
          // Both writers have to be gone before finish() takes the output from the sink they
          // share.
          py::gil_scoped_release unlocked;
          lines.reset();
          dump.reset();
        }
        return sink.finish(ok);
      },
      py::arg("symbols") = py::none(), py::kw_only(), py::arg("byteorder") = "big", py::arg("offset") = 0,
      py::arg("file") = py::none(),
      R"(The word dump (-n): '%08x: %08x' lines of address and word, after a
'%08x: name' line for each of `symbols` (those of the image's own file, for
the tool's output). str, or None to `file`.)");
  image.def(
      "as_binary",
      [](const SharedImage& i, const std::string& byteorder, uint32_t offset, const py::object& file,
         bool fill_gaps) {
        // `fill_gaps` goes to the writer's options and to the walk, and the two must agree. Runs
        // of four bytes at 0x1000 and 0x1008 give 12 bytes with the gap filled and 8 without.
        const BinaryOptions options{word_options(byteorder).little_endian, fill_gaps};
        return written(*i, file, true, offset, fill_gaps,
                       [&](const OutputSink& sink) { return make_binary_writer(sink, options); });
      },
      py::kw_only(), py::arg("byteorder") = "big", py::arg("offset") = 0, py::arg("file") = py::none(),
      py::arg("fill_gaps") = true,
      R"(The binary image (-b): every word as four bytes, the gaps as zeros; 'little'
reverses the bytes of every word (-l). `fill_gaps` False leaves the gaps
out: the segments' bytes run together. bytes, or None to `file` (a binary
file).)");
  image.def(
      "as_srecords",
      [](const SharedImage& i, int data_bytes, uint32_t offset, const py::object& file) {
        check_data_bytes(data_bytes);
        return written(*i, file, false, offset, false,
                       [&](const OutputSink& sink) { return make_srecord_writer(sink, data_bytes); });
      },
      py::kw_only(), py::arg("data_bytes") = 32, py::arg("offset") = 0, py::arg("file") = py::none(),
      "S3 records of `data_bytes` (1 to 250) data bytes each and an S7 record (-s, -B). str, or None to `file`.");
  // One lambda binds both declaration methods. It holds `image` by reference, as it runs only
  // inside this function, but the method it binds copies `c`, because that is called long
  // afterwards.
  const auto declarations = [&image](const char* method, bool c, const char* doc) {
    image.def(
        method,
        [c](const SharedImage& i, const py::object& name, uint32_t offset, const py::object& file) {
          // Only one of the two names is set, and that is what selects the C or the assembler
          // form.
          DeclarationOptions options;
          (c ? options.c_name : options.asm_name) = name_bytes(name);
          // The true makes the walk report the gaps, so the writer gets a gap() call for each,
          // unlike in the listing or the S-records.
          return written(*i, file, false, offset, true,
                         [&](const OutputSink& sink) { return make_declaration_writer(sink, options); });
        },
        py::arg("name"), py::kw_only(), py::arg("offset") = 0, py::arg("file") = py::none(), doc);
  };
  declarations("as_c", true,
               "C data declarations (-C name): an array `name` of the bytes, its size and sum. str, or None to `file`.");
  declarations("as_asm", false,
               "Assembler data declarations (-A name): the bytes, their count and sum. str, or None to `file`.");
  image.def(
      "as_fast",
      [](const SharedImage& i, const SharedSymbols& symbols, bool dmark, bool checksums, uint32_t offset,
         const py::object& file) {
        const FastOptions options{dmark, checksums, true};
        // The symbols go to the same writer as the data, since they belong inside the one block;
        // as_dump() has a writer of its own for them. They are copied before the GIL is released.
        return written(
            *i, file, false, offset, false, [&](const OutputSink& sink) { return make_fast_writer(sink, options); },
            symbols_of(symbols));
      },
      py::arg("symbols") = py::none(), py::kw_only(), py::arg("dmark") = false, py::arg("checksums") = true,
      py::arg("offset") = 0, py::arg("file") = py::none(),
      R"(The fast download format (-f): one block with the marks, the `symbols`
(those of the image's own file, for the tool's output), address records
where the addresses break, the data and the end record. `dmark` marks every
block '/D' (-D); `checksums` False leaves out '/K' and the '/C' records
(-c). str, or None to `file`.)");
}

void bind_output(py::module_& m) {
  py::enum_<ConvertStatus>(m, "ConvertStatus", "How convert() ended.")
      .value("ok", ConvertStatus::ok)
      .value("bad_options", ConvertStatus::bad_options, "nothing done (convert() raises ValueError first)")
      .value("cannot_open_input", ConvertStatus::cannot_open_input,
             "inputs[failed_input] cannot be opened: the pass stopped before it")
      .value("write_failed", ConvertStatus::write_failed, "a write failed: the pass stopped after that input")
      .value("out_of_memory", ConvertStatus::out_of_memory, "memory ran out: what was converted is kept");

  // The errors and entry points are shown with the classes that bind_load() binds, so that must
  // have run before a result is read.
  py::class_<PyConvertResult>(m, "ConvertResult", "What convert() did: the output, the status, the diagnostics.")
      .def_readonly("status", &PyConvertResult::status)
      .def_readonly("output", &PyConvertResult::output, "the converted output as bytes; None when it went to `file`")
      .def_readonly("srecords", &PyConvertResult::srecords,
                    "with a separate `srecords_file` None; else None too (S-records are in `output`)")
      .def_readonly("messages", &PyConvertResult::messages,
                    "the pass's diagnostics in the tool's words ('err -4', 'Entry point 80001000', ...)")
      .def_readonly("inputs_done", &PyConvertResult::inputs_done, "inputs converted whole")
      .def_readonly("failed_input", &PyConvertResult::failed_input, "with cannot_open_input: its index")
      .def_readonly("out_failed", &PyConvertResult::out_failed)
      .def_readonly("srecords_failed", &PyConvertResult::srecords_failed)
      .def_readonly("read_failed", &PyConvertResult::read_failed, "reading an input failed part way")
      .def_readonly("input_error", &PyConvertResult::input_error,
                    "the OSError of the input that could not be opened or read, else None")
      .def_readonly("error_count", &PyConvertResult::error_count)
      .def_readonly("errors", &PyConvertResult::errors, "the records that failed, in input order")
      .def_readonly("entry_points", &PyConvertResult::entry_points, "the entry points, in input order");

  m.def(
      "convert",
      [](const py::object& inputs, const py::object& file, const py::object& srecords_file, bool srecords,
         int data_bytes, bool fast, bool dmark, bool checksums, const std::optional<py::object>& c_name,
         const std::optional<py::object>& asm_name, bool binary, bool dump, bool ocm, const std::string& byteorder,
         uint32_t offset, unsigned threads, const std::string& isa) {
        // Checked even when no S-records are asked for, so a bad value raises ValueError with
        // every output form.
        check_data_bytes(data_bytes);
        ConvertOptions options;
        options.srecords = srecords;
        options.srecord_data_bytes = data_bytes;
        options.fast = fast;
        options.fast_dmark = dmark;
        options.fast_checksums = checksums;
        // An argument of None leaves the option unset, and with it this form of output unselected;
        // the same holds for asm_name.
        if (c_name && !c_name->is_none()) options.c_name = name_bytes(*c_name);
        if (asm_name && !asm_name->is_none()) options.asm_name = name_bytes(*asm_name);
        options.binary = binary;
        options.dump = dump;
        options.ocm = ocm;
        options.little_endian = byte_order(byteorder) == Endian::little;
        options.offset = offset;
        options.threads = threads;
        options.isa = instruction_set(isa);

        std::vector<HeldInput> held;
        // A single input must be recognised before the loop below, because str, bytes and file
        // objects can be iterated too: "a.s3" would otherwise be taken as four paths of one
        // character each.
        const bool one = PyUnicode_Check(inputs.ptr()) || PyObject_CheckBuffer(inputs.ptr()) ||
                         py::hasattr(inputs, "__fspath__") || py::hasattr(inputs, "read");
        if (one) {
          held.push_back(held_input(inputs));
        } else {
          // Every file object is read whole here, before the pass starts, so one that fails to
          // read raises before any output is written. A generator works as well, as it is gone
          // through only once.
          for (const py::handle item : py::iter(inputs)) held.push_back(held_input(item));
        }
        std::vector<ConvertInput> list;
        list.reserve(held.size());
        // The list holds copies of the inputs, but their text still belongs to `held`, which must
        // stay until convert() has returned.
        for (const HeldInput& h : held) list.push_back(h.input);

        // Always binary: the output is bytes even where the chosen form is text.
        PySink out(file, true);
        // Made only for a separate file; without one the S-records go to the main output.
        std::optional<PySink> srec;
        if (!srecords_file.is_none()) srec.emplace(srecords_file, true);
        std::string messages;
        ConvertOutputs outputs;
        outputs.out = out.sink();
        if (srec) outputs.srecords = srec->sink();
        // The messages collect in a C++ string, which needs no GIL, and become a Python str after
        // the pass.
        outputs.messages = OutputSink::memory(messages);

        ConvertResult r;
        {
          py::gil_scoped_release unlocked;
          r = convert(options, list, outputs);
        }
        PyConvertResult result;
        // Both sinks are finished before the status is looked at. When memory ran out, the
        // exception below drops output held in memory, while what already went to a Python file
        // stays there.
        result.output = out.finish(!r.out_failed);
        if (srec) result.srecords = srec->finish(!r.srecords_failed);
        if (r.status == ConvertStatus::out_of_memory) throw std::bad_alloc();
        result.status = r.status;
        result.messages = text_of(messages);
        result.inputs_done = r.inputs_done;
        result.failed_input = r.failed_input;
        result.out_failed = r.out_failed;
        result.srecords_failed = r.srecords_failed;
        result.read_failed = r.read_failed;
        if (r.input_error) {
          // The index is known only for an input that cannot be opened. For a failed read i
          // becomes the list's size, 3 with three inputs, which is out of range, so the OSError
          // carries an empty file name.
          const std::size_t i = r.status == ConvertStatus::cannot_open_input ? r.failed_input : list.size();
          result.input_error = os_error(r.input_error, i < list.size() ? list[i].name : std::string());
        }
        result.error_count = r.error_count;
        result.errors = std::move(r.errors);
        result.entry_points = std::move(r.entry_points);
        return result;
      },
      py::arg("inputs"), py::kw_only(), py::arg("file") = py::none(), py::arg("srecords_file") = py::none(),
      py::arg("srecords") = false, py::arg("data_bytes") = 32, py::arg("fast") = false, py::arg("dmark") = false,
      py::arg("checksums") = true, py::arg("c_name") = py::none(), py::arg("asm_name") = py::none(),
      py::arg("binary") = false, py::arg("dump") = false, py::arg("ocm") = false, py::arg("byteorder") = "big",
      py::arg("offset") = 0, py::arg("threads") = 1, py::arg("isa") = "classic",
      R"(The tool's whole pass: what 'morvel OPTIONS INPUTS...' writes.

`inputs` is one input or a list of them: a path as str or os.PathLike
(opened by the pass), S-record text as a bytes-like object (bytes are text
here, not a path), or a file object (read whole; named by its
.name). The options are the tool's letters by name: srecords (-s),
data_bytes (-B), fast (-f), dmark (-D), checksums=False (-c), c_name (-C),
asm_name (-A), binary (-b), dump (-n), ocm (-m), byteorder='little' (-l),
offset (-T); with none of them the listing. Where several are given, the
first of -s, -f, -C/-A, -b, -n, -m gets the image bytes, as in the tool.
The output is ConvertResult.output (bytes), or goes to `file`; S-records
go to `srecords_file` when given. An input that cannot be opened stops the
pass: status cannot_open_input, with its OSError in input_error.)");
}

}  // namespace morvel::python
