// SPDX-License-Identifier: MIT
// morvel.Image as an image you can change: built empty or from bytes,
// added to, filled, cropped, moved, merged, checksummed, compared, written
// as Intel HEX and S-records of any type; and Intel HEX and binary files
// loaded.
//
// The bytes of an edited image are held as an EditImage in the instance's
// __dict__ (so that a run of edits converts the image once); the image's
// read-only Image is made afresh from it by sync(), which the package
// (morvel/__init__.py) calls before each method that reads it, so that every
// reading method, walk and writer sees the edits, and a run of edits that
// ends in writing Intel HEX or S-records of these methods makes none. An
// edit is refused (BufferError) while anything else holds the image: a
// memoryview of its memory, a walk of its runs, a call in another thread
// that reads it. Edits keep the GIL.
#include <pybind11/stl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "morvel/edit.h"
#include "morvel/image_files.h"

namespace morvel::python {

namespace {

// Python methods on an image work on an EditImage kept in the instance's `__dict__` under `_edit`,
// which edit_of() creates on first use and hands out by reference. Changes to its bytes go through
// change(), which refuses a shared image and sets `_dirty`; sync() later rebuilds the read-only
// Image and clears the flag. The entry point and header live apart, as `_entry` and `_header`, and
// for_writing() copies them in just before records are written. Writers, checksums and compare()
// read the EditImage directly, so they need no sync(). The two load functions at the end fill a
// LoadResult instead and return false to leave the input to the S-record loader.
struct EditCache {
  EditImage edit;
};

// Pads to eight digits but does not cut: 0x1000 gives "0x00001000", and an end address of 2**32
// gives the nine digits "0x100000000". The buffer has room for the 16 digits of any 64-bit value.
std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
  return text;
}

// Shows the last address held, not the one after it: start 0x1000 with length 0x100 gives
// "0x00001000-0x000010ff". The sum is done in 64 bits so that a range ending at the top of the
// address space does not wrap. Needs a length of at least 1.
std::string range_text(const AddressRange& r) { return hex(r.start) + "-" + hex(uint64_t{r.start} + r.length - 1); }

// The result refers to the instance's own dict, not to a copy, so assigning to a key here changes
// the image's state.
py::dict dict_of(const py::object& self) { return self.attr("__dict__").cast<py::dict>(); }

// The image's bytes as an EditImage: the one kept from the last edit, or
// one made from the read-only image.
EditImage& edit_of(const py::object& self) {
  // The reference returned stays valid while `_edit` stays in the dict. Once it exists it is
  // preferred to the read-only image, which may be behind. Creating it does not set `_dirty`,
  // since the two hold the same bytes at that point.
  py::dict d = dict_of(self);
  if (d.contains("_edit")) return d["_edit"].cast<EditCache&>().edit;
  const SharedImage image = self.cast<SharedImage>();
  auto cache = std::make_shared<EditCache>();
  cache->edit = EditImage::from_image(*image);
  // py::cast shares ownership through the shared_ptr holder, so the EditCache outlives the local
  // `cache` and the reference returned below does not dangle.
  d["_edit"] = py::cast(cache);
  return cache->edit;
}

// Runs `op` on the image's bytes; the read-only image is made afresh from
// them when something next reads it (sync, which the package calls before
// every reading method of the image).
template <class Op>
auto change(const py::object& self, Op&& op) {
  // The copy of the pointer is deliberate: the count tested next is 2 when nobody else holds the
  // image, one for the instance and one for this variable. Taking it by reference instead would
  // call for another limit.
  SharedImage image = self.cast<SharedImage>();
  // The instance's own holder and this copy; anything more reads it.
  if (image.use_count() > 2) {
    throw py::buffer_error(
        "the image is in use (a memoryview of it, a walk of its runs, or a call in another thread): "
        "release it before changing the image");
  }
  EditImage& edit = edit_of(self);
  // `op` has to return a value for `result` to hold, which is why edits with nothing to report
  // return 0. If `op` throws, `_dirty` is left as it was; the bounds checks of range_of() throw
  // before the edit they guard begins.
  auto result = op(edit);
  // Set even when a merge was refused for overlaps, which costs at most one needless rebuild in
  // sync().
  dict_of(self)["_dirty"] = true;
  return result;
}

// The read-only image made of the edited bytes, where an edit changed them.
void sync(const py::object& self) {
  // With no `_dirty` key or a false one, the read-only image is current and nothing is rebuilt, so
  // calling this before each read is cheap. A true `_dirty` implies that `_edit` exists, because
  // change() calls edit_of() first. The new content is assigned into the existing Image, so the
  // instance keeps the same object, and the flag is cleared last: if the rebuild throws, the next
  // call tries again.
  py::dict d = dict_of(self);
  if (!d.contains("_dirty") || !d["_dirty"].cast<bool>()) return;
  const SharedImage image = self.cast<SharedImage>();
  *image = d["_edit"].cast<EditCache&>().edit.to_image();
  d["_dirty"] = false;
}

// `overwrite` is tested first because `overlap` defaults to "error" in add(): with overwrite=True
// that default must not win.
Overlap overlap_rule(const std::string& overlap, bool overwrite) {
  if (overwrite) return Overlap::later_wins;
  if (overlap == "error") return Overlap::error;
  if (overlap == "later") return Overlap::later_wins;
  if (overlap == "earlier") return Overlap::earlier_wins;
  throw py::value_error("overlap must be 'error', 'later' or 'earlier', not '" + overlap + "'");
}

// Always throws. It names at most eight ranges to keep the message short: nine overlaps give eight
// ranges followed by " ...".
void raise_overlaps(const AddResult& r) {
  std::string text = "the bytes overlap the image at";
  for (std::size_t k = 0; k < r.overlaps.size() && k < 8; ++k) {
    text.push_back(' ');
    text.append(range_text(r.overlaps[k]));
  }
  if (r.overlaps.size() > 8) text.append(" ...");
  text.append(" (overlap='later' or 'earlier' says which bytes stay)");
  throw py::value_error(text);
}

// The bytes of a bytes-like object.
std::string_view buffer_bytes(const py::object& data, py::buffer_info& info) {
  // The view returned points into the Python object's memory, and `info` is what keeps that buffer
  // held. The caller therefore owns `info` and must keep it alive for as long as it uses the view.
  info = py::reinterpret_borrow<py::buffer>(data).request();
  // The stride test turns away stepped slices such as memoryview(b)[::2], whose bytes do not lie
  // side by side and could not be read through one pointer and a size.
  if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1)
    throw py::type_error("the bytes must be a contiguous buffer of bytes");
  return std::string_view(static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size));
}

