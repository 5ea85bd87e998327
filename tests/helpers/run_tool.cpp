#include "helpers/run_tool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/run.h"

namespace morvel::testing {

namespace {

// Everything written to `fd`, which is then closed.
std::string slurp(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return s;
}

}  // namespace

int memory_file(const std::string& contents) {
  int fd = ::memfd_create("morvel-test", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed (descriptors left open?)");
  for (std::size_t done = 0; done < contents.size();) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n <= 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

ToolResult run_tool_fd(const std::vector<std::string>& args, int in_fd, int out_fd,
                       const BlockHook& after_block) {
  const int out = out_fd >= 0 ? out_fd : memory_file();
  const int err = memory_file();
  std::vector<const char*> argv{"morvel"};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  ToolResult r;
  r.status = run_main(static_cast<int>(args.size() + 1), argv.data(), in_fd, out, err, after_block);
  if (out_fd < 0) r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

ToolResult run_tool(const std::vector<std::string>& args, const std::string& input) {
  int in = memory_file(input);
  ToolResult r = run_tool_fd(args, in);
  ::close(in);
  return r;
}

TempFile::TempFile(const std::string& contents, const std::string& name) {
  char tmpl[] = "/tmp/morvel-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  path_ = dir_ + "/" + name;
  std::ofstream(path_, std::ios::binary) << contents;
}

TempFile::~TempFile() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempFile::read() const { return read_file_contents(path_); }

std::string read_file_contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace morvel::testing
