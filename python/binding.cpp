// SPDX-License-Identifier: MIT
// The helpers that the parts of the Python module share (binding.h): the
// symbol table's reader, names and text between bytes and str, the byte
// order and instruction set by name, output to Python, the Cancellation of
// signals and the register hook.
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "binding.h"

namespace morvel::python {

// A null `symbols` leaves the reader without a lock, and table() then answers null. Otherwise the
// loop returns with lock_ held and an index that was found current under that same lock; it stays
// held until the reader is destroyed.
SymbolsReader::SymbolsReader(const SharedSymbols& symbols) : symbols_(symbols) {
  if (!symbols_) return;
  // Released for the whole loop, index building included. The GIL is taken again on return, with
  // lock_ already held.
  py::gil_scoped_release unlocked;
  for (;;) {
    lock_ = std::shared_lock<std::shared_mutex>(symbols_->lock);
    if (symbols_->table.index_current()) return;
    // A shared_mutex cannot turn a shared lock into an exclusive one: asking for the second while
    // holding the first would leave this thread waiting for itself.
    lock_.unlock();
    std::unique_lock<std::shared_mutex> alone(symbols_->lock);
    // Checked again, since another thread may have built the index between the two locks. The loop
    // then takes the shared lock anew and repeats the test, because a symbol may be added before
    // it gets there.
    if (!symbols_->table.index_current()) symbols_->table.build_index();
  }
}

py::str text_of(std::string_view bytes) {
  bool ascii = true;
  for (const char c : bytes) ascii &= static_cast<unsigned char>(c) < 0x80;
  PyObject* s = nullptr;
  if (ascii) {
    // A largest character of 127 gives a compact string of one byte a character, which is why
    // memcpy can fill it.
    s = PyUnicode_New(static_cast<Py_ssize_t>(bytes.size()), 127);
    if (s != nullptr) std::memcpy(PyUnicode_DATA(s), bytes.data(), bytes.size());
  } else {
    // A stray byte 0xff, for example, becomes U+DCFF, which name_bytes() encodes back to 0xff.
    s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  }
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::string name_bytes(const py::handle& name) {
  if (PyBytes_Check(name.ptr())) return std::string(PyBytes_AS_STRING(name.ptr()), PyBytes_GET_SIZE(name.ptr()));
  if (!PyUnicode_Check(name.ptr())) {
    throw py::type_error("a name is str or bytes, not " + std::string(Py_TYPE(name.ptr())->tp_name));
  }
  // A lone surrogate outside U+DC80 to U+DCFF stands for no byte, so encoding it raises
  // UnicodeEncodeError.
  PyObject* b = PyUnicode_AsEncodedString(name.ptr(), "utf-8", "surrogateescape");
  if (b == nullptr) throw py::error_already_set();
  const auto bytes = py::reinterpret_steal<py::bytes>(b);
  return std::string(PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b));
}

Endian byte_order(const std::string& order) {
  if (order == "big") return Endian::big;
  if (order == "little") return Endian::little;
  throw py::value_error("byteorder must be 'big' or 'little', not '" + order + "'");
}

Isa instruction_set(const std::string& isa) {
  if (isa == "classic") return Isa::classic;
  if (isa == "mips32r2") return Isa::mips32r2;
  throw py::value_error("isa must be 'classic' or 'mips32r2', not '" + isa + "'");
}

// Chooses the route that sink() takes: memory for None, the descriptor when fd_ gets set, else the
// callback to write_.
PySink::PySink(const py::object& file, bool binary) : file_(file), binary_(binary) {
  if (file_.is_none()) return;
  if (!py::hasattr(file_, "write")) {
    throw py::type_error("file must have a write() method, not " + std::string(Py_TYPE(file_.ptr())->tp_name));
  }
  write_ = file_.attr("write");
  const py::module_ io = py::module_::import("io");
  if (py::isinstance(file_, io.attr("TextIOBase"))) {
    if (binary_) throw py::type_error("binary output needs a binary file, not a text file");
    // Incremental, because a block may end inside a character: after 0xc3 the decoder gives
    // nothing, and 0xa9 in the next block completes U+00E9.
    decoder_ = py::module_::import("codecs").attr("getincrementaldecoder")("utf-8")("surrogateescape");
    return;
  }
  // A file of the system opened for writing (open(name, "wb")): flushed,
  // then written through its descriptor, with no call back into Python per
  // block. Python's file asks the descriptor for its position, so it goes on
  // after what was written here.
  const bool system_file = py::isinstance(file_, io.attr("FileIO")) ||
                           py::isinstance(file_, io.attr("BufferedWriter")) ||
                           py::isinstance(file_, io.attr("BufferedRandom"));
  // `closed` is asked first, as writable() raises on a closed file. A file that fails either test
  // keeps fd_ at -1 and goes through its own write(), which reports the error.
  if (system_file && !file_.attr("closed").cast<bool>() && file_.attr("writable")().cast<bool>()) {
    // Without this, bytes still in Python's buffer would land after the output written through the
    // descriptor.
    file_.attr("flush")();
    fd_ = file_.attr("fileno")().cast<int>();
  }
}

OutputSink PySink::sink() {
  if (file_.is_none()) return OutputSink::memory(buffer_);
  if (fd_ >= 0) return OutputSink::descriptor(fd_);
  // The callback gets `this`, so the PySink must stay in place for as long as the sink is used.
  return OutputSink::callback(&PySink::write, this);
}

bool PySink::write(void* user, const char* data, std::size_t n) {
  auto& self = *static_cast<PySink*>(user);
  py::gil_scoped_acquire gil;
  // After one exception each later block is refused without calling Python, so the first error is
  // the one reported.
  if (self.error_) return false;
  try {
    const py::memoryview bytes = py::memoryview::from_memory(data, static_cast<py::ssize_t>(n));
    if (self.decoder_) {
      self.write_(self.decoder_.attr("decode")(bytes));
    } else {
      self.write_(bytes);
    }
    return true;
  } catch (py::error_already_set& e) {
    self.error_ = std::move(e);
    return false;
  }
}

py::object PySink::finish(bool flushed) {
  // The kept exception comes before the `flushed` tests: it is the cause when a write() raised and
  // the flush failed for it.
  if (error_) {
    py::error_already_set e = std::move(*error_);
    error_.reset();
    throw e;
  }
  if (!flushed && fd_ >= 0) {
    // The writer keeps no errno: the write that failed is named, not why.
    PyErr_SetObject(PyExc_OSError, py::make_tuple(EIO, "writing to the file failed", file_.attr("name")).ptr());
    throw py::error_already_set();
  }
  if (!flushed) throw std::bad_alloc();
  if (!file_.is_none()) {
    if (decoder_) {
      // The final call makes the decoder give up the bytes of a character left unfinished at the
      // end, as surrogates.
      const py::object tail = decoder_.attr("decode")(py::bytes(), true);
      if (py::len(tail) != 0) write_(tail);
    }
    return py::none();
  }
  if (binary_) return py::bytes(buffer_.data(), buffer_.size());
  return text_of(buffer_);
}

namespace {

bool signal_raised(void* /*context*/) {
  py::gil_scoped_acquire gil;
  // The exception a handler raised stays set as the thread's current error, where raise_stopped()
  // finds it.
  return PyErr_CheckSignals() != 0;
}

}  // namespace

Cancellation python_signals() {
  Cancellation c;
  c.check = &signal_raised;
  return c;
}

void raise_stopped() {
  // error_already_set needs an error to fetch, so KeyboardInterrupt is set when none is pending.
  if (PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_KeyboardInterrupt);
  throw py::error_already_set();
}

PyTarget::PyTarget(const py::object& fn) : fn_(fn) {
  if (fn_.is_none()) return;
  if (!PyCallable_Check(fn_.ptr())) {
    throw py::type_error("target must be a callable (kind, where, size) -> int, not " +
                         std::string(Py_TYPE(fn_.ptr())->tp_name));
  }
  kinds_ = py::module_::import("morvel._morvel").attr("TargetKind");
}

TargetAccess PyTarget::access() {
  if (fn_.is_none()) return {};
  return TargetAccess{&PyTarget::read, this};
}

int32_t PyTarget::read(void* user, int kind, uint32_t where, int size) {
  auto& self = *static_cast<PyTarget*>(user);
  py::gil_scoped_acquire gil;
  // Once the hook has raised, the remaining reads of the call answer 0 without running it again.
  if (self.error_) return 0;
  try {
    const py::object value = self.fn_(self.kinds_(kind), where, size);
    // A register's word, unsigned (0 to 2**32-1) or signed (-2**31 to -1,
    // read as its two's complement: -1 as 0xffffffff); any other int is no
    // word, and is not cut to one.
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    // PyNumber_Index takes an int or an object with __index__; a float raises TypeError here.
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // -1 is also a proper result, so only a pending error tells a failure from it.
    if (n == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    // `overflow` is tested as well because n is -1 for an int too large for long long, which the
    // range test would let through.
    if (overflow != 0 || n < -(1LL << 31) || n > 0xffffffffLL) {
      const std::string text = "the target hook's result " + py::repr(index).cast<std::string>() +
                               " is no 32-bit word (-2**31 to 2**32-1)";
      PyErr_SetString(PyExc_ValueError, text.c_str());
      throw py::error_already_set();
    }
    // 0xffffffff and -1 both arrive here as the word 0xffffffff and return -1.
    return static_cast<int32_t>(static_cast<uint32_t>(n));
  } catch (py::error_already_set& e) {
    self.error_ = std::move(e);
    return 0;
  }
}

void PyTarget::check() {
  if (!error_) return;
  // Moved out and cleared before the throw, so the same exception is not raised by a second
  // check().
  py::error_already_set e = std::move(*error_);
  error_.reset();
  throw e;
}

}  // namespace morvel::python
