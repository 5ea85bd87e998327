// SPDX-License-Identifier: MIT
#include "driver/run.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "pass/convert.h"
#include "text/format.h"
#include "writers/srec_writer.h"

namespace morvel {

const char usage_text[] =
    "usage: morvel [-bln] file [-o name]\n"
    "Read a Motorola S-record file. By default it disassembles the file.\n"
    "\t-A name\tgenerate assembly data declarations\n"
    "\t-b\tsend binary image to stdout.\n"
    "\t-Bnn\tnumber of databytes per record (for -s option)\n"
    "\t-C name\tgenerate C data declarations\n"
    "\t-D\tmark the output as a TDD for VUMA\n"
    "\t-f\tgenerate fast-format records\n"
    "\t-l\tlittle endian, swap each word\n"
    "\t-m\tgenerate ocm info file\n"
    "\t-n\tno disassembly\n"
    "\t-o name\tsend output to file\n"
    "\t-s\tgenerate S-records\n"
    "\t-Txxxxxxxx\tadd offset to record address\n";

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads an optionally signed decimal number the way "%d" does: leading white
// space skipped, at least one digit. Out-of-range values saturate.
bool scan_decimal(const char* p, int& out) {
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v <= INT64_C(1) << 40) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return true;
}

}  // namespace

ArgsResult parse_command_line(int argc, const char* const* argv, CommandLine& cmd) {
  ConvertOptions& c = cmd.convert;
  int bad_size = 0;
  ArgsResult r = read_arguments(
      argc, argv, cmd.files,
      [](char letter) {
        return std::strchr("dblnDfscm", letter) ? Letter::flag
               : std::strchr("BT", letter)      ? Letter::value
               : std::strchr("oAC", letter)     ? Letter::operand
                                                : Letter::bad;
      },
      [&](char letter, const char* value) {
        switch (letter) {
          case 'd': cmd.debug = true; break;
          case 'b': c.binary = true; break;
          case 'l': c.little_endian = true; break;
          case 'n': c.dump = true; break;
          case 'D': c.fast_dmark = true; break;
          case 'f': c.fast = true; break;
          case 's': c.srecords = true; break;
          case 'c': c.fast_checksums = false; break;
          case 'm': c.ocm = true; break;
          case 'B': {
            int n;
            if (scan_decimal(value, n)) {
              if (n < 1 || n > SrecWriter::max_datasize) {
                bad_size = n;
                return false;
              }
              c.srecord_data_bytes = n;
            }
            break;
          }
          case 'T': {
            uint32_t v;
            if (scan_hex(value, v)) c.offset = v;
            break;
          }
          case 'o': cmd.oname = value; break;
          case 'A': c.asm_name = value; break;
          case 'C': c.c_name = value; break;
        }
        return true;
      });
  r.number = bad_size;
  return r;
}

namespace {

int run(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd, const BlockHook& after_block) {
  Output err(err_fd);
  CommandLine cmd;
  const ArgsResult parsed = parse_command_line(argc, argv, cmd);
  if (parsed.kind == ArgsResult::Kind::bad_value) {
    char buf[24];  // any int64_t in decimal, with its sign
    char* end = text::dec(buf, parsed.number);
    message(err, {"bad record size ", std::string_view(buf, static_cast<std::size_t>(end - buf)), "\n"});
    return status(Exit::failure);
  }
  if (parsed.kind != ArgsResult::Kind::ok) return refuse_arguments(parsed, out_fd, err, usage_text);

  // The output file is opened before any input, and never when it would
  // replace one of the inputs, standard input included when it is read.
  OutputFile output;
  int ofd = out_fd;
  if (cmd.oname) {
    if (!open_output(output, *cmd.oname, cmd.files, in_fd, err)) return status(Exit::failure);
    ofd = output.fd();
  }

  // The pass: S-records go to standard output also when -o names a file;
  // its messages are printed as they come ("can't read NAME" among them),
  // and kept only as a count.
  std::vector<ConvertInput> inputs;
  if (cmd.files.empty()) inputs.push_back(ConvertInput::descriptor(in_fd, "stdin"));
  for (const std::string& name : cmd.files) inputs.push_back(ConvertInput::file(name));
  ConvertOutputs outputs;
  outputs.out = OutputSink::descriptor(ofd);
  if (cmd.oname) outputs.srecords = OutputSink::descriptor(out_fd);
  outputs.messages = OutputSink::descriptor(err_fd);
  const ConvertResult result = run_conversion(cmd.convert, inputs, outputs, after_block);

  const std::string_view out_name = cmd.oname ? std::string_view(*cmd.oname) : "stdout";
  if (result.out_failed) message(err, {"can't write ", out_name, "\n"});
  if (result.srecords_failed) message(err, {"can't write stdout\n"});
  if (result.status == ConvertStatus::out_of_memory) message(err, {out_of_memory});
  Exit code = Exit::failure;
  switch (result.status) {
    case ConvertStatus::ok: code = Exit::ok; break;
    case ConvertStatus::read_failed: break;  // after "can't read NAME" among the messages
    case ConvertStatus::cancelled: break;    // the tool asks no stop
    case ConvertStatus::cannot_open_input: code = Exit::fatal; break;  // "can't open" is among the messages
    case ConvertStatus::bad_options:  // -B is checked by the command line
    case ConvertStatus::write_failed:
    case ConvertStatus::out_of_memory: break;
  }
  // The -o file takes its name only from a run that succeeded.
  return status(finish_output(output, code, out_name, err));
}

}  // namespace

int run_main(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd,
             const BlockHook& after_block) {
  // Outside the pass (which writes out what it converted first): the
  // command line, the list of inputs.
  return run_guarded(err_fd, [&] { return run(argc, argv, in_fd, out_fd, err_fd, after_block); });
}

}  // namespace morvel
