// SPDX-License-Identifier: MIT
// What the parts of the Python module share: the objects Python holds (an
// image, a symbol table with its lock), names and text between C++ bytes and
// Python str, and output to a Python file object; implemented in
// binding.cpp. The other files each bind one part (bind_*), and module.cpp
// only calls the binders.
#pragma once

#include <pybind11/pybind11.h>

#include <morvel/morvel.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace morvel::python {

// An image that Python objects share: runs, views and walks keep it alive.
// Only its const functions are called, but for the edits of python/edit.cpp,
// which replace it as a whole when nothing else holds it.
using SharedImage = std::shared_ptr<Image>;

// A symbol table with the lock that lets Python threads share it: lookups,
// disassembly and listings read it under the shared lock (with the GIL
// released while they work), adding a symbol takes it alone. The lock is
// only ever waited for with the GIL released, so that a reader that calls
// back into Python (a register hook) cannot deadlock with a thread that
// waits for the table while holding the GIL.
struct Symbols {
  SymbolTable table;
  mutable std::shared_mutex lock;
};
using SharedSymbols = std::shared_ptr<Symbols>;

// The table under its shared lock, its index up to date, so that readers
// (a listing writer among them) never change it.
class SymbolsReader {
 public:
  explicit SymbolsReader(const SharedSymbols& symbols);
  const SymbolTable* table() const { return symbols_ ? &symbols_->table : nullptr; }
  SymbolTable* mutable_table() const { return symbols_ ? &symbols_->table : nullptr; }

 private:
  SharedSymbols symbols_;
  std::shared_lock<std::shared_mutex> lock_;
};

// A symbol as Python holds it (morvel.Symbol): a copy, not tied to a table.
struct PySymbol {
  std::string name;
  uint32_t value = 0;
};

// Python str of bytes: UTF-8, bytes that are no UTF-8 as lone surrogates
// ("surrogateescape", as os.fsdecode), so that every name comes back
// unchanged through name_bytes. ASCII, the usual case, is copied straight.
py::str text_of(std::string_view bytes);
// A read-only memoryview of `n` bytes of an image's memory, which keeps the
// image alive.
py::memoryview image_bytes(const SharedImage& image, const uint8_t* data, std::size_t n);
// The bytes of a name given as str (UTF-8, surrogates back to their bytes)
// or bytes.
std::string name_bytes(const py::handle& name);

// The byte order "big" or "little" (as int.from_bytes names them).
Endian byte_order(const std::string& order);
// The instruction set "classic" (the tool's tables) or "mips32r2".
Isa instruction_set(const std::string& isa);

// The output of a writer: into a string that becomes the result, or to a
// Python file object through its write(). A text file (io.TextIOBase) gets
// the text decoded as text_of does; any other file the bytes, a binary file
// of the system (open(name, "wb")) through its descriptor.
class PySink {
 public:
  // `file` None: into memory. Binary output to a text file is a TypeError.
  PySink(const py::object& file, bool binary);
  OutputSink sink();
  // After the writer's flush(): raises what a write() raised, or
  // MemoryError for a failure of its own; else the result: the output as
  // bytes (binary) or str, or None when it went to a file.
  py::object finish(bool flushed);

 private:
  static bool write(void* user, const char* data, std::size_t n);
  py::object file_;
  bool binary_;
  py::object write_;
  py::object decoder_;  // a text file: the incremental UTF-8 decoder
  int fd_ = -1;         // a binary file of the system: its descriptor
  std::string buffer_;
  std::optional<py::error_already_set> error_;
};

// A register hook of Python: a callable (kind, where, size) -> int that
// TargetAccess calls, or nothing. An exception it raises is kept, the read
// answers 0, and check() raises it once the call into the library returns.
// A Cancellation for the long calls that run with the GIL released: it
// takes the GIL back briefly and runs the signal handlers
// (PyErr_CheckSignals), and says stop when one raised (Ctrl-C's
// KeyboardInterrupt). The call that stopped then raises that exception
// with raise_stopped(), with the GIL held, returning nothing it made.
Cancellation python_signals();
[[noreturn]] void raise_stopped();

class PyTarget {
 public:
  explicit PyTarget(const py::object& fn);
  TargetAccess access();
  void check();

 private:
  static int32_t read(void* user, int kind, uint32_t where, int size);
  py::object fn_;
  py::object kinds_;  // the TargetKind enumeration, for the kind argument
  std::optional<py::error_already_set> error_;
};

// python/load.cpp: load(), loads() and what they return.
void bind_load(py::module_& m);
void bind_image(py::module_& m);
void bind_image_writers(py::class_<Image, SharedImage>& image);
void bind_pictures(py::class_<Image, SharedImage>& image);
// python/edit.cpp: the image's edits, and the loading of Intel HEX and
// binary (load_other_*: false for S-records, which the S-record loader reads).
void bind_image_edits(py::module_& m, py::class_<Image, SharedImage>& image);
bool load_other_format(std::string_view text, const std::string& name, const py::object& format, uint32_t address,
                       LoadResult& out);
bool load_other_file(const std::string& path, const py::object& format, uint32_t address, LoadResult& out);
void bind_symbols(py::module_& m);
void bind_disasm(py::module_& m);
void bind_instructions(py::module_& m);
void bind_output(py::module_& m);
void bind_elf(py::module_& m);

}  // namespace morvel::python
