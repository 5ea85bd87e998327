// SPDX-License-Identifier: MIT
// The platform layer on POSIX systems. Linux extras are used where their
// headers define them: read-ahead advice (posix_fadvise) and huge pages
// (MADV_HUGEPAGE); elsewhere (macOS) the plain calls do the same work.
#include "platform/system.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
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

bool rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

std::optional<PositionalInput> positional_input(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return PositionalInput{static_cast<uint64_t>(at), static_cast<uint64_t>(st.st_size)};
}

std::ptrdiff_t read_at(int fd, void* buf, std::size_t n, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  const std::uintptr_t fault = failing_read_offset.load(std::memory_order_relaxed);
  const uint64_t fail = fault == UINTPTR_MAX ? UINT64_MAX : fault;
  if (fail - offset < n || offset >= fail) {
    if (offset >= fail) {
      errno = EIO;
      return -1;
    }
    n = static_cast<std::size_t>(fail - offset);
  }
  for (;;) {
    ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool seek_to(int fd, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void advise_sequential([[maybe_unused]] int fd) {
#if defined(POSIX_FADV_SEQUENTIAL)
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

namespace {

// Of a regular file not opened to append: where its offset stands, and its
// size. Writes at that offset land where they are made.
struct Position {
  off_t at;
  off_t size;
};
std::optional<Position> position_in_regular_file(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return std::nullopt;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return Position{at, st.st_size};
}

}  // namespace

std::optional<uint64_t> bytes_before_end(int fd) {
  const std::optional<Position> p = position_in_regular_file(fd);
  if (!p) return std::nullopt;
  return p->at < p->size ? static_cast<uint64_t>(p->size - p->at) : 0;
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

std::optional<uint64_t> rewritable_offset(int fd) {
  const std::optional<Position> p = position_in_regular_file(fd);
  if (!p) return std::nullopt;
  return static_cast<uint64_t>(p->at);
}

bool cut_back(int fd, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  const auto at = static_cast<off_t>(offset);
  while (::ftruncate(fd, at) != 0) {
    if (errno != EINTR) return false;
  }
  return ::lseek(fd, at, SEEK_SET) == at;
}

namespace {

// Whether huge pages pay. A virtual machine whose host took free memory back
// (as free memory is handed back to it) faults each huge page in from the
// host: tens of milliseconds a page, against well under one otherwise, while
// small pages come from memory the system still holds. The first huge page
// of the process is timed as it is faulted in (the other threads take small
// pages meanwhile), and every one after it while they stay fast; after a
// slow one this process asks for small pages.
enum class HugePages { unknown, trying, fast, slow };
std::atomic<HugePages> huge_pages{HugePages::unknown};

constexpr auto slow_huge_page = std::chrono::milliseconds(3);
constexpr std::size_t huge_page = std::size_t{2} << 20;

}  // namespace

void* huge_alloc(std::size_t bytes, std::size_t align, unsigned threads) {
  void* p = nullptr;
  if (::posix_memalign(&p, align, bytes) != 0) return nullptr;
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  if (threads > 1) return p;
  HugePages state = huge_pages.load(std::memory_order_relaxed);
  if (state == HugePages::unknown &&
      !huge_pages.compare_exchange_strong(state, HugePages::trying, std::memory_order_relaxed))
    return p;  // another thread is trying
  if (state != HugePages::unknown && state != HugePages::fast) return p;
  ::madvise(p, bytes, MADV_HUGEPAGE);
  // The first page faulted in now (memory the heap had is in already).
  const auto start = std::chrono::steady_clock::now();
  *static_cast<volatile char*>(p) = 0;
  const bool slow = std::chrono::steady_clock::now() - start > slow_huge_page;
  if (slow && bytes > huge_page) ::madvise(static_cast<char*>(p) + huge_page, bytes - huge_page, MADV_NOHUGEPAGE);
  if (slow || state == HugePages::unknown)
    huge_pages.store(slow ? HugePages::slow : HugePages::fast, std::memory_order_relaxed);
#endif
  return p;
}

void huge_free(void* p) { std::free(p); }

namespace {

// Gives `advice` for the whole pages within the n bytes at p.
[[maybe_unused]] void advise_whole_pages(void* p, std::size_t n, int advice) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<uintptr_t>(page_size);
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, advice);
}

}  // namespace

void discard(void* p, std::size_t n) {
#if defined(MADV_DONTNEED)
  advise_whole_pages(p, n, MADV_DONTNEED);
#else
  (void)p;
  (void)n;
#endif
}

void prefault(void* p, std::size_t n) {
#if defined(MADV_POPULATE_WRITE)
  advise_whole_pages(p, n, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

void reuse_freed_memory() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  constexpr int limit = 32 << 20;
  ::mallopt(M_MMAP_THRESHOLD, limit);
  ::mallopt(M_TRIM_THRESHOLD, limit);
#endif
}

void bound_thread_memory() {
#if defined(M_ARENA_MAX)
  ::mallopt(M_ARENA_MAX, 1);
#endif
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) != 0) return;
  std::size_t size = 0;
  if (::pthread_attr_getstacksize(&attr, &size) == 0 && size > thread_stack &&
      ::pthread_attr_setstacksize(&attr, thread_stack) == 0)
    ::pthread_setattr_default_np(&attr);
  ::pthread_attr_destroy(&attr);
#endif
}

uint64_t address_space_left() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
#ifdef __linux__
  // The first field: the pages of the address space the process holds.
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UINT64_MAX;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (n <= 0 || page <= 0) return UINT64_MAX;
  text[n] = '\0';
  const uint64_t size = std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(page);
  const auto cur = static_cast<uint64_t>(limit.rlim_cur);
  return cur > size ? cur - size : 0;
#else
  return UINT64_MAX;
#endif
}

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

namespace {

// Names whose files the system makes (devices, /dev/stdout, the links of
// /proc/self/fd): written directly, never replaced.
bool system_name(const std::string& full) {
  for (const char* top : {"/dev", "/proc"}) {
    const std::size_t n = std::char_traits<char>::length(top);
    if (full.compare(0, n, top) == 0 && (full.size() == n || full[n] == '/')) return true;
  }
  return false;
}

// The directory of `name` (absolute, free of links) and its last part.
bool locate(const std::string& name, std::string& dir, std::string& base) {
  const std::size_t slash = name.rfind('/');
  const std::string d = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  char* real = ::realpath(d.c_str(), nullptr);
  if (real == nullptr) return false;
  dir = real;
  std::free(real);
  return true;
}

std::string joined(const std::string& dir, const std::string& base) {
  return dir == "/" ? "/" + base : dir + "/" + base;
}

// A name for the new file beside `base` that is unlikely to be taken; the
// creation with O_EXCL makes sure.
std::string temp_name(const std::string& dir, const std::string& base) {
  static std::atomic<unsigned> serial{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
               static_cast<uint64_t>(::getpid()) << 40 ^ serial.fetch_add(1) * 0x9e3779b97f4a7c15u;
  char tag[9];
  for (int i = 0; i < 8; ++i, x >>= 5) tag[i] = "0123456789abcdefghijklmnopqrstuv"[x & 31];
  tag[8] = '\0';
  return joined(dir, "." + base + "." + tag);
}

// The names of the new files not yet renamed or removed, for the signal
// handler: each a copy of its own (malloc), put in a free slot and taken out
// before it is freed, so that the handler sees a whole name or none.
std::atomic<char*> pending[max_pending_replacements];
constexpr int removing_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ};

void list_pending(Replacement& r) {
  char* name = ::strdup(r.temp.c_str());
  if (name == nullptr) return;
  for (int i = 0; i < max_pending_replacements; ++i) {
    char* none = nullptr;
    if (pending[i].compare_exchange_strong(none, name)) {
      r.slot = i;
      return;
    }
  }
  std::free(name);
}

void unlist_pending(Replacement& r) {
  if (r.slot < 0) return;
  std::free(pending[r.slot].exchange(nullptr));
  r.slot = -1;
}

extern "C" void remove_pending_and_raise(int sig) {
  const int saved = errno;
  for (auto& slot : pending) {
    const char* name = slot.load();
    if (name != nullptr) ::unlink(name);
  }
  // The signal is blocked while this runs: raised again with its default
  // action, it ends the process once this returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved;
}

std::optional<Replacement> create_beside(const std::string& dir, const std::string& base,
                                         const std::string& target, const struct stat* old) {
  Replacement r;
  r.target = target;
  // The signals that remove the new file wait while it is created and
  // listed: one in between would leave it.
  sigset_t removing, old_mask;
  ::sigemptyset(&removing);
  for (const int sig : removing_signals) ::sigaddset(&removing, sig);
  ::pthread_sigmask(SIG_BLOCK, &removing, &old_mask);
  int error = 0;
  for (int attempt = 0; attempt < 64 && r.fd < 0; ++attempt) {
    r.temp = temp_name(dir, base);
    r.fd = ::open(r.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error = errno;
    if (r.fd < 0 && errno != EEXIST) break;
  }
  if (r.fd >= 0) list_pending(r);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (r.fd < 0) {
    errno = error;
    return std::nullopt;
  }
  if (old != nullptr) {
    struct stat now;
    const bool group_kept = ::fstat(r.fd, &now) == 0 &&
                            (now.st_gid == old->st_gid || ::fchown(r.fd, static_cast<uid_t>(-1), old->st_gid) == 0);
    if (!group_kept || ::fchmod(r.fd, old->st_mode & 07777) != 0) {
      discard_replacement(r);
      return std::nullopt;
    }
  }
  return r;
}

}  // namespace

std::optional<Replacement> open_replacement(const std::string& name) {
  std::string path = name;
  // A chain of links is followed as far as the system itself follows one.
  for (int hop = 0; hop < 40; ++hop) {
    std::string dir, base;
    if (!locate(path, dir, base)) return std::nullopt;
    const std::string full = joined(dir, base);
    if (system_name(full)) return std::nullopt;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::nullopt;
      return create_beside(dir, base, full, nullptr);
    }
    if (S_ISLNK(st.st_mode)) {
      char link[PATH_MAX];
      const ssize_t n = ::readlink(full.c_str(), link, sizeof link);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return std::nullopt;
      const std::string to(link, static_cast<std::size_t>(n));
      path = to[0] == '/' ? to : joined(dir, to);
      continue;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) return std::nullopt;
    // Only a file this process may write is replaced, as only such a file
    // could be written directly.
    const int probe = ::open(full.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return std::nullopt;
    ::close(probe);
    return create_beside(dir, base, full, &st);
  }
  return std::nullopt;
}

bool commit_replacement(Replacement& r) {
  const bool closed = ::close(r.fd) == 0;
  r.fd = -1;
  // Taken off the list after the rename: a signal between the two unlinks
  // a name that is gone.
  const bool renamed = closed && ::rename(r.temp.c_str(), r.target.c_str()) == 0;
  if (!renamed) ::unlink(r.temp.c_str());
  unlist_pending(r);
  return renamed;
}

void discard_replacement(Replacement& r) {
  if (r.fd >= 0) ::close(r.fd);
  r.fd = -1;
  ::unlink(r.temp.c_str());
  unlist_pending(r);
}

void remove_replacements_on_signals() {
  static_assert(std::atomic<char*>::is_always_lock_free, "the handler reads the list without a lock");
  for (const int sig : removing_signals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = remove_pending_and_raise;
    ::sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

void binary_standard_streams() {}

Arguments::Arguments(int argc, char** argv) : args_(argv, argv + argc) {
  for (const std::string& a : args_) argv_.push_back(a.c_str());
  argv_.push_back(nullptr);
}

}  // namespace morvel::platform