// An empty result means that no format was named, and callers read it differently: parse() turns
// it into automatic detection, while image_of() takes a bytes object without a format as plain
// binary.
std::optional<FileFormat> format_of(const py::object& format) {
  if (format.is_none()) return std::nullopt;
  const auto f = file_format_by_name(format.cast<std::string>());
  if (!f) throw py::value_error("format must be 'srec', 'ihex', 'binary' or None, not '" + format.cast<std::string>() + "'");
  return f;
}

// Text of S-records or Intel HEX parsed into an image; a bad record is a ValueError.
EditImage parse(std::string_view text, std::optional<FileFormat> format, uint32_t address, const std::string& name) {
  ReadOptions o;
  // `address` goes in as the binary address; records bring addresses of their own.
  o.format = format.value_or(FileFormat::automatic);
  o.binary_address = address;
  ReadResult r = read_image_text(text, name, o);
  if (r.status == LoadStatus::out_of_memory) throw std::bad_alloc();
  // One bad record rejects the whole text, so a caller that parses before it edits leaves its
  // image untouched. The message gives the first error and counts the rest: three errors end in
  // "(and 2 more)".
  if (!r.errors.empty()) {
    const RecordError& e = r.errors.front();
    throw py::value_error(e.file + ":" + std::to_string(e.line) + ": " + record_error_text(e.code) +
                          (r.errors.size() > 1 ? " (and " + std::to_string(r.errors.size() - 1) + " more)" : ""));
  }
  // std::move is needed because `r.image` is a member of a local, which a plain return would copy.
  return std::move(r.image);
}

// Data given to add(): bytes at an address, text of records, another image.
EditImage image_of(const py::object& data, uint32_t address, std::optional<FileFormat> format) {
  // Returns a copy of the other image's edited bytes, including edits not yet synced. Being a
  // copy, it also lets an image be added to itself without merge() reading from what it is
  // changing. `address` and `format` play no part here.
  if (py::isinstance<Image>(data)) return edit_of(data);
  if (PyUnicode_Check(data.ptr())) {
    const std::string text = name_bytes(data);
    return parse(text, format, address, "");
  }
  if (!PyObject_CheckBuffer(data.ptr()))
    throw py::type_error("add() takes bytes, text of records (str) or an Image, not " +
                         std::string(Py_TYPE(data.ptr())->tp_name));
  py::buffer_info info;
  const std::string_view bytes = buffer_bytes(data, info);
  // Bytes are parsed as records only when a record format is named. Without one, b"S1..." is
  // stored as those characters at `address`, whereas the same text given as str goes through
  // parse() and is recognized by its content.
  if (format && *format != FileFormat::binary) return parse(bytes, format, address, "");
  EditImage e;
  e.add(address, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Overlap::later_wins);
  return e;
}

