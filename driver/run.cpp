// SPDX-License-Identifier: MIT
#include "driver/run.h"

#include <string>
#include <vector>

#include "driver/convert.h"
#include "driver/options.h"
#include "platform/system.h"
#include "text/format.h"

namespace morvel {

namespace {

int status(Exit e) { return static_cast<int>(e); }

void message(Output& err, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  err.write(a);
  err.write(b);
  err.write(c);
  err.flush();
}

// True when `fd` reads the file `name`: a regular file or a device of
// blocks, by what identifies it. A pipe, socket or terminal never is.
bool reads_file(int fd, const std::string& name) {
  auto f = platform::file_info(fd);
  if (!f || f->kind == platform::FileKind::stream) return false;
  auto n = platform::file_info(name);
  return n && f->same_file(*n);
}

// Opens (creates, truncates) the -o file: the descriptor, or -1.
int open_output(const std::string& name) { return platform::open_write(name); }

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto fa = platform::file_info(a);
  auto fb = fa ? platform::file_info(b) : std::nullopt;
  return fb && fa->same_file(*fb);
}

int run_main(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd,
             const BlockHook& after_block) {
  Output err(err_fd);
  Options opt;
  ParseResult parsed = parse_command_line(argc, argv, opt);
  switch (parsed.kind) {
    case ParseResult::Kind::ok:
      break;
    case ParseResult::Kind::bad_arg_count: {
      Output out(out_fd);
      out.write("bad arg count\n");
      if (!out.flush()) message(err, "can't write stdout\n");
      return status(Exit::failure);
    }
    case ParseResult::Kind::bad_option: {
      const char letter[] = {parsed.letter, '\0'};
      message(err, std::string_view(letter, 1), ": bad option\n", usage_text);
      return status(Exit::fatal);
    }
    case ParseResult::Kind::bad_record_size: {
      char buf[24];  // any int64_t in decimal, with its sign
      char* end = text::dec(buf, parsed.number);
      message(err, "bad record size ", std::string_view(buf, static_cast<std::size_t>(end - buf)), "\n");
      return status(Exit::failure);
    }
  }

  // The output file is opened before any input, and never when it would
  // truncate one of the inputs, standard input included when it is read.
  int ofd = out_fd;
  if (opt.oname) {
    bool input = opt.filelist.empty() && reads_file(in_fd, *opt.oname);
    for (const std::string& f : opt.filelist) input = input || same_file(f, *opt.oname);
    if (input) {
      message(err, *opt.oname, " is also an input\n");
      return status(Exit::failure);
    }
    ofd = open_output(*opt.oname);
    if (ofd < 0) {
      message(err, "can't open ", *opt.oname, "\n");
      return status(Exit::failure);
    }
  }

  // The pass: S-records go to standard output also when -o names a file;
  // its messages are printed as they come, and kept only as a count.
  std::vector<ConvertInput> inputs;
  if (opt.filelist.empty()) inputs.push_back(ConvertInput::descriptor(in_fd, "stdin"));
  for (const std::string& name : opt.filelist) inputs.push_back(ConvertInput::file(name));
  ConvertOutputs outputs;
  outputs.out = OutputSink::descriptor(ofd);
  if (opt.oname) outputs.srecords = OutputSink::descriptor(out_fd);
  outputs.messages = OutputSink::descriptor(err_fd);
  const ConvertResult result = run_conversion(opt, /*keep_diagnostics=*/false, inputs, outputs, after_block);
  if (ofd != out_fd) platform::close(ofd);

  if (result.out_failed) message(err, "can't write ", opt.oname ? *opt.oname : "stdout", "\n");
  if (result.srecords_failed) message(err, "can't write stdout\n");
  switch (result.status) {
    case ConvertStatus::ok: return status(Exit::ok);
    case ConvertStatus::cannot_open_input: return status(Exit::fatal);  // "can't open" is among the messages
    case ConvertStatus::bad_options:  // -B is checked by the command line
    case ConvertStatus::write_failed:
    case ConvertStatus::out_of_memory: break;
  }
  return status(Exit::failure);
}

}  // namespace morvel
