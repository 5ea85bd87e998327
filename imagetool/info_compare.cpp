// SPDX-License-Identifier: MIT
// morvel-image info and compare.
#include <string>
#include <vector>

#include "imagetool/commands.h"

namespace morvel::imagetool {

namespace {

// Reads the common options of info and compare; the rest are files.
// False after a message for a bad option.
bool read_options(Context& c, ReadOptions& options, std::vector<std::string>& files, bool* quiet) {
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const std::string& a = c.args[i];
    if (auto v = option_value(c, i, "format")) {
      const auto f = file_format_by_name(*v);
      if (!f) {
        if (!v->empty()) complain(c.err, "unknown format '" + *v + "' (auto, srec, ihex, binary)");
        return false;
      }
      // One format serves all the files, wherever the option stands, because they are read after
      // this loop: "a --format=binary b" reads both as binary. The last of several --format
      // options wins.
      options.format = *f;
    } else if (quiet != nullptr && (a == "--quiet" || a == "-s" || a == "--silent")) {
      *quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      complain(c.err, "unknown option '" + a + "'");
      return false;
    } else {
      files.push_back(a);
    }
  }
  return true;
}

// An empty list is completed on the title's own line, as in "gaps: none"; otherwise each range
// gets an indented line with its length.
void list(Output& out, const char* title, const std::vector<AddressRange>& ranges) {
  out.write(title);
  out.write(ranges.empty() ? " none\n" : "\n");
  for (const AddressRange& r : ranges) out.write("  " + range_text(r) + "  " + std::to_string(r.length) + " bytes\n");
}

}  // namespace

int run_info(Context& c) {
  ReadOptions options;
  options.kinds = true;
  std::vector<std::string> files;
  if (!read_options(c, options, files, nullptr)) return exit_trouble;
  if (files.empty()) {
    complain(c.err, "info: no file named");
    return exit_trouble;
  }
  int status = exit_ok;
  for (const std::string& f : files) {
    ReadResult r;
    if (!read_input(f, options, c.err, r)) {
      status = exit_trouble;
      continue;
    }
    // The worst status of all files is kept: exit_trouble from an earlier file is not lowered to
    // exit_failure, and an unreadable later file still raises it. Either way the remaining files
    // are described.
    if (!r.errors.empty() && status == exit_ok) status = exit_failure;
    const ImageInfo i = info(r.image);
    Output& o = c.out;
    o.write("file: " + (f == "-" ? std::string("standard input") : f) + "\n");
    o.write(std::string("format: ") + file_format_name(r.format) + "\n");
    std::string kinds;
    for (const std::string& k : r.kinds) kinds += " " + k;
    if (r.format != FileFormat::binary) o.write("record kinds:" + (kinds.empty() ? std::string(" none") : kinds) + "\n");
    if (r.format != FileFormat::binary) o.write("data records: " + std::to_string(r.records) + "\n");
    if (!r.errors.empty()) o.write("bad records: " + std::to_string(r.errors.size()) + "\n");
    if (!i.header.empty()) o.write("header: \"" + i.header + "\"\n");
    if (i.entry) o.write("entry point: " + hex32(*i.entry) + "\n");
    o.write("bytes: " + std::to_string(i.bytes) + "\n");
    // The highest address is dereferenced on the strength of this test alone, so info() has to set
    // both or neither.
    if (i.lowest) {
      o.write("lowest address: " + hex32(*i.lowest) + "\n");
      o.write("highest address: " + hex32(*i.highest) + "\n");
    }
    list(o, "ranges:", i.ranges);
    list(o, "gaps:", i.gaps);
    list(o, "overlaps:", r.overlaps);
    // Compares the place in the vector, not the name, so a file named twice still gets its blank
    // line between the two reports.
    if (&f != &files.back()) o.put('\n');
  }
  return status;
}

int run_compare(Context& c) {
  ReadOptions options;
  std::vector<std::string> files;
  bool quiet = false;
  if (!read_options(c, options, files, &quiet)) return exit_trouble;
  if (files.size() != 2) {
    complain(c.err, "compare: two files are compared, " + std::to_string(files.size()) + " named");
    return exit_trouble;
  }
  ReadResult a, b;
  if (!read_input(files[0], options, c.err, a) || !read_input(files[1], options, c.err, b)) return exit_trouble;
  // With a bad record the image may lack bytes, so the comparison would prove nothing. The status
  // is exit_trouble because exit_failure is kept for images that differ.
  if (!a.errors.empty() || !b.errors.empty()) return exit_trouble;
  const ImageDiff d = compare(a.image, b.image);
  // Comparing the optionals treats two absent entry points as equal, and an absent one as
  // different from any address, 0 included.
  const bool same_entry = a.image.entry() == b.image.entry();
  if (d.equal() && same_entry) return exit_ok;
  // Silences only the report of differences; messages about unreadable files or bad records have
  // gone to c.err by now.
  if (quiet) return exit_failure;
  Output& o = c.out;
  o.write(files[0] + " and " + files[1] + " differ\n");
  auto lines = [&](const char* title, const std::vector<AddressRange>& ranges) {
    for (const AddressRange& r : ranges)
      o.write(std::string(title) + range_text(r) + "  " + std::to_string(r.length) + " bytes\n");
  };
  // The temporary string lives until the end of this full expression, so the pointer stays valid
  // for the whole call.
  lines(("only in " + files[0] + ": ").c_str(), d.only_a);
  lines(("only in " + files[1] + ": ").c_str(), d.only_b);
  lines("different bytes: ", d.different);
  if (!same_entry) {
    auto text = [](const std::optional<uint32_t>& e) { return e ? hex32(*e) : std::string("none"); };
    o.write("entry points: " + text(a.image.entry()) + " and " + text(b.image.entry()) + "\n");
  }
  return exit_failure;
}

}  // namespace morvel::imagetool
