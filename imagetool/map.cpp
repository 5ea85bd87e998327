// SPDX-License-Identifier: MIT
// morvel-image map: the memory map of the inputs as one SVG file.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "imagetool/commands.h"
#include "morvel/pictures.h"
#include "morvel/srec.h"

namespace morvel::imagetool {

// Collects the bytes, entry points and symbols of the named files and draws them as one picture.
// The options are parsed first and so hold for all files, wherever they stand; then the output is
// opened, each file is merged into one image, and write_memory_map gets the result. Entry points
// from --entry and from the files share one list, the former ahead of the latter. An unreadable
// file ends the run, while one with bad records is still drawn and only changes the exit status.
int run_map(Context& c) {
  ReadOptions read;
  MemoryMapOptions map;
  std::string output;
  std::vector<std::string> files;
  auto bad = [&](const std::string& option, const std::string& value) {
    if (!value.empty()) complain(c.err, "invalid argument '" + value + "' for '--" + option + "'");
    return exit_trouble;
  };
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const std::string& a = c.args[i];
    std::optional<std::string> v;
    if (a == "-o") {
      if (i + 1 >= c.args.size()) {
        complain(c.err, "option '-o' requires an argument");
        return exit_trouble;
      }
      output = c.args[++i];
    } else if ((v = option_value(c, i, "output"))) {
      if (v->empty()) return exit_trouble;
      output = *v;
    } else if ((v = option_value(c, i, "format"))) {
      const auto f = file_format_by_name(*v);
      if (!f) {
        if (!v->empty()) complain(c.err, "unknown format '" + *v + "' (auto, srec, ihex, binary)");
        return exit_trouble;
      }
      read.format = *f;
    } else if ((v = option_value(c, i, "data"))) {
      const auto r = parse_range(*v);
      if (!r) return bad("data", *v);
      map.data.push_back(*r);
    } else if ((v = option_value(c, i, "entry"))) {
      const auto n = parse_number(*v);
      if (!n || *n > 0xffffffffu) return bad("entry", *v);
      map.entry_points.push_back(static_cast<uint32_t>(*n));
    } else if ((v = option_value(c, i, "title"))) {
      map.title = *v;
    } else if (a.size() > 1 && a[0] == '-') {
      complain(c.err, "unknown option '" + a + "'");
      return exit_trouble;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    complain(c.err, "map: no file named");
    return exit_trouble;
  }
  // The output is opened before any input is read, and never one of them.
  OutputFile file;
  int fd = 1;
  if (!output.empty() && output != "-") {
    for (const std::string& f : files)
      if (same_file(f, output)) {
        complain(c.err, output + " is also an input");
        return exit_trouble;
      }
    if (!file.open(output)) {
      complain(c.err, "can't open " + output);
      return exit_trouble;
    }
    fd = file.fd();
  }
  // The inputs in one image (a later byte over an earlier one), their entry
  // points, and the symbols of the S-record files in their order.
  EditImage all;
  SymbolTable symbols;
  int status = exit_ok;
  for (const std::string& f : files) {
    ReadResult r;
    if (!read_input(f, read, c.err, r)) {
      file.finish(false);
      return exit_trouble;
    }
    if (!r.errors.empty()) status = exit_failure;
    all.merge(r.image, Overlap::later_wins);
    if (r.image.entry()) map.entry_points.push_back(*r.image.entry());
    if (r.format == FileFormat::srec && f != "-") {
      // Symbols come from a second reading of the file, as the ReadResult is used only for its
      // image and format. Standard input is left out because the first reading has already
      // consumed it.
      const LoadResult loaded = load_srecords(f);
      for (SymbolTable::Symbol s : loaded.symbols) symbols.add_symbol(s.name, s.value);
    }
  }
  // Comes after the last add_symbol and before the table is handed to write_memory_map, so that
  // the index covers the symbols of all files.
  symbols.build_index();
  // For a.srec and b.srec the default title is "a.srec ...". Indexing the first file is sound, as
  // an empty list was refused above.
  if (map.title.empty()) map.title = files.size() == 1 ? files.front() : files.front() + " ...";
  c.out.flush();
  const std::string name = output.empty() || output == "-" ? "standard output" : output;
  // The order matters: finish(true) is reached only when the whole map has been written. A failure
  // of either leads to finish(false) and a single message.
  if (!write_memory_map(all.to_image(), &symbols, OutputSink::descriptor(fd), map) || !file.finish(true)) {
    file.finish(false);
    complain(c.err, "can't write " + name);
    return exit_failure;
  }
  return status;
}

}  // namespace morvel::imagetool
