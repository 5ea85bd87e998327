// SPDX-License-Identifier: MIT
#include "list/run.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "list/html.h"
#include "list/listing.h"
#include "list/program.h"
#include "morvel/version.h"
#include "text/output.h"

namespace morvel::list {

namespace {

// Turns a command line into a listing on out_fd and an exit status. parse fills a Command whose
// two halves go different ways: input steers read_programs, which builds the programs, and list
// steers make_form and the listing functions that write them. Help and version are answered before
// a file is opened. A bad command line ends with the status below, while faults in reading or
// listing clear one flag, and the work goes on with what could be read.
constexpr int exit_usage = 2;

// The defaults named here are set elsewhere, by the initializers of ListSettings and
// InputSettings, so a change there needs one here too.
const char help_text[] =
    "Usage: morvel-list [OPTION]... FILE...\n"
    "List the MIPS32 and MIPS16 code of ELF files, S-record files or raw binaries.\n"
    "\n"
    "Inputs: an ELF file (byte order from its header; its loaded sections are\n"
    "listed, code as instructions, data as .word and strings), an S-record file\n"
    "(its S4 records, and those of a separate .s4 file, label the listing), or\n"
    "with --binary=ADDRESS the raw bytes of a file.\n"
    "\n"
    "      --isa=SET          the instruction set: mips32r2 (default; MIPS16e\n"
    "                         for MIPS16 code) or classic (the tables of morvel)\n"
    "      --endian=ORDER     big (default) or little, for S-records and binaries\n"
    "      --binary=ADDRESS   read each file that is no ELF file as raw bytes at ADDRESS\n"
    "      --start=ADDRESS    list from ADDRESS on\n"
    "      --stop=ADDRESS     list up to, not including, ADDRESS\n"
    "      --section=NAME     list the ELF section NAME only\n"
    "      --symbol=NAME      list the function or object NAME only (its ELF size,\n"
    "                         else up to the next symbol)\n"
    "      --no-labels        no label lines, no names of branch targets\n"
    "      --format=FORM      text (default), objdump (the layout of objdump -d),\n"
    "                         json (one object per instruction per line) or html\n"
    "                         (the text as one page, branch targets as links)\n"
    "      --json             --format=json\n"
    "      --html             --format=html\n"
    "      --threads=N        list in N threads (default: one per core, at most 8)\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Addresses are hexadecimal, with or without 0x.\n"
    "Exit status: 0 when all went well, 1 when an input could not be read or\n"
    "had bad records, 2 for a bad command line.\n";

// A new option needs a value here, a row in options and a case in parse's switch.
enum class Opt { isa, endian, binary, start, stop, section, symbol, no_labels, format, json, html, threads, help, version };

struct OptionSpec {
  const char* name;
  // True: an argument must follow, after '=' or as the next word. False: an '=' is refused.
  bool value;
  Opt id;
};

constexpr OptionSpec options[] = {
    {"isa", true, Opt::isa},         {"endian", true, Opt::endian},    {"binary", true, Opt::binary},
    {"start", true, Opt::start},     {"stop", true, Opt::stop},        {"section", true, Opt::section},
    {"symbol", true, Opt::symbol},   {"no-labels", false, Opt::no_labels}, {"format", true, Opt::format},
    {"threads", true, Opt::threads}, {"help", false, Opt::help},       {"version", false, Opt::version},
    {"json", false, Opt::json},      {"html", false, Opt::html},
};

// A hexadecimal address, with or without 0x, of at most 32 bits.
bool parse_address(std::string_view s, uint64_t& out) {
  // The size test leaves a bare "0x" whole, so that it fails below at the 'x' instead of passing
  // as an empty number.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  // Eight digits hold at most 0xffffffff, so v can't overflow and callers may cast it to 32 bits.
  // Leading zeros count: 000000010 is refused.
  if (s.empty() || s.size() > 8) return false;
  uint64_t v = 0;
  for (const char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    // "1F" gives 1, then 1 * 16 + 15 = 31.
    v = v * 16 + static_cast<uint64_t>(d);
  }
  out = v;
  return true;
}

// --symbol sets a field in both halves: the name to list, and the request that the reader gather
// extents.
struct Command {
  ListSettings list;
  InputSettings input;
  std::vector<std::string> files;
  bool help = false;
  bool version = false;
};

// Reads the command line; on a fault, its message (without the program's
// name) in `fault`.
bool parse(int argc, const char* const* argv, Command& cmd, std::string& fault) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" and an empty argument are too short for an option and count as file names. Files
    // and options may be mixed in any order until "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      cmd.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "-h") {
      cmd.help = true;
      continue;
    }
    // Past this point the argument starts with "--", which the substr(2) below relies on. "-help"
    // ends here too, reported as option 'h'.
    if (arg[1] != '-') {
      fault = "invalid option -- '" + std::string(arg.substr(1, 1)) + "'";
      return false;
    }
    const std::string_view body = arg.substr(2);
    const std::size_t eq = body.find('=');
    // Without '=', eq is npos and the name is the whole body.
    const std::string_view name = body.substr(0, eq);
    // The option of this name, or the one it abbreviates.
    const OptionSpec* chosen = nullptr;
    // Counts the options that the name could abbreviate: --b finds binary alone, --st finds start
    // and stop and is refused as ambiguous. An exact name ends the search with a count of 1,
    // whatever was counted before it.
    int prefixes = 0;
    for (const OptionSpec& o : options) {
      if (name == o.name) {
        chosen = &o;
        prefixes = 1;
        break;
      }
      if (std::string_view(o.name).starts_with(name)) {
        chosen = &o;
        ++prefixes;
      }
    }
    // An empty name, as in "--=x", is a prefix of each option; the test here makes it unrecognized
    // rather than ambiguous.
    if (chosen == nullptr || name.empty()) {
      fault = "unrecognized option '" + std::string(arg) + "'";
      return false;
    }
    if (prefixes > 1) {
      fault = "option '" + std::string(arg) + "' is ambiguous";
      return false;
    }
    std::string_view value;
    if (chosen->value) {
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (i + 1 < argc) {
        // The next word is taken as it stands, even with a leading dash: "--symbol --json" looks
        // for a symbol named --json. The ++i keeps the loop from reading it again.
        value = argv[++i];
      } else {
        fault = "option '--" + std::string(chosen->name) + "' requires an argument";
        return false;
      }
    } else if (eq != std::string_view::npos) {
      fault = "option '--" + std::string(chosen->name) + "' doesn't allow an argument";
      return false;
    }
    // Built before the switch for the cases that refuse a value; they add what is valid and,
    // through the comma operator, set fault and return false in one statement.
    const std::string bad = "invalid argument '" + std::string(value) + "' for '--" + chosen->name + "'";
    uint64_t v = 0;
    switch (chosen->id) {
      case Opt::isa:
        if (value == "mips32r2") cmd.list.isa = Isa::mips32r2;
        else if (value == "classic") cmd.list.isa = Isa::classic;
        else return fault = bad + " (valid: mips32r2, classic)", false;
        break;
      case Opt::endian:
        if (value == "big") cmd.input.order = Endian::big;
        else if (value == "little") cmd.input.order = Endian::little;
        else return fault = bad + " (valid: big, little)", false;
        break;
      case Opt::format:
        // --format, --json and --html set the same field, so the last one given wins.
        if (value == "text") cmd.list.form = FormKind::text;
        else if (value == "objdump") cmd.list.form = FormKind::objdump;
        else if (value == "json") cmd.list.form = FormKind::json;
        else if (value == "html") cmd.list.form = FormKind::html;
        else return fault = bad + " (valid: text, objdump, json, html)", false;
        break;
      case Opt::binary:
      case Opt::start:
      case Opt::stop:
        if (!parse_address(value, v)) return fault = bad + " (a hexadecimal address)", false;
        if (chosen->id == Opt::binary) {
          cmd.input.binary = true;
          cmd.input.binary_address = static_cast<uint32_t>(v);
        } else if (chosen->id == Opt::start) {
          cmd.list.start = static_cast<uint32_t>(v);
        } else {
          // Stays 64 bits wide, as ListSettings holds it; the other two addresses are narrowed.
          cmd.list.stop = v;
        }
        break;
      case Opt::section:
        cmd.list.section = value;
        break;
      case Opt::symbol:
        cmd.list.symbol = value;
        cmd.input.extents = true;
        break;
      case Opt::no_labels:
        cmd.list.labels = false;
        break;
      case Opt::threads: {
        unsigned n = 0;
        // At most four digits, checked before std::stoul, so that it can't throw. Zero is refused
        // because 0 in ListSettings stands for the default, one per core.
        bool digits = !value.empty() && value.size() <= 4;
        for (const char c : value) digits = digits && c >= '0' && c <= '9';
        if (digits) n = static_cast<unsigned>(std::stoul(std::string(value)));
        if (!digits || n == 0) return fault = bad + " (a number from 1)", false;
        cmd.list.threads = n;
        break;
      }
      case Opt::json: cmd.list.form = FormKind::json; break;
      case Opt::html: cmd.list.form = FormKind::html; break;
      // Parsing goes on after --help and --version, so a bad option later in the line is still a
      // fault.
      case Opt::help: cmd.help = true; break;
      case Opt::version: cmd.version = true; break;
    }
  }
  // Checked after the loop, since help and version need no file and may come anywhere.
  if (!cmd.help && !cmd.version && cmd.files.empty()) {
    fault = "no input file";
    return false;
  }
  return true;
}

