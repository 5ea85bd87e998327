// SPDX-License-Identifier: MIT
#include "driver/run.h"

#include <string>
#include <vector>

#include "cli/cli.h"
#include "driver/options.h"
#include "pass/convert.h"
#include "text/format.h"

namespace morvel {

namespace {

int run(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd, const BlockHook& after_block) {
  Output err(err_fd);
  CommandLine cmd;
  ParseResult parsed = parse_command_line(argc, argv, cmd);
  switch (parsed.kind) {
    case ParseResult::Kind::ok:
      break;
    case ParseResult::Kind::bad_arg_count:
      return refuse_arguments({ArgsResult::Kind::bad_arg_count, 0}, out_fd, err, usage_text);
    case ParseResult::Kind::bad_option:
      return refuse_arguments({ArgsResult::Kind::bad_option, parsed.letter}, out_fd, err, usage_text);
    case ParseResult::Kind::bad_record_size: {
      char buf[24];  // any int64_t in decimal, with its sign
      char* end = text::dec(buf, parsed.number);
      message(err, {"bad record size ", std::string_view(buf, static_cast<std::size_t>(end - buf)), "\n"});
      return status(Exit::failure);
    }
  }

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
    case ConvertStatus::ok: code = result.read_failed ? Exit::failure : Exit::ok; break;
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
