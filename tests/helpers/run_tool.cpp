// SPDX-License-Identifier: MIT
#include "helpers/run_tool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#elif defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/run.h"

namespace morvel::testing {

namespace {

// Everything written to `fd`, which is then closed.
std::string slurp(int fd) {
  // Writing left the offset at the end of the file; without the move to the start, read would find
  // nothing. A read error ends the loop like the end of the file, keeping what came before.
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

// A name in the temporary directory that nothing has yet.
std::filesystem::path fresh_temp_name() {
  // The counter keeps names apart within the process, even between threads that get the same
  // stamp.
  static std::atomic<unsigned> count{0};
  const auto stamp = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto name = base / ("morvel-test-" + std::to_string(stamp) + "-" + std::to_string(count++));
    std::error_code ec;
    // exists also returns false on an error; the name is then handed out and creating it reports
    // the trouble.
    if (!std::filesystem::exists(name, ec)) return name;
  }
}

// A descriptor of a fresh empty file that no name reaches once it is closed:
// in memory on Linux, else a temporary file, removed at once (POSIX) or when
// closed (Windows).
int scratch_file() {
#if defined(__linux__)
  return ::memfd_create("morvel-test", MFD_CLOEXEC);
#elif defined(_WIN32)
  const std::string name = fresh_temp_name().string();
  // _O_EXCL fails if the name was taken since the check, and _O_BINARY keeps line feeds as they
  // are.
  return ::_open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                 _S_IREAD | _S_IWRITE);
#else
  const std::string name = fresh_temp_name().string();
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // The open descriptor keeps the file alive without its name, so nothing is left behind if a test
  // crashes.
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
#endif
}

}  // namespace

std::string temp_directory() {
  for (;;) {
    const auto dir = fresh_temp_name();
    std::error_code ec;
    // False without an error means the directory already exists, so another name is tried; a real
    // error throws. The caller removes the directory.
    if (std::filesystem::create_directory(dir, ec)) return dir.generic_string();
    if (ec) throw std::runtime_error("cannot make a temporary directory: " + ec.message());
  }
}

int memory_file(const std::string& contents) {
  int fd = scratch_file();
  if (fd < 0) throw std::runtime_error("no scratch file (descriptors left open?)");
  // write may take only part of the bytes, so the loop goes on from where it stopped.
  for (std::size_t done = 0; done < contents.size();) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n <= 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// A caller's out_fd is neither read nor closed here, and r.out then stays empty. With -1 the
// output is captured in a scratch file.
ToolResult run_tool_fd(const std::vector<std::string>& args, int in_fd, int out_fd,
                       const BlockHook& after_block) {
  const int out = out_fd >= 0 ? out_fd : memory_file();
  const int err = memory_file();
  std::vector<const char*> argv{"morvel"};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  ToolResult r;
  // The count includes the program name but not the closing null: two arguments give 3.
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
  dir_ = temp_directory();
  path_ = dir_ + "/" + name;
  // The unnamed stream closes at the end of this statement, so the contents are written out before
  // a test opens the path.
  std::ofstream(path_, std::ios::binary) << contents;
}

TempFile::~TempFile() {
  std::error_code ec;
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string TempFile::read() const { return read_file_contents(path_); }

std::string read_file_contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A file that can't be opened gives an empty string, just as an empty file does.
  s << f.rdbuf();
  return s.str();
}

}  // namespace morvel::testing