int run(int argc, const char* const* argv, int out_fd, int err_fd) {
  Output err(err_fd);
  Command cmd;
  std::string fault;
  if (!parse(argc, argv, cmd, fault)) {
    message(err, {"morvel-list: ", fault, "\nTry 'morvel-list --help' for more information.\n"});
    return exit_usage;
  }
  if (cmd.help || cmd.version) {
    Output out(out_fd);
    out.write(cmd.help ? std::string_view(help_text)
                       : std::string_view("morvel-list (morvel) " MORVEL_VERSION_STRING "\n"));
    // Flushed by hand so that a failed write shows in the exit status.
    if (!out.flush()) {
      message(err, {"morvel-list: can't write stdout\n"});
      return status(Exit::failure);
    }
    return status(Exit::ok);
  }
  std::vector<Program> programs;
  // A false result doesn't end the run: the programs that were read are still listed, and ok, once
  // false, is never set back.
  bool ok = read_programs(cmd.files, cmd.input, programs, err);
  const std::unique_ptr<Form> form = make_form(cmd.list.form, cmd.list);
  bool write_failed = false;
  if (cmd.list.form == FormKind::html) {
    std::string title;
    // The names as given, joined by spaces, with files that could not be read among them: "a.elf
    // b.elf".
    for (const std::string& f : cmd.files) title += (title.empty() ? "" : " ") + f;
    if (!list_html(programs, cmd.list, *form, out_fd, title, err, write_failed)) ok = false;
  } else if (!list_programs(programs, cmd.list, *form, out_fd, err, write_failed)) {
    ok = false;
  }
  // errno is read only here, after the listing has returned; a call placed in between could
  // overwrite it.
  if (write_failed) message(err, {"morvel-list: can't write stdout: ", std::strerror(errno), "\n"});
  return status(ok ? Exit::ok : Exit::failure);
}

}  // namespace

int run_list(int argc, const char* const* argv, int out_fd, int err_fd) {
  // run catches no exceptions, though read_programs can throw std::bad_alloc, so run_guarded has
  // to stay around the whole call.
  return run_guarded(err_fd, [&] { return run(argc, argv, out_fd, err_fd); });
}

}  // namespace morvel::list
