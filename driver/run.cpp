// SPDX-License-Identifier: MIT
#include "driver/run.h"

#include <new>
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

constexpr std::string_view out_of_memory = "out of memory\n";

}  // namespace

bool OutputFile::open(const std::string& name) {
  replacement_ = platform::open_replacement(name);
  if (!replacement_) fd_ = platform::open_write(name);
  return fd() >= 0;
}

bool OutputFile::finish(bool success) {
  if (replacement_) {
    bool done = true;
    if (success) done = platform::commit_replacement(*replacement_);
    else platform::discard_replacement(*replacement_);
    replacement_.reset();
    return done;
  }
  if (fd_ >= 0) platform::close(fd_);
  fd_ = -1;
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto fa = platform::file_info(a);
  auto fb = fa ? platform::file_info(b) : std::nullopt;
  return fb && fa->same_file(*fb);
}

namespace {

int run(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd, const BlockHook& after_block) {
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
  // replace one of the inputs, standard input included when it is read.
  OutputFile output;
  int ofd = out_fd;
  if (opt.oname) {
    bool input = opt.filelist.empty() && reads_file(in_fd, *opt.oname);
    for (const std::string& f : opt.filelist) input = input || same_file(f, *opt.oname);
    if (input) {
      message(err, *opt.oname, " is also an input\n");
      return status(Exit::failure);
    }
    if (!output.open(*opt.oname)) {
      message(err, "can't open ", *opt.oname, "\n");
      return status(Exit::failure);
    }
    ofd = output.fd();
  }

  // The pass: S-records go to standard output also when -o names a file;
  // its messages are printed as they come ("can't read NAME" among them),
  // and kept only as a count.
  std::vector<ConvertInput> inputs;
  if (opt.filelist.empty()) inputs.push_back(ConvertInput::descriptor(in_fd, "stdin"));
  for (const std::string& name : opt.filelist) inputs.push_back(ConvertInput::file(name));
  ConvertOutputs outputs;
  outputs.out = OutputSink::descriptor(ofd);
  if (opt.oname) outputs.srecords = OutputSink::descriptor(out_fd);
  outputs.messages = OutputSink::descriptor(err_fd);
  const ConvertResult result = run_conversion(opt, /*keep_diagnostics=*/false, inputs, outputs, after_block);

  const std::string_view out_name = opt.oname ? std::string_view(*opt.oname) : "stdout";
  if (result.out_failed) message(err, "can't write ", out_name, "\n");
  if (result.srecords_failed) message(err, "can't write stdout\n");
  if (result.status == ConvertStatus::out_of_memory) message(err, out_of_memory);
  Exit code = Exit::failure;
  switch (result.status) {
    case ConvertStatus::ok: code = result.read_failed ? Exit::failure : Exit::ok; break;
    case ConvertStatus::cannot_open_input: code = Exit::fatal; break;  // "can't open" is among the messages
    case ConvertStatus::bad_options:  // -B is checked by the command line
    case ConvertStatus::write_failed:
    case ConvertStatus::out_of_memory: break;
  }
  // The -o file takes its name only from a run that succeeded.
  if (!output.finish(code == Exit::ok)) {
    message(err, "can't write ", out_name, "\n");
    code = Exit::failure;
  }
  return status(code);
}

}  // namespace

int run_main(int argc, const char* const* argv, int in_fd, int out_fd, int err_fd,
             const BlockHook& after_block) {
  try {
    return run(argc, argv, in_fd, out_fd, err_fd, after_block);
  } catch (const std::bad_alloc&) {
    // Outside the pass (which writes out what it converted first): the
    // command line, the list of inputs. A stream would need memory.
    platform::write_all(err_fd, out_of_memory.data(), out_of_memory.size());
    return status(Exit::failure);
  }
}

}  // namespace morvel
