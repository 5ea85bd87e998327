#include "driver/run.h"

#include <memory>
#include <string>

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

// Opens an input for reading; a directory counts as a file that can't be opened.
int open_input(const std::string& name) {
  int fd = platform::open_read(name);
  if (fd < 0) return -1;
  auto f = platform::file_info(fd);
  if (!f || f->kind == platform::FileKind::directory) {
    platform::close(fd);
    return -1;
  }
  return fd;
}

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
      char buf[16];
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
    ofd = platform::open_write(*opt.oname);
    if (ofd < 0) {
      message(err, "can't open ", *opt.oname, "\n");
      return status(Exit::failure);
    }
  }
  Output out(ofd);
  std::unique_ptr<Output> stdout_stream;
  if (opt.oname) stdout_stream = std::make_unique<Output>(out_fd);
  Output& srec_out = stdout_stream ? *stdout_stream : out;
  const std::string out_name = opt.oname ? *opt.oname : "stdout";

  // Flushes both streams; false (after a message for each failed one) when
  // a write failed.
  auto written = [&]() {
    bool ok = out.flush();
    bool srec_ok = &srec_out == &out || srec_out.flush();
    if (!ok) message(err, "can't write ", out_name, "\n");
    if (!srec_ok) message(err, "can't write stdout\n");
    return ok && srec_ok;
  };
  auto finish = [&](Exit e) {
    bool ok = written();
    if (ofd != out_fd) platform::close(ofd);
    return status(ok ? e : (e == Exit::ok ? Exit::failure : e));
  };

  Session session(opt, out, srec_out, err);
  session.after_block = after_block;
  if (opt.filelist.empty()) {
    dofile(session, in_fd, "stdin");
  } else {
    for (const std::string& name : opt.filelist) {
      int fd = open_input(name);
      if (fd < 0) {
        message(err, "can't open ", name, "\n");
        return finish(Exit::fatal);
      }
      dofile(session, fd, name);
      platform::close(fd);
      if (out.failed() || srec_out.failed()) return finish(Exit::failure);
    }
  }
  return finish(Exit::ok);
}

}  // namespace morvel
