// SPDX-License-Identifier: MIT
// morvel-image: the subcommand by its name, --help, --version, and what
// the subcommands share.
#include "imagetool/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "imagetool/commands.h"
#include "morvel/version.h"
#include "platform/system.h"

namespace morvel::imagetool {

namespace {

// Finds the requested subcommand in the table, runs it with a Context made of its arguments and
// the two outputs, and turns the outcome into an exit status. The help text lists its commands
// from the same table, so a new row is both callable and listed. The other functions are the tools
// the subcommands share: the number and range parsers return nothing on bad text and leave the
// message to the caller, while option_value and read_input report their own errors. Messages go
// through the Output passed in, which run_image flushes at the end.
void usage(Output& o) {
  o.write("Usage: morvel-image COMMAND [OPTION]... [FILE]...\n"
          "Build, edit, check and compare memory images: Motorola S-records, Intel HEX, binary.\n\nCommands:\n");
  for (std::size_t k = 0; k < subcommand_count; ++k) {
    const Subcommand& s = subcommands[k];
    o.write("  ");
    o.write(s.name);
    o.put(' ');
    o.write(s.synopsis);
    o.write("\n      ");
    o.write(s.summary);
    o.put('\n');
  }
  // Fixed text, unlike the command list above: a change to an option of convert or to a default
  // has to be repeated here by hand.
  o.write("\nOptions of convert, applied in the order given (see morvel-image(1)):\n"
          "  --input-format=FORMAT     the inputs after it: auto (default), srec, ihex, binary\n"
          "  --address=ADDR            where a binary input after it starts (default 0)\n"
          "  --overlap=RULE            inputs over bytes held: error (default), later, earlier\n"
          "  --fill=BYTES,RANGE[,MAX]  fill the gaps of RANGE (those of at most MAX bytes) with\n"
          "                            BYTES: a byte, or bytes joined by ':' repeated\n"
          "  --set=BYTES,RANGE         write BYTES over the whole RANGE\n"
          "  --crop=RANGE[,RANGE]...   keep only these ranges\n"
          "  --remove=RANGE            drop a range\n"
          "  --offset=N                move every byte by N (negative: down), modulo 2^32\n"
          "  --crc32=AT,RANGE[,ORDER]  store the CRC-32 of RANGE at AT (ORDER little or big)\n"
          "  --checksum=KIND,AT,RANGE[,ORDER]  any checksum: crc32, crc16-ccitt-false, crc16-xmodem,\n"
          "                            crc16-modbus, sum8, sum16, sum32, and -twos, -ones of the sums\n"
          "  --checksum-fill=BYTE      the gaps' bytes in later checksums (default 0xff)\n"
          "  --entry=ADDR, --header=TEXT  the entry point, the S0 header\n"
          "  -o, --output=FILE         write to FILE (default standard output)\n"
          "  --output-format=FORMAT    srec (default), ihex, binary\n"
          "  --record-type=1|2|3       S1, S2 or S3 records (default: by the highest address)\n"
          "  --address-bits=16|20|32   Intel HEX: I8HEX, I16HEX or I32HEX (default: the smallest)\n"
          "  --bytes-per-record=N      data bytes per record (default 32; Intel HEX 16)\n"
          "  --no-header, --no-entry, --count   S0 and S7/S8/S9 records left out, an S5 count added\n"
          "  --binary-fill=BYTE, --binary-start=ADDR, --binary-length=N   binary output\n"
          "\nRANGE is START-LAST (LAST included) or START+LENGTH; numbers decimal or 0x hexadecimal.\n"
          "  -h, --help     show this help and exit\n"
          "  -V, --version  show the version and exit\n");
}

}  // namespace

void complain(Output& err, std::string_view text) {
  err.write("morvel-image: ");
  err.write(text);
  err.put('\n');
}

std::optional<std::string> option_value(const Context& c, std::size_t& i, std::string_view name) {
  const std::string& a = c.args[i];
  if (a.size() < 2 + name.size() || a.compare(0, 2, "--") != 0 || a.compare(2, name.size(), name) != 0)
    return std::nullopt;
  if (a.size() > 2 + name.size()) {
    // Another character after the name means a longer option: asked for "output",
    // "--output-format=ihex" is turned away here at its '-'. Callers can thus test the names in
    // any order.
    if (a[2 + name.size()] != '=') return std::nullopt;
    // Skips the dashes, the name and the '='. For "--entry=0x10" the value starts at index 8.
    // Nothing after the '=' gives an empty string, not a missing option.
    return a.substr(3 + name.size());
  }
  if (i + 1 >= c.args.size()) {
    complain(c.err, "option '--" + std::string(name) + "' requires an argument");
    return std::string();
  }
  // The next argument is taken whatever it looks like, which lets "--offset -4" pass a negative
  // number.
  return c.args[++i];
}

std::optional<uint64_t> parse_number(std::string_view t) {
  bool negative = false;
  if (!t.empty() && t[0] == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  int base = 10;
  // Needs a digit after the prefix: a bare "0x" stays decimal and is refused at the 'x'.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty() || t.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char ch : t) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    // Tests before multiplying, so v can't overflow: the number is refused when v * base + d would
    // exceed 2^40. That is wider than an address, so callers must apply their own limit.
    if (v > ((uint64_t{1} << 40) - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (negative) {
    if (v > 0xffffffffu) return std::nullopt;
    // -1 becomes 0xffffffff. The mask matters for -0, where the subtraction gives 2^32 and has to
    // come back to 0.
    return ((uint64_t{1} << 32) - v) & 0xffffffffu;
  }
  return v;
}

std::optional<AddressRange> parse_range(std::string_view t) {
  std::size_t cut = t.find('+');
  const bool length = cut != std::string_view::npos;
  // Searching from index 1 keeps the sign of a negative START from being taken as the separator.
  // "-16--1" is cut at index 3 into -16 and -1, which is 0xfffffff0 to 0xffffffff, 16 bytes.
  if (!length) cut = t.find('-', 1);
  if (cut == std::string_view::npos || cut == 0) return std::nullopt;
  const auto a = parse_number(t.substr(0, cut));
  const auto b = parse_number(t.substr(cut + 1));
  if (!a || !b || *a > 0xffffffffu) return std::nullopt;
  if (length) {
    if (*b > (uint64_t{1} << 32)) return std::nullopt;
    return AddressRange{static_cast<uint32_t>(*a), *b};
  }
  if (*b > 0xffffffffu || *b < *a) return std::nullopt;
  // LAST belongs to the range, hence the 1 added. "0-0xffffffff" has a length of 2^32, which needs
  // more than 32 bits. The test above keeps the subtraction from wrapping.
  return AddressRange{static_cast<uint32_t>(*a), *b - *a + 1};
}

// Pads to eight digits but never cuts: 2^32 prints as 0x100000000. The buffer has room for all 16
// digits of a 64-bit value.
std::string hex32(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
  return text;
}

std::string range_text(const AddressRange& r) {
  // Start 0x100 and length 0x20 give "0x00000100-0x0000011f". The start is widened first so that
  // the sum can't wrap at 32 bits; the length must be at least 1.
  return hex32(r.start) + "-" + hex32(uint64_t{r.start} + r.length - 1);
}

bool read_input(const std::string& path, const ReadOptions& options, Output& err, ReadResult& r) {
  r = read_image_file(path, options);
  const std::string name = path == "-" ? "standard input" : path;
  switch (r.status) {
    case LoadStatus::ok: break;
    case LoadStatus::cannot_open: complain(err, "can't open " + name + ": " + r.error.message()); return false;
    case LoadStatus::read_error: complain(err, "can't read " + name + ": " + r.error.message()); return false;
    case LoadStatus::out_of_memory: complain(err, "out of memory reading " + name); return false;
    case LoadStatus::cancelled: complain(err, "stopped reading " + name); return false;
  }
  // Bad records are reported but still let the function return true. Callers have to look at
  // r.errors and choose their own status.
  for (const RecordError& e : r.errors) {
    err.write(name + ":" + std::to_string(e.line) + ": " + record_error_text(e.code) +
              (e.kind == RecordKind::entry ? " (entry record)" : "") + "\n");
  }
  // A file of text with not one record of its format (an Intel HEX file
  // read as S-records, an ELF file given by mistake) is no image to go on
  // with; an empty file is an empty image.
  std::error_code size_error;
  const bool nothing = r.format != FileFormat::binary && r.errors.empty() && r.records == 0 &&
                       r.image.empty() && !r.image.entry() && r.image.header().empty();
  // When file_size fails it returns the largest value, which is above 0, so size_error has to be
  // tested after the call. Standard input has no path to measure and is passed over.
  if (nothing && path != "-" && std::filesystem::file_size(path, size_error) > 0 && !size_error) {
    complain(err, name + ": no " + (r.format == FileFormat::ihex ? "Intel HEX records" : "S-records") + " in it");
    return false;
  }
  return true;
}

int run_image(int argc, const char* const* argv, int out_fd, int err_fd) {
  Output out(out_fd), err(err_fd);
  int status = exit_trouble;
  try {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
      usage(out);
      status = exit_ok;
    } else if (first == "--version" || first == "-V") {
      out.write(std::string("morvel-image (morvel) ") + version() + "\n");
      status = exit_ok;
    } else {
      const Subcommand* cmd = nullptr;
      for (std::size_t k = 0; k < subcommand_count; ++k)
        if (first == subcommands[k].name) cmd = &subcommands[k];
      if (cmd == nullptr) {
        complain(err, first.empty() ? "missing command" : "unknown command '" + first + "'");
        err.write("Try 'morvel-image --help' for more information.\n");
      } else {
        Context c{{}, out, err};
        for (int k = 2; k < argc; ++k) c.args.emplace_back(argv[k]);
        // --help after a command, as GNU programs take it anywhere.
        bool help = false;
        // Looks at every argument before the command parses them, so "--header --help" shows the
        // help; "--header=--help" passes the text as a value.
        for (const std::string& a : c.args) help = help || a == "--help";
        if (help) {
          usage(out);
          status = exit_ok;
        } else {
          status = cmd->run(c);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    complain(err, "out of memory");
    status = exit_trouble;
  }
  // The flush runs whatever the status is, as a failed write may show only here. It replaces only
  // exit_ok, so that a status such as compare's exit_failure survives.
  if (!out.flush() && status == exit_ok) {
    err.write("morvel-image: can't write standard output\n");
    status = exit_trouble;
  }
  err.flush();
  return status;
}

}  // namespace morvel::imagetool
