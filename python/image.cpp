// SPDX-License-Identifier: MIT
// morvel.Image: ranges, bytes and words by address, and the walk over its
// runs and gaps.
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"

namespace morvel::python {

namespace {

// Bytes of an image's memory behind the buffer protocol: a memoryview of it
// holds this object, which holds the image.
struct ImageBytes {
  // Shares ownership of the image, so the memory at `data` stays allocated while a memoryview is
  // left, even after Python has dropped the Image itself.
  SharedImage image;
  const uint8_t* data;
  std::size_t size;
};

// A run of the walk as Python sees it.
struct Run {
  uint32_t address = 0;
  // 64 bits, since one run may cover the whole address space: 2**32 bytes do not fit 32 bits.
  uint64_t length = 0;
  py::object data;  // memoryview, or None for a gap
};

// The walk over an image's runs, a Python iterator.
class Runs {
 public:
  // image_ is declared before walk_ and so is built first; the walk is made from *image_, not from
  // the parameter, which has been moved from by then.
  Runs(SharedImage image, WalkOptions options) : image_(std::move(image)), walk_(*image_, options) {}
  Run next() {
    ImageRun run;
    if (!walk_.next(run)) throw py::stop_iteration();
    Run out{run.address, run.length, py::none()};
    // A gap arrives with a null data pointer and keeps None. The view of a real run holds the
    // image on its own, so it may outlive this iterator.
    if (run.data != nullptr) out.data = image_bytes(image_, run.data, static_cast<std::size_t>(run.length));
    return out;
  }

 private:
  SharedImage image_;
  ImageWalk walk_;
};

// At least eight hex digits: 0x1000 gives 0x00001000, and a value over 32 bits grows, so 2**32
// gives 0x100000000. The longest result is 2 + 16 characters and the terminator, 19 of the 24.
std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
  return text;
}

// 2**32 itself is accepted, as a read of the whole address space needs it; 2**32 + 1 is the first
// size refused, before anything is allocated.
std::size_t checked_size(uint64_t size) {
  if (size > (uint64_t{1} << 32)) throw py::value_error("size must be at most 2**32 bytes, the whole address space");
  return static_cast<std::size_t>(size);
}

// The merged segments as runs (and the gaps between them where asked).
std::vector<Run> merged_runs(const SharedImage& i, uint32_t offset, bool gaps, uint64_t max_fill) {
  std::vector<Run> out;
  uint64_t end = 0;
  bool first = true;
  // Relies on the ranges coming in ascending order: `end` is the address after the previous range,
  // and what lies between it and r.start is the gap. `first` keeps the addresses below the first
  // range from counting as one.
  for (const AddressRange& r : i->address_ranges()) {
    if (gaps && !first && r.start > end) {
      // Cuts the gap into pieces of at most max_fill, which must not be 0 or `at` would stand
      // still. With one range ending before 0x110, the next starting at 0x140 and max_fill 0x20,
      // the pieces are 0x110 with 0x20 bytes and 0x130 with 0x10.
      for (uint64_t at = end; at < r.start;) {
        const uint64_t n = std::min<uint64_t>(max_fill, r.start - at);
        // The sum is made in 64 bits and cut to 32, so an offset wraps modulo 2**32: 0xfffffff0 +
        // 0x20 gives 0x10.
        out.push_back(Run{static_cast<uint32_t>(at + offset), n, py::none()});
        at += n;
      }
    }
    first = false;
    // Widened before adding: a range that ends at the top of the address space gives 2**32 here,
    // where 32 bits would give 0.
    end = uint64_t{r.start} + r.length;
    const std::size_t n = checked_size(r.length);
    Run run{r.start + offset, r.length, py::none()};
    // One record holding the whole range allows a view without a copy. Otherwise the range is
    // copied into a bytes object below.
    if (const uint8_t* p = i->view(r.start, n)) {
      run.data = image_bytes(i, p, n);
    } else {
      // Allocated without contents, then filled in place by read(), which saves a second copy.
      // reinterpret_steal hands the new reference to run.data first, so an exception later on
      // frees it.
      PyObject* b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
      if (b == nullptr) throw py::error_already_set();
      run.data = py::reinterpret_steal<py::bytes>(b);
      i->read(r.start, reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(b)), n);
    }
    out.push_back(std::move(run));
  }
  return out;
}

}  // namespace

