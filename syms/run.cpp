// SPDX-License-Identifier: MIT
#include "syms/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "morvel/version.h"
#include "platform/system.h"
#include "syms/elf_symbols.h"
#include "syms/s4_records.h"
#include "text/output.h"

namespace morvel::syms {

const char syms_usage_text[] =
    "usage: morvel-syms [-gp] [-Txxxxxxxx] [-o name] [file.elf ...]\n"
    "Try 'morvel-syms --help' for more information.\n";

const char syms_help_text[] =
    "usage: morvel-syms [-gp] [-Txxxxxxxx] [-o name] [file.elf ...]\n"
    "Write the symbols of ELF files as S4 records for morvel (standard input\n"
    "when no file is named).\n"
    "\n"
    "  -g           external symbols only\n"
    "  -p           no marks where MIPS16 code ends (section starts, function\n"
    "               ends)\n"
    "  -Txxxxxxxx   add the hexadecimal offset xxxxxxxx to every value\n"
    "  -o name      write to the file name, which takes the output only when\n"
    "               every file was read\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when one could not be read or\n"
    "the output could not be written, 255 for a bad option.\n"
    "The manual page: man morvel-syms.\n";

namespace {

struct Command {
  Selection sel;
  std::optional<std::string> oname;
  std::vector<std::string> files;
};

// Reads the command line as morvel does: -g and -p flags, -T a value, -o an operand.
ArgsResult parse(int argc, const char* const* argv, Command& cmd) {
  return read_arguments(
      argc, argv, cmd.files,
      [](char letter) {
        return letter == 'g' || letter == 'p' ? Letter::flag
               : letter == 'T'                ? Letter::value
               : letter == 'o' ? Letter::operand
                               : Letter::bad;
      },
      [&](char letter, const char* value) {
        if (letter == 'g') cmd.sel.external_only = true;
        if (letter == 'p') cmd.sel.marks = false;
        uint32_t v;
        if (letter == 'T' && scan_hex(value, v)) cmd.sel.offset = v;
        if (letter == 'o') cmd.oname = value;
        return true;
      });
}

// An input read whole into memory, which libelf then reads (and may change
// in place). Reading rather than mapping copes with a file that shrinks
// meanwhile: the bytes read are the program's own.
struct Input {
  enum class End { whole, read_error, shrank, too_long };
  End end = End::whole;
  int error = 0;  // errno of a read error
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// A regular file, from its start (also standard input redirected from a
// file), up to the size it had when opened (`expected`); anything else to
// its end, up to `reading.stream_limit` bytes.
Input read_input(int fd, std::optional<uint64_t> expected, const Reading& reading) {
  Input in;
  if (expected) platform::rewind(fd);
  if (expected && *expected > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  const uint64_t limit = expected ? *expected : reading.stream_limit;
  std::size_t room = expected ? static_cast<std::size_t>(*expected) : 0;
  if (expected) in.bytes = std::make_unique_for_overwrite<char[]>(room);
  for (;;) {
    if (expected && in.size == room) return in;
    if (!expected && in.size == room) {
      // A stream grows its buffer as it comes, up to the limit; one more
      // byte there makes it too long.
      if (room >= limit) {
        char more;
        const std::ptrdiff_t n = platform::read(fd, &more, 1);
        if (n != 0) in.end = n > 0 ? Input::End::too_long : Input::End::read_error;
        in.error = errno;
        return in;
      }
      const std::size_t bigger = static_cast<std::size_t>(
          std::min<uint64_t>(std::max<uint64_t>(uint64_t{room} * 2, input_block), limit));
      auto grown = std::make_unique_for_overwrite<char[]>(bigger);
      if (in.size > 0) std::memcpy(grown.get(), in.bytes.get(), in.size);
      in.bytes = std::move(grown);
      room = bigger;
    }
    const std::ptrdiff_t n = platform::read(fd, in.bytes.get() + in.size, std::min(room - in.size, input_block));
    if (n < 0) {
      in.end = Input::End::read_error;
      in.error = errno;
      return in;
    }
    if (n == 0) {
      if (expected) in.end = Input::End::shrank;
      return in;
    }
    in.size += static_cast<std::size_t>(n);
    if (reading.after_block) reading.after_block(fd, in.size);
  }
}

class Run {
 public:
  Run(Output& out, Output& err, const Selection& sel, const Reading& reading)
      : out_(out), err_(err), sel_(sel), reading_(reading) {}

  // One input: its records reach the output only once the file is read whole.
  bool file(const std::string& name, int fd) {
    auto info = platform::file_info(fd);
    if (!info) return cant_open(name, errno);
    if (info->kind == platform::FileKind::directory) return cant_open(name, EISDIR);
    const bool regular = info->kind == platform::FileKind::regular;
    Input in = read_input(fd, regular ? std::optional<uint64_t>(info->size) : std::nullopt, reading_);
    switch (in.end) {
      case Input::End::whole: break;
      case Input::End::read_error: return cant_read(name, std::strerror(in.error));
      case Input::End::shrank: return cant_read(name, "the file shrank while it was read");
      case Input::End::too_long:
        return cant_read(name, "not a regular file, and longer than " + std::to_string(reading_.stream_limit) + " bytes");
    }
    const FileSymbols f = read_elf_image(in.bytes.get(), in.size, sel_);
    if (f.fault != Fault::none) {
      message(err_, {name, ": ", describe(f), "\n"});
      return false;
    }
    if (f.micromips > 0) {
      message(err_, {name, ": symbol ", f.first_micromips,
                     more(f.micromips) + " is microMIPS code, which morvel lists as MIPS32\n"});
    }
    if (f.wide > 0) {
      message(err_, {name, ": symbol ", f.first_wide,
                     more(f.wide) + " has a value beyond 32 bits: written as its low 32 bits\n"});
    }
    std::string records;
    std::vector<NameCut> cuts;
    write_records(f.symbols, records, cuts);
    for (const NameCut& c : cuts) {
      std::string kept = c.name.substr(0, c.kept);
      switch (c.why) {
        case NameCut::Why::comma:
          message(err_, {name, ": symbol " + c.name, " contains \",\": written as ", kept + "\n"});
          break;
        case NameCut::Why::line_feed:
          message(err_, {name, ": symbol " + c.name, " contains a line feed: written as ", kept + "\n"});
          break;
        case NameCut::Why::too_long:
          message(err_, {name, ": symbol " + c.name, " is longer than " + std::to_string(max_name),
                         " characters: written as " + kept + "\n"});
          break;
      }
    }
    out_.write(records);
    return true;
  }

  bool cant_open(const std::string& name, int error) {
    message(err_, {"can't open ", name, std::string(": ") + std::strerror(error) + "\n"});
    return false;
  }

 private:
  bool cant_read(const std::string& name, const std::string& why) {
    message(err_, {"can't read ", name, ": " + why + "\n"});
    return false;
  }

  static std::string more(std::size_t n) {
    return n > 1 ? " (and " + std::to_string(n - 1) + " more)" : std::string();
  }

  Output& out_;
  Output& err_;
  const Selection& sel_;
  const Reading& reading_;
};

// --help and --version, wherever they stand, answer alone; any other
// argument that starts with "--" is a bad option. nullopt: neither.
std::optional<int> long_options(int argc, const char* const* argv, int out_fd, Output& err) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") continue;
    if (arg != "--help" && arg != "--version") {
      message(err, {arg, ": bad option\n", syms_usage_text});
      return status(Exit::fatal);
    }
    Output out(out_fd);
    message(out, {arg == "--help" ? std::string_view(syms_help_text)
                                  : std::string_view("morvel-syms (morvel) " MORVEL_VERSION_STRING "\n")});
    if (!out.flush()) {
      message(err, {"can't write stdout\n"});
      return status(Exit::failure);
    }
    return status(Exit::ok);
  }
  return std::nullopt;
}

int run(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd, const Reading& reading) {
  Output err(err_fd);
  if (const std::optional<int> answered = long_options(argc, argv, out_fd, err)) return *answered;
  Command cmd;
  const ArgsResult parsed = parse(argc, argv, cmd);
  if (parsed.kind != ArgsResult::Kind::ok) return refuse_arguments(parsed, out_fd, err, syms_usage_text);

  // The output file is opened before any input, and never when it would
  // replace one of the inputs. It takes its name only from a run that
  // succeeded (OutputFile).
  OutputFile output;
  int ofd = out_fd;
  if (cmd.oname) {
    if (!open_output(output, *cmd.oname, cmd.files, in_fd, err)) return status(Exit::failure);
    ofd = output.fd();
  }

  Exit result = Exit::ok;
  const std::string out_name = cmd.oname ? *cmd.oname : std::string("stdout");
  {
    Output out(ofd);
    Run run(out, err, cmd.sel, reading);
    // Memory that runs out ends the run; the records of the files before
    // are written.
    try {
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
        const bool done = run.file(name, fd);
        platform::close(fd);
        if (!done) result = Exit::failure;
      }
    } catch (const std::bad_alloc&) {
      message(err, {out_of_memory});
      result = Exit::failure;
    }
    if (!out.flush()) {
      message(err, {"can't write ", out_name, "\n"});
      result = Exit::failure;
    }
  }
  return status(finish_output(output, result, out_name, err));
}

}  // namespace

int run_syms(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd, const Reading& reading) {
  return run_guarded(err_fd, [&] { return run(argc, argv, in_fd, out_fd, err_fd, reading); });
}

}  // namespace morvel::syms