// Gives at least one byte in every case that returns: an int from 0 to 255 becomes a single byte,
// and an empty buffer is refused. The repeating edits and the `p[0]` in as_binary() rely on that.
std::vector<uint8_t> pattern_of(const py::object& value) {
  if (py::isinstance<py::int_>(value)) {
    const int v = value.cast<int>();
    if (v < 0 || v > 255) throw py::value_error("a fill byte is 0 to 255");
    return {static_cast<uint8_t>(v)};
  }
  py::buffer_info info;
  const std::string_view b = buffer_bytes(value, info);
  if (b.empty()) throw py::value_error("the fill value is at least one byte");
  return std::vector<uint8_t>(b.begin(), b.end());
}

// start, stop (not included) as a range; None: the image's own bounds.
AddressRange range_of(const EditImage& e, const std::optional<uint64_t>& start, const std::optional<uint64_t>& stop) {
  // Worked in 64 bits because `stop` may be 2**32, one past the last address. An image holding
  // 0x1000 to 0x10ff gives a = 0x1000, b = 0x1100 and length 0x100. An empty image without bounds
  // gives 0 and 0, a range of length 0.
  const uint64_t a = start ? *start : e.lowest_address().value_or(0);
  const uint64_t b = stop ? *stop : (e.empty() ? a : uint64_t{*e.highest_address()} + 1);
  if (a > 0xffffffffu || b > (uint64_t{1} << 32)) throw py::value_error("addresses are below 2**32");
  // Equal bounds pass as an empty range. The error can also come from a default: `start` = 0x2000
  // on an image that ends at 0x10ff makes `stop` 0x1100, which is below it.
  if (b < a) throw py::value_error("stop is below start");
  return AddressRange{static_cast<uint32_t>(a), b - a};
}

// A missing `_entry` and one set to None both mean no entry point. This value, not the one inside
// the EditImage, is what the `entry` property shows.
std::optional<uint32_t> entry_of(const py::object& self) {
  py::dict d = dict_of(self);
  if (d.contains("_entry") && !d["_entry"].is_none()) return d["_entry"].cast<uint32_t>();
  return std::nullopt;
}

// An empty string stands for no header, whether `_header` is missing or holds empty bytes.
std::string header_of(const py::object& self) {
  py::dict d = dict_of(self);
  if (d.contains("_header")) return name_bytes(d["_header"]);
  return std::string();
}

// The image to write: the bytes with the entry point and header asked for.
EditImage& for_writing(const py::object& self, const py::object& entry, const py::object& header) {
  EditImage& e = edit_of(self);
  // Both fields are set again on every write, so an entry or header passed for one call does not
  // leak into the next: `_entry` and `_header` stay unchanged and are copied in afresh. None as an
  // argument means the image's own value, not that there is none.
  e.set_entry(entry.is_none() ? entry_of(self) : std::optional<uint32_t>(entry.cast<uint32_t>()));
  e.set_header(header.is_none() ? header_of(self) : name_bytes(header));
  return e;
}

// Turns the writer's status into a Python result. Two failures become exceptions here, and
// std::bad_alloc reaches Python as MemoryError; any other failure is passed to the sink as false,
// so that finish() deals with it.
py::object finish_write(PySink& sink, WriteStatus s) {
  if (s == WriteStatus::too_high) throw py::value_error(write_status_text(s));
  if (s == WriteStatus::out_of_memory) throw std::bad_alloc();
  return sink.finish(s == WriteStatus::ok);
}

// Holds the comparison's result by value, so it does not depend on either image afterwards. In
// Python its truth is the reverse of `equal`: `if a.compare(b):` runs when the images differ.
struct Diff {
  ImageDiff d;
};

}  // namespace

