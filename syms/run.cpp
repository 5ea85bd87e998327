// SPDX-License-Identifier: MIT
#include "syms/run.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "platform/system.h"
#include "syms/elf_symbols.h"
#include "syms/s4_records.h"
#include "text/output.h"

namespace morvel::syms {

const char syms_usage_text[] =
    "usage: morvel-syms [-g] file.elf ... [-o name]\n"
    "Write the symbols of ELF files as S4 records for morvel.\n"
    "\t-g\texternal symbols only\n"
    "\t-o name\tsend output to file\n"
    "\t-Txxxxxxxx\tadd offset to symbol value\n";

namespace {

int status(Exit e) { return static_cast<int>(e); }

struct Command {
  Selection sel;
  std::optional<std::string> oname;
  std::vector<std::string> files;
};

// Reads the command line as morvel does: letter groups, a value letter (T)
// takes the rest of its argument, an operand letter (o) the next argument.
// Returns 0, or the bad letter, or -1 when -o has no argument.
int parse(int argc, const char* const* argv, Command& cmd) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      cmd.files.emplace_back(arg);
      continue;
    }
    bool group_done = false;
    for (const char* p = arg + 1; *p != '\0' && !group_done; ++p) {
      switch (*p) {
        case 'g':
          cmd.sel.external_only = true;
          break;
        case 'T': {
          uint32_t v;
          if (scan_hex(p + 1, v)) cmd.sel.offset = v;
          group_done = true;
          break;
        }
        case 'o':
          if (i + 1 >= argc) return -1;
          cmd.oname = argv[++i];
          group_done = true;
          break;
        default:
          return static_cast<unsigned char>(*p);
      }
    }
  }
  return 0;
}

// The whole of a stream that cannot be mapped (standard input, a pipe).
bool slurp(int fd, std::vector<char>& bytes) {
  char buf[1 << 16];
  for (;;) {
    std::ptrdiff_t n = platform::read(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.insert(bytes.end(), buf, buf + n);
  }
}

class Run {
 public:
  Run(Output& out, Output& err, const Selection& sel) : out_(out), err_(err), sel_(sel) {}

  // One input: its records reach the output only once the file is read whole.
  bool file(const std::string& name, int fd) {
    auto info = platform::file_info(fd);
    if (!info) return cant_open(name, errno);
    if (info->kind == platform::FileKind::directory) return cant_open(name, EISDIR);
    FileSymbols f;
    if (info->kind == platform::FileKind::regular) {
      f = read_elf_symbols(fd, static_cast<std::size_t>(info->size), sel_);
    } else {
      std::vector<char> bytes;
      if (!slurp(fd, bytes)) return cant_read(name, errno);
      f = read_elf_symbols(bytes.data(), bytes.size(), sel_);
    }
    if (f.fault != Fault::none) {
      say(name, ": ", describe(f), "\n");
      return false;
    }
    if (f.micromips > 0) {
      say(name, ": symbol ", f.first_micromips,
          more(f.micromips) + " is microMIPS code, which morvel lists as MIPS32\n");
    }
    if (f.wide > 0) {
      say(name, ": symbol ", f.first_wide, more(f.wide) + " has a value beyond 32 bits: written as its low 32 bits\n");
    }
    std::string records;
    std::vector<NameCut> cuts;
    write_records(f.symbols, records, cuts);
    for (const NameCut& c : cuts) {
      std::string kept = c.name.substr(0, c.kept);
      switch (c.why) {
        case NameCut::Why::comma:
          say(name, ": symbol " + c.name, " contains \",\": written as ", kept + "\n");
          break;
        case NameCut::Why::line_feed:
          say(name, ": symbol " + c.name, " contains a line feed: written as ", kept + "\n");
          break;
        case NameCut::Why::too_long:
          say(name, ": symbol " + c.name, " is longer than " + std::to_string(max_name),
              " characters: written as " + kept + "\n");
          break;
      }
    }
    out_.write(records);
    return true;
  }

  bool cant_open(const std::string& name, int error) {
    say("can't open ", name, std::string(": ") + std::strerror(error) + "\n");
    return false;
  }

 private:
  bool cant_read(const std::string& name, int error) {
    say("can't read ", name, std::string(": ") + std::strerror(error) + "\n");
    return false;
  }

  static std::string more(std::size_t n) {
    return n > 1 ? " (and " + std::to_string(n - 1) + " more)" : std::string();
  }

  void say(std::string_view a, std::string_view b, std::string_view c, std::string_view d = {}) {
    err_.write(a);
    err_.write(b);
    err_.write(c);
    err_.write(d);
    err_.flush();
  }

  Output& out_;
  Output& err_;
  const Selection& sel_;
};

}  // namespace

int run_syms(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd) {
  Output err(err_fd);
  Command cmd;
  int bad = parse(argc, argv, cmd);
  if (bad < 0) {
    Output out(out_fd);
    out.write("bad arg count\n");
    return status(Exit::failure);
  }
  if (bad > 0) {
    err.put(static_cast<char>(bad));
    err.write(": bad option\n");
    err.write(syms_usage_text);
    err.flush();
    return status(Exit::fatal);
  }

  // The output file is opened before any input, and never when it would
  // replace one of the inputs.
  int ofd = out_fd;
  if (cmd.oname) {
    for (const std::string& f : cmd.files) {
      if (same_file(f, *cmd.oname)) {
        err.write(*cmd.oname);
        err.write(" is also an input\n");
        err.flush();
        return status(Exit::failure);
      }
    }
    ofd = platform::open_write(*cmd.oname);
    if (ofd < 0) {
      err.write("can't open " + *cmd.oname + "\n");
      err.flush();
      return status(Exit::failure);
    }
  }

  Exit result = Exit::ok;
  {
    Output out(ofd);
    Run run(out, err, cmd.sel);
    if (cmd.files.empty()) {
      if (!run.file("stdin", in_fd)) result = Exit::failure;
    }
    for (const std::string& name : cmd.files) {
      int fd = platform::open_read(name);
      if (fd < 0) {
        run.cant_open(name, errno);
        result = Exit::failure;
        continue;
      }
      if (!run.file(name, fd)) result = Exit::failure;
      platform::close(fd);
    }
    if (!out.flush()) {
      err.write("can't write " + (cmd.oname ? *cmd.oname : std::string("stdout")) + "\n");
      err.flush();
      result = Exit::failure;
    }
  }
  if (ofd != out_fd) platform::close(ofd);
  return status(result);
}

}  // namespace morvel::syms
