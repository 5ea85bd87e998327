// SPDX-License-Identifier: MIT
// morvel-image convert: inputs merged and operations applied in the order
// of the command line, then one output.
#include <functional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "imagetool/commands.h"

namespace morvel::imagetool {

namespace {

// Parses the whole command line first, turning each input and each edit of the image into a
// closure, then runs the closures in order on one State and writes the resulting image in the
// chosen format. Options that only shape the output go straight into OutputSettings, so their
// place among the arguments does not matter, while the place of an input or edit does. No input is
// read until the command line has been checked and the output opened. A step that returns false
// ends the run at once, whereas a bad record only sets a flag.
struct OutputSettings {
  std::string name;  // empty: standard output
  FileFormat format = FileFormat::srec;
  SrecWriteOptions srec;
  IhexWriteOptions ihex;
  BinaryWriteOptions binary;
  // Stays unset unless the option is given, so that each format otherwise keeps its own default.
  std::optional<unsigned> bytes_per_record;
};

// Settings sit beside the image because steps change both: a step that sets read, overlap or
// checksum_fill affects only the steps after it. With "a.bin --address=0x100 b.bin", only b.bin is
// read at 0x100.
struct State {
  EditImage image;
  ReadOptions read;
  Overlap overlap = Overlap::error;
  uint8_t checksum_fill = 0xff;
  bool failed = false;   // a bad record
  bool trouble = false;  // an input that could not be read
};

using Step = std::function<bool(State&, Output& err)>;

// "a,b,c" into its parts.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  // The result has at least one part, and empty parts are kept: "" gives one empty string and "1,"
  // gives "1" and "". The callers' number and range parsers then refuse the empty ones.
  for (;;) {
    const std::size_t cut = s.find(sep, at);
    parts.push_back(s.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    if (cut == std::string::npos) return parts;
    at = cut + 1;
  }
}

// "1:0x20" gives the bytes 1 and 32. Success means at least one byte, since an empty part fails in
// parse_number. Negative numbers fail too: -1 arrives as 0xffffffff, above the limit.
std::optional<std::vector<uint8_t>> parse_bytes(const std::string& s) {
  std::vector<uint8_t> out;
  for (const std::string& p : split(s, ':')) {
    const auto v = parse_number(p);
    if (!v || *v > 0xff) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*v));
  }
  return out;
}

// Reads the optional last field, at index `at`. A missing field means little-endian; fields beyond
// it are an error, which is the callers' only check for too many parts.
std::optional<Endian> parse_order(const std::vector<std::string>& parts, std::size_t at) {
  if (parts.size() <= at) return Endian::little;
  if (parts.size() > at + 1) return std::nullopt;
  if (parts[at] == "little" || parts[at] == "le") return Endian::little;
  if (parts[at] == "big" || parts[at] == "be") return Endian::big;
  return std::nullopt;
}

void report_overlaps(Output& err, const std::string& what, const std::vector<AddressRange>& overlaps) {
  for (const AddressRange& r : overlaps) complain(err, what + " overlaps the image at " + range_text(r));
}

// A checksum is stored over whatever the image holds there (the fill of
// erased flash, as a rule).
Step checksum_step(Checksum kind, uint32_t at, AddressRange range, Endian order) {
  // Captures are copies, as the step runs after these parameters are gone. The fill is read from
  // the State at that moment, so --checksum-fill must stand before the checksum it is meant for.
  // The --overlap rule plays no part here.
  return [=](State& s, Output&) {
    s.image.write_checksum(kind, range, at, order, s.checksum_fill, Overlap::later_wins);
    return true;
  };
}

}  // namespace

