// SPDX-License-Identifier: MIT
// The platform layer on POSIX systems. Linux extras are used where their
// headers define them: read-ahead advice (posix_fadvise) and huge pages
// (MADV_HUGEPAGE); elsewhere (macOS) the plain calls do the same work.
#include "platform/system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <thread>

namespace morvel::platform {

int open_read(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

int open_write(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int close(int fd) { return ::close(fd); }

std::ptrdiff_t read(int fd, void* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool write_all(int fd, const void* p, std::size_t n) {
  const char* at = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t done = ::write(fd, at, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

void advise_sequential([[maybe_unused]] int fd) {
#if defined(POSIX_FADV_SEQUENTIAL)
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

std::optional<uint64_t> bytes_before_end(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return std::nullopt;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return at < st.st_size ? static_cast<uint64_t>(st.st_size - at) : 0;
}

bool skip_past_end(int fd, uint64_t n) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || n > static_cast<uint64_t>(std::numeric_limits<off_t>::max() - at)) return false;
  return ::lseek(fd, static_cast<off_t>(n), SEEK_CUR) >= 0;
}

bool extend_to_offset(int fd) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (at < 0 || ::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size >= at) return true;
  for (;;) {
    if (::ftruncate(fd, at) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void* huge_alloc(std::size_t bytes, std::size_t align) {
  void* p = nullptr;
  if (::posix_memalign(&p, align, bytes) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
  ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void huge_free(void* p) { std::free(p); }

unsigned usable_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
  return std::max(std::thread::hardware_concurrency(), 1u);
}

namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo f;
  if (S_ISREG(st.st_mode)) {
    f.kind = FileKind::regular;
  } else if (S_ISDIR(st.st_mode)) {
    f.kind = FileKind::directory;
  } else if (S_ISBLK(st.st_mode)) {
    f.kind = FileKind::block_device;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) {
    f.kind = FileKind::stream;
  }
  f.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  f.volume = static_cast<uint64_t>(st.st_dev);
  f.index = static_cast<uint64_t>(st.st_ino);
  return f;
}

}  // namespace

std::optional<FileInfo> file_info(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return info_of(st);
}

std::optional<FileInfo> file_info(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  return info_of(st);
}

void binary_standard_streams() {}

Arguments::Arguments(int argc, char** argv) : args_(argv, argv + argc) {
  for (const std::string& a : args_) argv_.push_back(a.c_str());
  argv_.push_back(nullptr);
}

}  // namespace morvel::platform