void bind_image_edits(py::module_& m, py::class_<Image, SharedImage>& image) {
  // Registered so that edit_of() can store one in a `__dict__`; py::cast fails for a type pybind11
  // does not know. The holder must be the same shared_ptr type that edit_of() creates. It has no
  // constructor, so Python code cannot make one.
  py::class_<EditCache, std::shared_ptr<EditCache>>(m, "_EditCache");

  py::class_<Diff>(m, "ImageDiff", "Where two images differ: lists of AddressRange in ascending order.")
      .def_property_readonly("equal", [](const Diff& d) { return d.d.equal(); })
      .def("__bool__", [](const Diff& d) { return !d.d.equal(); }, "True when the images differ")
      .def_property_readonly("only_a", [](const Diff& d) { return d.d.only_a; }, "held by the first image alone")
      .def_property_readonly("only_b", [](const Diff& d) { return d.d.only_b; }, "held by the second image alone")
      .def_property_readonly("different", [](const Diff& d) { return d.d.different; },
                             "held by both, with other bytes")
      .def("__repr__", [](const Diff& d) {
        return "<ImageDiff: " + std::string(d.d.equal() ? "equal" : "different") + ", " +
               std::to_string(d.d.only_a.size()) + " only in a, " + std::to_string(d.d.only_b.size()) +
               " only in b, " + std::to_string(d.d.different.size()) + " different>";
      });

  image.def("_sync", &sync, "Makes the read-only image of the edited bytes (the package calls it).");
  image.def(py::init([](const py::object& data, uint32_t address, const py::object& format) {
              // Converts at once to a finished read-only Image; the new instance gets its own
              // `_edit` when a method first asks for it.
              return std::make_shared<Image>(image_of(data, address, format_of(format)).to_image());
            }),
            py::arg("data"), py::arg("address") = 0, py::kw_only(), py::arg("format") = py::none(),
            R"(An image of `data`: bytes at `address`, text of S-records or Intel HEX (str,
or bytes with format='srec' or 'ihex'), or a copy of another Image.)");

  image.def(
      "add",
      [](const py::object& self, const py::object& data, uint32_t address, const std::string& overlap,
         bool overwrite, const py::object& format) {
        // The rule is checked and the data parsed before change() is entered, so a wrong argument
        // or a bad record raises while the image is still untouched.
        const Overlap rule = overlap_rule(overlap, overwrite);
        EditImage other = image_of(data, address, format_of(format));
        const AddResult r = change(self, [&](EditImage& e) { return e.merge(other, rule); });
        if (rule == Overlap::error && !r.ok()) raise_overlaps(r);
        // An entry point already set on this image stays; the other image's is taken only where
        // there was none. This comes after the overlap check, so a refused add() does not bring in
        // an entry point.
        if (py::isinstance<Image>(data) && !entry_of(self) && entry_of(data)) dict_of(self)["_entry"] = entry_of(data);
        return r.overlaps;
      },
      py::arg("data"), py::arg("address") = 0, py::kw_only(), py::arg("overlap") = "error",
      py::arg("overwrite") = false, py::arg("format") = py::none(),
      R"(Adds bytes at `address`, the records of S-record or Intel HEX text (str), or
another Image. Where they meet bytes held, `overlap` decides: 'error' (a
ValueError naming the ranges, nothing added), 'later' (the new bytes win;
overwrite=True says the same) or 'earlier'. Returns the overlapping ranges.)");
  image.def(
      "add_binary",
      [](const py::object& self, const py::object& data, uint32_t address, bool overwrite) {
        EditImage other = image_of(data, address, FileFormat::binary);
        const Overlap rule = overwrite ? Overlap::later_wins : Overlap::error;
        const AddResult r = change(self, [&](EditImage& e) { return e.merge(other, rule); });
        if (!r.ok() && !overwrite) raise_overlaps(r);
      },
      py::arg("data"), py::arg("address") = 0, py::arg("overwrite") = false, "add(data, address) for bytes");
  // Defines both methods from one body. The fifth character tells them apart: name[4] is 's' in
  // "add_srec" and 'i' in "add_ihex". `f` is captured by value because the function outlives the
  // loop.
  for (const char* name : {"add_srec", "add_ihex"}) {
    const FileFormat f = name[4] == 's' ? FileFormat::srec : FileFormat::ihex;
    image.def(
        name,
        [f](const py::object& self, const py::object& text, bool overwrite) {
          // Naming the format makes bytes count as records too, where add() without a format would
          // store them as binary.
          EditImage other = image_of(text, 0, f);
          const Overlap rule = overwrite ? Overlap::later_wins : Overlap::error;
          const AddResult r = change(self, [&](EditImage& e) { return e.merge(other, rule); });
          if (!r.ok() && !overwrite) raise_overlaps(r);
        },
        py::arg("records"), py::arg("overwrite") = false, "add() of the text of records of this format");
  }
  image.def(
      "add_file",
      [](const py::object& self, const py::object& path, bool overwrite) {
        // os.fsencode accepts str, bytes and path-like objects and keeps file names that are not
        // valid UTF-8.
        const std::string name = name_bytes(py::module_::import("os").attr("fsencode")(path));
        ReadOptions options;
        const Cancellation signals = python_signals();
        options.cancel = &signals;
        ReadResult r;
        {
          // Other Python threads run during the read, so nothing in this block touches Python
          // objects. The GIL is back at the closing brace, before the status is turned into
          // exceptions. `signals` is declared outside because `options` holds a pointer to it.
          py::gil_scoped_release unlocked;
          r = read_image_file(name, options);
        }
        if (r.status == LoadStatus::cancelled) raise_stopped();
        if (r.status == LoadStatus::out_of_memory) throw std::bad_alloc();
        if (r.status == LoadStatus::cannot_open || r.status == LoadStatus::read_error) {
          // PyErr_SetFromErrnoWithFilename reads errno and picks the subclass from it: ENOENT, for
          // one, becomes FileNotFoundError.
          errno = r.error.value();
          PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
          throw py::error_already_set();
        }
        if (!r.errors.empty())
          throw py::value_error(name + ":" + std::to_string(r.errors[0].line) + ": " + record_error_text(r.errors[0].code));
        const Overlap rule = overwrite ? Overlap::later_wins : Overlap::error;
        // Copied out now because the edit below may move `r.image` away.
        const std::optional<uint32_t> file_entry = r.image.entry();
        const std::string file_header = r.image.header();
        const AddResult a = change(self, [&](EditImage& e) {
          if (!e.empty()) return e.merge(r.image, rule);
          // Moving the file's image in replaces the entry point held here as well, so it is saved
          // first and put back. The empty AddResult reports no overlap, as an empty image has
          // nothing to overlap.
          const std::optional<uint32_t> entry = e.entry();
          e = std::move(r.image);  // into an empty image: taken as it is
          if (entry) e.set_entry(entry);
          return AddResult{};
        });
        if (!a.ok() && !overwrite) raise_overlaps(a);
        // The image's own entry point and header take precedence over the file's. Both are stored
        // after the overlap check, so a file that is refused leaves them as they were.
        if (file_entry && !entry_of(self)) dict_of(self)["_entry"] = *file_entry;
        if (!file_header.empty() && header_of(self).empty()) dict_of(self)["_header"] = py::bytes(file_header);
      },
      py::arg("filename"), py::arg("overwrite") = false, "Adds an S-record, Intel HEX or binary file (by its content).");
  image.def(
      "merge",
      [](const py::object& self, const py::object& other, const std::string& overlap) {
        const Overlap rule = overlap_rule(overlap, false);
        // A copy, so that `a.merge(a)` does not read from the image it is changing.
        EditImage o = edit_of(other);
        const AddResult r = change(self, [&](EditImage& e) { return e.merge(o, rule); });
        if (rule == Overlap::error && !r.ok()) raise_overlaps(r);
        return r.overlaps;
      },
      py::arg("other"), py::kw_only(), py::arg("overlap") = "error", "add(other) for an Image");
  // Goes through the Python attribute `add`, with its defaults, so overlapping bytes raise
  // ValueError. Returning self keeps the name bound to the same object after `a += b`.
  image.def("__iadd__", [](const py::object& self, const py::object& other) {
    self.attr("add")(other);
    return self;
  });
  image.def(
      "fill",
      [](const py::object& self, const py::object& value, const std::optional<uint64_t>& start,
         const std::optional<uint64_t>& stop, const std::optional<uint64_t>& max_gap) {
        const std::vector<uint8_t> p = pattern_of(value);
        change(self, [&](EditImage& e) {
          // Without `max_gap` the limit is 2**32, the size of the whole address space, so no gap
          // is too long to fill. The bounds are taken inside the edit because the defaults depend
          // on the bytes held: on an empty image they give an empty range.
          e.fill(range_of(e, start, stop), p.data(), p.size(), max_gap.value_or(uint64_t{1} << 32));
          return 0;
        });
      },
      py::arg("value") = py::bytes("\xff", 1), py::arg("start") = py::none(), py::arg("stop") = py::none(),
      py::kw_only(), py::arg("max_gap") = py::none(),
      R"(Fills the gaps from `start` to `stop` (not included; default the image's own
bounds) with `value` (a byte as int, or bytes repeated from `start` on),
only those of at most `max_gap` bytes when given; the bytes held stay.)");
  image.def(
      "overwrite",
      [](const py::object& self, const py::object& value, uint64_t start, uint64_t stop) {
        const std::vector<uint8_t> p = pattern_of(value);
        change(self, [&](EditImage& e) {
          e.overwrite(range_of(e, start, stop), p.data(), p.size());
          return 0;
        });
      },
      py::arg("value"), py::arg("start"), py::arg("stop"), "Writes `value`, repeated, over start to stop.");
  image.def(
      "crop",
      [](const py::object& self, uint64_t start, uint64_t stop) {
        change(self, [&](EditImage& e) {
          e.crop({range_of(e, start, stop)});
          return 0;
        });
      },
      py::arg("minimum_address"), py::arg("maximum_address"),
      "Keeps only the bytes from `minimum_address` to `maximum_address` (not included).");
  // Two names for one operation; the loop keeps them identical.
  for (const char* name : {"remove", "exclude"}) {
    image.def(
        name,
        [](const py::object& self, uint64_t start, uint64_t stop) {
          change(self, [&](EditImage& e) {
            e.remove(range_of(e, start, stop));
            return 0;
          });
        },
        py::arg("minimum_address"), py::arg("maximum_address"),
        "Drops the bytes from `minimum_address` to `maximum_address` (not included).");
  }
  image.def(
      "offset",
      [](const py::object& self, int64_t delta) {
        // Checked before the cast, which would otherwise drop the higher bits silently.
        if (delta <= -(int64_t{1} << 32) || delta >= (int64_t{1} << 32))
          throw py::value_error("the offset is less than 2**32 either way");
        // The cast makes a negative delta its equivalent modulo 2**32, so one unsigned addition
        // serves both directions. A delta of -0x100 becomes 0xffffff00, and an entry point of
        // 0x8000 plus that wraps to 0x7f00.
        const uint32_t d = static_cast<uint32_t>(delta);
        change(self, [&](EditImage& e) {
          e.offset(d);
          return 0;
        });
        // `_entry` lives outside the EditImage and has to be moved separately. It is done after
        // change() so that a refused edit does not shift the entry point alone.
        if (const auto en = entry_of(self)) dict_of(self)["_entry"] = static_cast<uint32_t>(*en + d);
      },
      py::arg("delta"), "Moves every byte (and the entry point) by `delta`, negative too, modulo 2**32.");

  // The checksums, each under its name with '_' for '-': crc32(),
  // crc16_ccitt_false(), sum8_twos(), ...
  for (Checksum kind : {Checksum::crc32, Checksum::crc16_ccitt_false, Checksum::crc16_xmodem, Checksum::crc16_modbus,
                        Checksum::sum8, Checksum::sum16, Checksum::sum32, Checksum::sum8_twos, Checksum::sum16_twos,
                        Checksum::sum32_twos, Checksum::sum8_ones, Checksum::sum16_ones, Checksum::sum32_ones}) {
    // The Python name is the library's with '-' replaced, since a method name cannot contain it.
    // pybind11 copies the name and the doc string while defining the function, so these
    // temporaries may go afterwards.
    std::string name = checksum_name(kind);
    for (char& c : name)
      if (c == '-') c = '_';
    image.def(
        name.c_str(),
        [kind](const py::object& self, const std::optional<uint64_t>& start, const std::optional<uint64_t>& stop,
               uint8_t fill, const std::optional<uint32_t>& at, const std::string& byteorder) {
          const Endian order = byte_order(byteorder);
          // Without `at` this only reads, so it skips change(): it works while a memoryview holds
          // the image and does not set `_dirty`. With `at` it is an edit and can raise
          // BufferError.
          if (!at) {
            const EditImage& e = edit_of(self);
            return e.checksum(kind, range_of(e, start, stop), fill);
          }
          return change(self, [&](EditImage& e) {
            // The range and the value are fixed before the store. On an image of 0x0 to 0xff with
            // `at` = 0x100, the default range stays 0x0 to 0x100 (not included), although the
            // store makes the image longer. If `at` lies inside the range, the value returned is
            // that of the bytes before the store.
            const AddressRange r = range_of(e, start, stop);
            const uint32_t v = e.checksum(kind, r, fill);
            e.write_checksum(kind, r, *at, order, fill, Overlap::later_wins);
            return v;
          });
        },
        py::arg("start") = py::none(), py::arg("stop") = py::none(), py::kw_only(), py::arg("fill") = 0xff,
        py::arg("at") = py::none(), py::arg("byteorder") = "little",
        ("The " + std::string(checksum_name(kind)) +
         " of start to stop (not included; default the whole image), its gaps counted as `fill`; with "
         "`at`, also stored there in `byteorder` over whatever is there.")
            .c_str());
  }

  image.def(
      "compare",
      [](const py::object& self, const py::object& other) { return Diff{compare(edit_of(self), edit_of(other))}; },
      py::arg("other"), "The differences from `other`: an ImageDiff (false when equal).");
  image.def_property_readonly(
      "gaps", [](const py::object& self) { return info(edit_of(self)).gaps; }, "the gaps between the ranges");
  // The setter writes to the dict without change(): no bytes move, so it works while the image is
  // in use and needs no rebuild. None is stored as None, which entry_of() reads as no entry point.
  image.def_property(
      "entry", [](const py::object& self) { return entry_of(self); },
      [](const py::object& self, const std::optional<uint32_t>& v) {
        if (v) dict_of(self)["_entry"] = *v;
        else dict_of(self)["_entry"] = py::none();
      },
      "the entry point the writers put in S7/S8/S9 and 03/05 records; None for none");
  // An alias: the setter assigns through the `entry` property, so both names share one stored
  // value.
  image.def_property(
      "execution_start_address", [](const py::object& self) { return entry_of(self); },
      [](const py::object& self, const std::optional<uint32_t>& v) { self.attr("entry") = v; }, "entry");
  // None and empty bytes are the same here: the setter stores None as b"", and the getter returns
  // None for an empty header.
  image.def_property(
      "header", [](const py::object& self) -> py::object {
        const std::string h = header_of(self);
        if (h.empty()) return py::none();
        return py::bytes(h);
      },
      [](const py::object& self, const py::object& v) { dict_of(self)["_header"] = v.is_none() ? py::bytes("") : py::bytes(name_bytes(v)); },
      "the text of the S0 record as bytes; None for none");
  // This property and the next read the read-only Image, not the EditImage, so after an edit they
  // are right only once `_sync` has run.
  image.def_property_readonly(
      "minimum_address", [](const Image& i) { return i.lowest_address(); }, "lowest_address");
  image.def_property_readonly(
      "maximum_address",
      [](const Image& i) -> std::optional<uint64_t> {
        if (i.empty()) return std::nullopt;
        // Widened to 64 bits first: a highest address of 0xffffffff gives 2**32 instead of
        // wrapping to 0.
        return uint64_t{*i.highest_address()} + 1;
      },
      "the address after the highest one");
  image.def(
      "info",
      [](const py::object& self) {
        const ImageInfo i = info(edit_of(self));
        std::string t;
        const std::string h = header_of(self);
        if (!h.empty()) t += "Header:                  \"" + h + "\"\n";
        if (const auto e = entry_of(self)) t += "Execution start address: " + hex(*e) + "\n";
        t += "Data ranges:\n\n";
        // The end printed is the address after the range, unlike in range_text(): start 0x1000
        // with length 0x100 shows as "0x00001000 - 0x00001100 (256 bytes)".
        for (const AddressRange& r : i.ranges)
          t += "    " + hex(r.start) + " - " + hex(uint64_t{r.start} + r.length) + " (" + std::to_string(r.length) + " bytes)\n";
        t += "\nBytes: " + std::to_string(i.bytes) + ", gaps: " + std::to_string(i.gaps.size()) + "\n";
        return t;
      },
      "A summary as text: header, entry point, ranges (end not included), bytes, gaps.");

  image.def(
      "as_ihex",
      [](const py::object& self, unsigned number_of_data_bytes, int address_length_bits, const py::object& entry,
         const py::object& file) {
        // A data record's length field in Intel HEX is a single byte, hence the limit of 255.
        // These checks come before for_writing(), so a bad argument does not touch the EditImage.
        if (number_of_data_bytes < 1 || number_of_data_bytes > 255)
          throw py::value_error("number_of_data_bytes is 1 to 255");
        // 0 is the default and leaves the choice of address size to the writer.
        if (address_length_bits != 0 && address_length_bits != 16 && address_length_bits != 20 &&
            address_length_bits != 32)
          throw py::value_error("address_length_bits is 16, 20 or 32");
        EditImage& e = for_writing(self, entry, py::none());
        PySink sink(file, false);
        IhexWriteOptions o;
        o.bytes_per_record = number_of_data_bytes;
        o.address_bits = address_length_bits;
        return finish_write(sink, write_ihex(e, sink.sink(), o));
      },
      py::arg("number_of_data_bytes") = 16, py::arg("address_length_bits") = 0, py::kw_only(),
      py::arg("entry") = py::none(), py::arg("file") = py::none(),
      R"(Intel HEX: I8HEX, I16HEX (20 bits) or I32HEX (32), by default the smallest
that holds the highest address; no record crosses 64 KiB; the entry point
(default the image's) as a 05 (or 03) record. str, or None to `file`.)");
  image.def(
      "as_srecords",
      [](const py::object& self, const py::object& record_type, const py::object& header, const py::object& entry,
         unsigned number_of_data_bytes, bool count, const py::object& file) {
        SrecWriteOptions o;
        // With None, `data_type` keeps the default of SrecWriteOptions, which leaves the choice of
        // type to the writer.
        if (!record_type.is_none()) {
          o.data_type = record_type.cast<int>();
          if (o.data_type < 1 || o.data_type > 3) throw py::value_error("record_type is 1, 2 or 3");
        }
        // An S-record's count byte covers address, data and checksum. With the four address bytes
        // of an S3 record, 4 + 250 + 1 = 255 is the most it can hold; the same limit is applied to
        // the shorter types.
        if (number_of_data_bytes < 1 || number_of_data_bytes > 250) throw py::value_error("number_of_data_bytes is 1 to 250");
        o.bytes_per_record = number_of_data_bytes;
        o.count = count;
        EditImage& e = for_writing(self, entry, header);
        PySink sink(file, false);
        return finish_write(sink, write_srecords(e, sink.sink(), o));
      },
      py::kw_only(), py::arg("record_type"), py::arg("header") = py::none(), py::arg("entry") = py::none(),
      py::arg("number_of_data_bytes") = 32, py::arg("count") = false, py::arg("file") = py::none(),
      R"(S-records of `record_type` 1, 2 or 3 (None: the smallest for the highest
address), after an S0 record of `header` (default the image's), with an
S9/S8/S7 record of `entry` (default the image's entry point, else 0) and,
with `count`, an S5/S6 record.)");
  // Chosen when `record_type` is not named, because the overload above requires it. The call below
  // does name it, so it resolves to that overload and cannot come back here, as this one does not
  // accept the argument.
  image.def(
      "as_srecords",
      [](const py::object& self, const py::object& header, const py::object& entry, unsigned number_of_data_bytes,
         bool count, const py::object& file) {
        return self.attr("as_srecords")(py::arg("record_type") = py::none(), py::arg("header") = header,
                                        py::arg("entry") = entry, py::arg("number_of_data_bytes") = number_of_data_bytes,
                                        py::arg("count") = count, py::arg("file") = file);
      },
      py::kw_only(), py::arg("header") = py::none(), py::arg("entry") = py::none(),
      py::arg("number_of_data_bytes") = 32, py::arg("count") = false, py::arg("file") = py::none(),
      "as_srecords(record_type=None, ...) when a header, entry or number_of_data_bytes is named.");
  image.def(
      "as_binary",
      [](const py::object& self, const std::optional<uint64_t>& minimum_address,
         const std::optional<uint64_t>& maximum_address, const py::object& padding, const py::object& file) {
        const EditImage& e = edit_of(self);
        BinaryWriteOptions o;
        const std::vector<uint8_t> p = pattern_of(padding);
        // Gaps are padded with a single byte, so just the first byte of `padding` counts;
        // pattern_of() has made sure that there is one.
        o.fill = p[0];
        // The bounds may reach beyond the bytes held: asking from 0 on an image that starts at
        // 0x1000 makes the output 0x1000 bytes longer. The entry point and header are not
        // involved, so for_writing() is not used.
        const AddressRange r = range_of(e, minimum_address, maximum_address);
        o.start = r.start;
        o.length = r.length;
        PySink sink(file, true);
        return finish_write(sink, write_binary(e, sink.sink(), o));
      },
      py::kw_only(), py::arg("minimum_address") = py::none(), py::arg("maximum_address") = py::none(),
      py::arg("padding") = py::bytes("\xff", 1), py::arg("file") = py::none(),
      R"(The bytes from `minimum_address` to `maximum_address` (not included;
default the image's bounds), gaps as `padding`. bytes, or None to `file`.)");
}

// Loads Intel HEX or binary text into `out` when the format asked for, or
// found by the content, is one of them; false for S-records, which the
// loader of S-records reads.
bool load_other_format(std::string_view text, const std::string& name, const py::object& format, uint32_t address,
                       LoadResult& out) {
  // A false return comes before anything is written to `out`, so the caller can pass the same
  // LoadResult on to the S-record loader.
  const std::optional<FileFormat> f = format_of(format);
  ReadOptions o;
  o.format = f.value_or(FileFormat::automatic);
  o.binary_address = address;
  if (o.format == FileFormat::srec) return false;
  if (o.format == FileFormat::automatic) {
    // The first 4096 characters are enough to decide, and substr() copes with shorter text.
    if (file_format_of(text.substr(0, 4096)) != FileFormat::ihex) return false;  // binary only when asked for
    o.format = FileFormat::ihex;
  }
  ReadResult r;
  {
    // Both parsing and the conversion run without the GIL, and the caller must keep the memory
    // behind `text` alive meanwhile. If bad_alloc is thrown, unwinding takes the GIL back before
    // pybind11 turns it into a Python exception.
    py::gil_scoped_release unlocked;
    r = read_image_text(text, name, o);
    if (r.status == LoadStatus::out_of_memory) throw std::bad_alloc();
    out.image = r.image.to_image();
  }
  out.errors = std::move(r.errors);
  if (r.image.entry()) out.entry_points.push_back(EntryPoint{*r.image.entry(), name, 0});
  return true;
}

// The counterpart of load_other_format() for a path. It raises neither for bad records nor for a
// failed read: both are handed over in `out`, so the caller must look at `status` and `errors`
// before it uses the image.
bool load_other_file(const std::string& path, const py::object& format, uint32_t address, LoadResult& out) {
  std::optional<FileFormat> f = format_of(format);
  if (f == FileFormat::srec) return false;
  if (!f) {
    // The first character says; a file that cannot be read is the S-record loader's to report.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char head[4096];
    // `n` may be less than the buffer for a short file, and the view below covers just the bytes
    // read. The file is closed here and opened again by read_image_file() if this function goes
    // on.
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (file_format_of(std::string_view(head, n)) != FileFormat::ihex) return false;
    f = FileFormat::ihex;
  }
  ReadOptions o;
  o.format = *f;
  o.binary_address = address;
  // Lets a signal such as Ctrl-C stop a long read. It is declared outside the block because `o`
  // keeps a pointer to it throughout the read.
  const Cancellation signals = python_signals();
  o.cancel = &signals;
  ReadResult r;
  {
    py::gil_scoped_release unlocked;
    r = read_image_file(path, o);
    if (r.status == LoadStatus::out_of_memory) throw std::bad_alloc();
    // Made for every status but out_of_memory, so after a cancelled or failed read it holds
    // whatever the reader returned.
    out.image = r.image.to_image();
  }
  out.status = r.status;
  out.error = r.error;
  out.errors = std::move(r.errors);
  if (r.image.entry()) out.entry_points.push_back(EntryPoint{*r.image.entry(), path, 0});
  return true;
}

}  // namespace morvel::python