int run_convert(Context& c) {
  OutputSettings out;
  std::vector<Step> steps;
  std::vector<std::string> inputs;
  auto bad = [&](const std::string& option, const std::string& value) {
    complain(c.err, "invalid argument '" + value + "' for '--" + option + "'");
    return exit_trouble;
  };
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    // Stays bound to the option itself even when option_value moves `i` on to the value. The tests
    // for "--fill" and "--crc32" below depend on that.
    const std::string& a = c.args[i];
    std::optional<std::string> v;
    if (a == "-o") {
      if (i + 1 >= c.args.size()) {
        complain(c.err, "option '-o' requires an argument");
        return exit_trouble;
      }
      out.name = c.args[++i];
    } else if ((v = option_value(c, i, "output"))) {
      if (v->empty()) return exit_trouble;
      out.name = *v;
    } else if ((v = option_value(c, i, "output-format"))) {
      const auto f = file_format_by_name(*v);
      if (!f || *f == FileFormat::automatic) return bad("output-format", *v);
      out.format = *f;
    } else if ((v = option_value(c, i, "input-format"))) {
      const auto f = file_format_by_name(*v);
      if (!f) return bad("input-format", *v);
      steps.push_back([f = *f](State& s, Output&) {
        s.read.format = f;
        return true;
      });
    } else if ((v = option_value(c, i, "address"))) {
      const auto n = parse_number(*v);
      if (!n || *n > 0xffffffffu) return bad("address", *v);
      steps.push_back([n = static_cast<uint32_t>(*n)](State& s, Output&) {
        s.read.binary_address = n;
        return true;
      });
    } else if ((v = option_value(c, i, "overlap"))) {
      Overlap rule;
      if (*v == "error") rule = Overlap::error;
      else if (*v == "later") rule = Overlap::later_wins;
      else if (*v == "earlier") rule = Overlap::earlier_wins;
      else return bad("overlap", *v);
      steps.push_back([rule](State& s, Output&) {
        s.overlap = rule;
        return true;
      });
    } else if ((v = option_value(c, i, "fill")) || (v = option_value(c, i, "set"))) {
      const bool gaps = a.compare(0, 6, "--fill") == 0;
      const char* name = gaps ? "fill" : "set";
      const auto parts = split(*v, ',');
      if (parts.size() < 2 || parts.size() > (gaps ? 3u : 2u)) return bad(name, *v);
      const auto bytes = parse_bytes(parts[0]);
      const auto range = parse_range(parts[1]);
      // Without MAX the limit is 2^32, the size of the whole address space, so no gap is too long
      // to be filled.
      const auto most = parts.size() == 3 ? parse_number(parts[2]) : std::optional<uint64_t>(uint64_t{1} << 32);
      if (!bytes || !range || !most) return bad(name, *v);
      steps.push_back([gaps, bytes = *bytes, range = *range, most = *most](State& s, Output&) {
        if (gaps) s.image.fill(range, bytes.data(), bytes.size(), most);
        else s.image.overwrite(range, bytes.data(), bytes.size());
        return true;
      });
    } else if ((v = option_value(c, i, "crop"))) {
      std::vector<AddressRange> keep;
      // The ranges of one --crop are kept together in a single step. Two --crop options run one
      // after the other, so the second keeps only what the first has left.
      for (const std::string& p : split(*v, ',')) {
        const auto r = parse_range(p);
        if (!r) return bad("crop", *v);
        keep.push_back(*r);
      }
      steps.push_back([keep](State& s, Output&) {
        s.image.crop(keep);
        return true;
      });
    } else if ((v = option_value(c, i, "remove"))) {
      const auto r = parse_range(*v);
      if (!r) return bad("remove", *v);
      steps.push_back([r = *r](State& s, Output&) {
        s.image.remove(r);
        return true;
      });
    } else if ((v = option_value(c, i, "offset"))) {
      const auto n = parse_number(*v);
      // Negative offsets work through wrapping: -0x100 is parsed as 0xffffff00, and adding that
      // modulo 2^32 moves the bytes down by 0x100.
      if (!n || *n > 0xffffffffu) return bad("offset", *v);
      steps.push_back([n = static_cast<uint32_t>(*n)](State& s, Output&) {
        s.image.offset(n);
        return true;
      });
    } else if ((v = option_value(c, i, "crc32")) || (v = option_value(c, i, "checksum"))) {
      const bool crc = a.compare(0, 7, "--crc32") == 0;
      const char* name = crc ? "crc32" : "checksum";
      const auto parts = split(*v, ',');
      // Index of the AT field, as --checksum has KIND before it. For "sum8,0x100,0-0xff,big" it is
      // 1: AT is part 1, RANGE part 2 and ORDER part 3. The size test below covers the two
      // required fields before they are indexed.
      const std::size_t first = crc ? 0 : 1;
      if (parts.size() < first + 2) return bad(name, *v);
      const auto kind = crc ? std::optional<Checksum>(Checksum::crc32) : checksum_by_name(parts[0]);
      const auto at = parse_number(parts[first]);
      const auto range = parse_range(parts[first + 1]);
      const auto order = parse_order(parts, first + 2);
      if (!kind || !at || *at > 0xffffffffu || !range || !order) return bad(name, *v);
      steps.push_back(checksum_step(*kind, static_cast<uint32_t>(*at), *range, *order));
    } else if ((v = option_value(c, i, "checksum-fill"))) {
      const auto n = parse_number(*v);
      if (!n || *n > 0xff) return bad("checksum-fill", *v);
      steps.push_back([n = static_cast<uint8_t>(*n)](State& s, Output&) {
        s.checksum_fill = n;
        return true;
      });
    } else if ((v = option_value(c, i, "entry"))) {
      const auto n = parse_number(*v);
      if (!n || *n > 0xffffffffu) return bad("entry", *v);
      steps.push_back([n = static_cast<uint32_t>(*n)](State& s, Output&) {
        s.image.set_entry(n);
        return true;
      });
    } else if ((v = option_value(c, i, "header"))) {
      steps.push_back([h = *v](State& s, Output&) {
        s.image.set_header(h);
        return true;
      });
    } else if ((v = option_value(c, i, "record-type"))) {
      if (*v != "1" && *v != "2" && *v != "3") return bad("record-type", *v);
      out.srec.data_type = (*v)[0] - '0';
    } else if ((v = option_value(c, i, "address-bits"))) {
      if (*v != "16" && *v != "20" && *v != "32") return bad("address-bits", *v);
      // std::stoi can't throw here, as the text is one of the three numbers just compared.
      out.ihex.address_bits = std::stoi(*v);
    } else if ((v = option_value(c, i, "bytes-per-record"))) {
      const auto n = parse_number(*v);
      // The count byte of an S3 record covers four address bytes, the data and a checksum byte, so
      // 250 data bytes bring it to 255, its highest value. The same limit is applied to Intel HEX.
      if (!n || *n < 1 || *n > 250) return bad("bytes-per-record", *v);
      out.bytes_per_record = static_cast<unsigned>(*n);
    } else if ((v = option_value(c, i, "binary-fill"))) {
      const auto n = parse_number(*v);
      if (!n || *n > 0xff) return bad("binary-fill", *v);
      out.binary.fill = static_cast<uint8_t>(*n);
    } else if ((v = option_value(c, i, "binary-start"))) {
      const auto n = parse_number(*v);
      if (!n || *n > 0xffffffffu) return bad("binary-start", *v);
      out.binary.start = static_cast<uint32_t>(*n);
    } else if ((v = option_value(c, i, "binary-length"))) {
      const auto n = parse_number(*v);
      if (!n || *n > (uint64_t{1} << 32)) return bad("binary-length", *v);
      out.binary.length = *n;
    } else if (a == "--no-header") {
      out.srec.header = false;
    } else if (a == "--no-entry") {
      out.srec.entry = false;
    } else if (a == "--count") {
      out.srec.count = true;
    } else if (a.size() > 1 && a[0] == '-') {
      complain(c.err, "unknown option '" + a + "'");
      c.err.write("Try 'morvel-image --help' for more information.\n");
      return exit_trouble;
    } else {
      // A lone "-" arrives here as well, because the option test above wants more than one
      // character; it stands for standard input.
      inputs.push_back(a);
      steps.push_back([path = a](State& s, Output& err) {
        ReadResult r;
        if (!read_input(path, s.read, err, r)) {
          s.trouble = true;
          return false;
        }
        if (!r.errors.empty()) s.failed = true;
        // A header or entry point set by an earlier step must be absent too, or taking r.image
        // whole would lose it. With "--entry=0x100 a.srec" the input is therefore merged.
        if (s.image.empty() && s.image.header().empty() && !s.image.entry()) {
          s.image = std::move(r.image);  // the first input: taken as it is, not copied
          return true;
        }
        const AddResult m = s.image.merge(r.image, s.overlap);
        // Overlaps end the run only under the error rule, and with exit_failure, since `trouble`
        // stays unset. Under the other two rules the step succeeds whatever merge returned.
        if (!m.ok() && s.overlap == Overlap::error) {
          report_overlaps(err, path == "-" ? std::string("standard input") : path, m.overlaps);
          return false;
        }
        return true;
      });
    }
  }
  // An empty value can be valid, as in "--header=", so the message written by option_value is what
  // marks a missing one. Parsing must therefore write nothing else to c.err without returning at
  // once.
  if (c.err.size() != 0) return exit_trouble;  // an option without its value
  if (inputs.empty()) {
    complain(c.err, "convert: no input named");
    return exit_trouble;
  }
  if (out.bytes_per_record) {
    out.srec.bytes_per_record = *out.bytes_per_record;
    out.ihex.bytes_per_record = *out.bytes_per_record;
  }

  // The output is opened before any input is read, and never one of them.
  OutputFile file;
  int fd = 1;
  if (!out.name.empty() && out.name != "-") {
    for (const std::string& f : inputs)
      if (same_file(f, out.name)) {
        complain(c.err, out.name + " is also an input");
        return exit_trouble;
      }
    if (!file.open(out.name)) {
      complain(c.err, "can't open " + out.name);
      return exit_trouble;
    }
    fd = file.fd();
  }
  State s;
  for (const Step& step : steps) {
    if (!step(s, c.err)) {
      file.finish(false);
      return s.trouble ? exit_trouble : exit_failure;
    }
  }
  // Tested after all steps, so that the bad records of every input get reported before the run
  // gives up without writing an image.
  if (s.failed) {
    file.finish(false);
    return exit_failure;
  }
  // The sink writes to the descriptor directly, past c.out, so text still held in c.out has to
  // leave first to keep its place.
  c.out.flush();
  const OutputSink sink = OutputSink::descriptor(fd);
  WriteStatus w = WriteStatus::ok;
  switch (out.format) {
    case FileFormat::ihex: w = write_ihex(s.image, sink, out.ihex); break;
    case FileFormat::binary: w = write_binary(s.image, sink, out.binary); break;
    default: w = write_srecords(s.image, sink, out.srec); break;
  }
  const std::string name = out.name.empty() || out.name == "-" ? "standard output" : out.name;
  if (w != WriteStatus::ok) {
    file.finish(false);
    if (w == WriteStatus::write_failed) complain(c.err, "can't write " + name);
    else complain(c.err, std::string(write_status_text(w)) + " (" + name + ")");
    return exit_failure;
  }
  if (!file.finish(true)) {
    complain(c.err, "can't write " + name);
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace morvel::imagetool