py::memoryview image_bytes(const SharedImage& image, const uint8_t* data, std::size_t n) {
  // The memoryview takes its own reference to the holder through the buffer protocol, so the local
  // one can go at the end of this function.
  const py::object holder = py::cast(ImageBytes{image, data, n});
  PyObject* view = PyMemoryView_FromObject(holder.ptr());
  if (view == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::memoryview>(view);
}

void bind_image(py::module_& m) {
  py::class_<ImageBytes>(m, "_ImageBytes", py::buffer_protocol())
      .def_buffer([](ImageBytes& b) {
        // One dimension of unsigned bytes with a stride of 1. buffer_info wants a pointer to
        // non-const, hence the cast; the final `true` marks the buffer read-only, so Python
        // refuses writes through the view.
        return py::buffer_info(const_cast<uint8_t*>(b.data), 1, py::format_descriptor<uint8_t>::format(), 1,
                               {static_cast<py::ssize_t>(b.size)}, {1}, true);
      });

  py::class_<AddressRange>(m, "AddressRange", "Addresses start to start + length - 1 (modulo 2**32).")
      .def(py::init([](uint32_t start, uint64_t length) { return AddressRange{start, length}; }), py::arg("start"),
           py::arg("length"))
      .def_readonly("start", &AddressRange::start)
      .def_readonly("length", &AddressRange::length)
      .def_property_readonly("stop", [](const AddressRange& r) { return uint64_t{r.start} + r.length; },
                             "start + length, not wrapped (as range() counts)")
      .def("__eq__", [](const AddressRange& a, const AddressRange& b) { return a.start == b.start && a.length == b.length; })
      .def("__hash__", [](const AddressRange& r) { return py::hash(py::make_tuple(r.start, r.length)); })
      .def("__iter__", [](const AddressRange& r) { return py::iter(py::make_tuple(r.start, r.length)); },
           "start, length = range")
      .def("__repr__", [](const AddressRange& r) {
        return "AddressRange(start=" + hex(r.start) + ", length=" + std::to_string(r.length) + ")";
      });

  py::class_<Run>(m, "Run", "A run of the walk: bytes at consecutive addresses, or a gap (data None) of zeros.")
      .def_readonly("address", &Run::address)
      .def_readonly("length", &Run::length)
      .def_readonly("data", &Run::data, "a read-only memoryview of the image's bytes; None for a gap")
      .def_property_readonly("is_gap", [](const Run& r) { return r.data.is_none(); })
      .def("__repr__", [](const Run& r) {
        return "Run(address=" + hex(r.address) + ", length=" + std::to_string(r.length) +
               (r.data.is_none() ? ", gap)" : ")");
      });

  py::class_<Runs>(m, "Runs", "An iterator over the runs of an image in address order.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Runs::next);

  py::class_<Image, SharedImage> image(m, "Image",
                                 R"(A memory image: the data records of a file in address order, or bytes added.

Any number of threads may read it at once. Its edits (add, fill, crop, ...)
change it in place while nothing else holds it (BufferError otherwise).
Addresses are 32 bits and count modulo 2**32.)",
                                       py::dynamic_attr());
  image.def(py::init([] { return std::make_shared<Image>(); }), "An empty image.")
      .def_property_readonly("empty", &Image::empty, "True when no record brought a byte")
      .def("__bool__", [](const Image& i) { return !i.empty(); })
      .def_property_readonly("record_count", &Image::record_count, "data records that brought bytes")
      .def_property_readonly("byte_count", &Image::byte_count,
                             "bytes of all records; a byte that several records give counts each time")
      .def_property_readonly(
          "address_ranges", [](const Image& i) { return i.address_ranges(); },
          "the covered addresses in ascending order, overlapping and adjacent records merged, split at 2**32")
      .def_property_readonly(
          "lowest_address", [](const Image& i) { return i.lowest_address(); },
          "the lowest address, None for an empty image")
      .def_property_readonly(
          "highest_address", [](const Image& i) { return i.highest_address(); },
          "the last address of the last range, None for an empty image")
      .def("byte_at", &Image::byte_at, py::arg("address"),
           "The byte at `address` as an int; None for a gap. Where records overlap, the one read last.")
      .def("__contains__", [](const Image& i, uint32_t address) { return i.byte_at(address).has_value(); })
      .def(
          "__getitem__",
          [](const Image& i, uint32_t address) {
            const auto b = i.byte_at(address);
            // Tests whether there is a byte, not its value: a stored 0 is returned as 0.
            if (!b) throw py::key_error(hex(address));
            return *b;
          },
          py::arg("address"), "image[address]: the byte there; KeyError for a gap")
      .def(
          "read",
          [](const SharedImage& i, uint32_t address, uint64_t size, uint8_t fill) {
            const std::size_t n = checked_size(size);
            py::bytes out(nullptr, 0);
            PyObject* b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
            if (b == nullptr) throw py::error_already_set();
            // Ownership goes to `out` before the read, so the object is freed if read() throws;
            // dst points into the same object.
            out = py::reinterpret_steal<py::bytes>(b);
            auto* dst = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(b));
            {
              // The allocation above and the return below need the GIL; the copy between them
              // works on raw memory and lets other Python threads run. Nothing in this block may
              // call the Python API.
              py::gil_scoped_release unlocked;
              i->read(address, dst, n, fill);
            }
            return out;
          },
          py::arg("address"), py::arg("size"), py::arg("fill") = 0,
          "The `size` bytes from `address` on as bytes, the bytes of gaps as `fill`.")
      .def(
          "view",
          [](const SharedImage& i, uint32_t address, uint64_t size) -> py::object {
            const std::size_t n = checked_size(size);
            if (n == 0) throw py::value_error("size must be at least 1");
            const uint8_t* p = i->view(address, n);
            if (p == nullptr) return py::none();
            return image_bytes(i, p, n);
          },
          py::arg("address"), py::arg("size"),
          R"(The image's own memory of `size` bytes from `address` on as a read-only
memoryview, without a copy, when they all come from one record; None
otherwise (read() copies them). The view keeps the image alive.)")
      .def(
          "word_at",
          [](const Image& i, uint32_t address, const std::string& byteorder) {
            return i.word_at(address, byte_order(byteorder));
          },
          py::arg("address"), py::arg("byteorder") = "big",
          "The four bytes from `address` on as a word, 'big' or 'little' endian; None when any is in a gap.")
      .def(
          "runs",
          [](const SharedImage& i, uint32_t offset, bool gaps, uint64_t max_fill) {
            // Refused even when `gaps` is false. With gaps, a piece of 0 bytes would keep the loop
            // in merged_runs from advancing.
            if (max_fill == 0) throw py::value_error("max_fill must be at least 1");
            return merged_runs(i, offset, gaps, max_fill);
          },
          py::arg("offset") = 0, py::arg("gaps") = false, py::arg("max_fill") = uint64_t{1} << 20,
          R"(The image's segments in address order, as a list of Run: records that
overlap or touch merged into one run (its data a memoryview of the image
where one record holds it, else bytes), and with `gaps` the gaps between
them as runs of data None of at most `max_fill` bytes. `offset` is added to
every address. record_runs() gives a run per record.)")
      .def(
          "record_runs",
          [](const SharedImage& i, uint32_t offset, bool gaps, uint64_t max_fill) {
            if (max_fill == 0) throw py::value_error("max_fill must be at least 1");
            // Lazy, unlike runs(): a Run is made when Python asks for the next one. The iterator
            // shares the image until it is freed.
            return Runs(i, WalkOptions{offset, gaps, max_fill});
          },
          py::arg("offset") = 0, py::arg("gaps") = false, py::arg("max_fill") = uint64_t{1} << 20,
          R"(The runs the tool's writers get, in address order: each record's bytes as
one run, and with `gaps` the gaps between them as runs of zeros (data None)
of at most `max_fill` bytes. `offset` is added to every address.)")
      .def_property_readonly(
          "segments", [](const SharedImage& i) { return merged_runs(i, 0, false, 1); },
          "runs(): the merged segments, each a Run with address, length and data")
      .def("__repr__", [](const Image& i) {
        // Comes first because an empty image has no lowest or highest address, and the code below
        // dereferences both optionals.
        if (i.empty()) return std::string("<Image: empty>");
        return "<Image: " + std::to_string(i.record_count()) + " records, " +
               std::to_string(i.address_ranges().size()) + " ranges, " + hex(*i.lowest_address()) + "-" +
               hex(*i.highest_address()) + ">";
      });
  bind_image_writers(image);
  bind_pictures(image);
  bind_image_edits(m, image);
}

}  // namespace morvel::python
