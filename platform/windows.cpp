// SPDX-License-Identifier: MIT
// The platform layer on Windows (mingw-w64): names are converted from UTF-8
// to the wide API, every descriptor is in binary mode, large allocations
// come from the C runtime's aligned allocator (large pages need a privilege
// a user rarely has), and a file is identified by its volume serial number
// and file index.
#include "platform/system.h"

#include <windows.h>  // first: the other Windows headers need its types

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <malloc.h>

namespace morvel::platform {

namespace {

// `name` as UTF-16; nullopt (errno EINVAL) when it is no valid UTF-8.
std::optional<std::wstring> wide(const std::string& name) {
  if (name.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                      static_cast<int>(name.size()), nullptr, 0);
  if (n <= 0) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        w.data(), n);
  return w;
}

std::string utf8(const wchar_t* w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();  // the terminating null
  return s;
}

int open_wide(const std::string& name, int flags) {
  auto w = wide(name);
  if (!w) return -1;
  return ::_wopen(w->c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// One call moves at most this many bytes (the C runtime counts in unsigned int).
constexpr std::size_t most = std::size_t{1} << 30;

std::optional<FileInfo> info_of(HANDLE h) {
  FileInfo f;
  switch (::GetFileType(h)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
    case FILE_TYPE_PIPE:
      f.kind = FileKind::stream;
      return f;
    default:
      return f;
  }
  BY_HANDLE_FILE_INFORMATION bh;
  if (!::GetFileInformationByHandle(h, &bh)) {
    errno = EIO;
    return std::nullopt;
  }
  f.kind = bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::directory : FileKind::regular;
  f.size = uint64_t{bh.nFileSizeHigh} << 32 | bh.nFileSizeLow;
  f.volume = bh.dwVolumeSerialNumber;
  f.index = uint64_t{bh.nFileIndexHigh} << 32 | bh.nFileIndexLow;
  return f;
}

}  // namespace

int open_read(const std::string& name) { return open_wide(name, _O_RDONLY | _O_SEQUENTIAL); }

int open_write(const std::string& name) { return open_wide(name, _O_WRONLY | _O_CREAT | _O_TRUNC); }

int close(int fd) { return ::_close(fd); }

std::ptrdiff_t read(int fd, void* buf, std::size_t n) {
  return ::_read(fd, buf, static_cast<unsigned>(n < most ? n : most));
}

bool write_all(int fd, const void* p, std::size_t n) {
  const char* at = static_cast<const char*>(p);
  while (n > 0) {
    const int done = ::_write(fd, at, static_cast<unsigned>(n < most ? n : most));
    if (done < 0) return false;
    at += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

bool rewind(int fd) { return ::_lseeki64(fd, 0, SEEK_SET) == 0; }

// The C runtime reads only at a descriptor's offset, which threads would
// share: the text is read in order.
std::optional<PositionalInput> positional_input(int) { return std::nullopt; }

std::ptrdiff_t read_at(int, void*, std::size_t, uint64_t) {
  errno = ENOSYS;
  return -1;
}

bool seek_to(int fd, uint64_t offset) {
  return offset <= static_cast<uint64_t>(INT64_MAX) && ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0;
}

// Files opened here ask for sequential caching when they are opened.
void advise_sequential(int) {}

// No holes: the zeros are written. A file that is not marked sparse has an
// extension past its end zero-filled on disk by the file system, so a seek
// (or _chsize_s) would save neither the disk nor much of the time; and the C
// runtime's append mode, whose writes would go past a hole to the end, cannot
// be asked of a descriptor.
std::optional<uint64_t> bytes_before_end(int) { return std::nullopt; }

bool skip_past_end(int, uint64_t) { return false; }

bool extend_to_offset(int) { return true; }

std::optional<uint64_t> rewritable_offset(int) { return std::nullopt; }

bool cut_back(int, uint64_t) { return false; }

void* huge_alloc(std::size_t bytes, std::size_t align, unsigned) { return ::_aligned_malloc(bytes, align); }

void huge_free(void* p) { ::_aligned_free(p); }

// The pages stay: the C runtime's aligned memory cannot be reset in part.
void discard(void*, std::size_t) {}
void prefault(void*, std::size_t) {}

unsigned usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
  return 1;
}

std::optional<FileInfo> file_info(int fd) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return std::nullopt;
  }
  return info_of(h);
}

std::optional<FileInfo> file_info(const std::string& name) {
  auto w = wide(name);
  if (!w) return std::nullopt;
  // No access asked: only the attributes are read. Backup semantics open
  // directories too.
  HANDLE h = ::CreateFileW(w->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return std::nullopt;
  }
  auto f = info_of(h);
  ::CloseHandle(h);
  return f;
}

// Windows: the new file is put in place by MoveFileExW, which replaces the
// target in one step. A link or any other reparse point, a read-only file
// and whatever is no disk file are written directly; the new file gets the
// access rights the folder gives new files.
std::optional<Replacement> open_replacement(const std::string& name) {
  auto w = wide(name);
  if (!w || w->empty()) return std::nullopt;
  // What opens is a disk file of its own (a device name such as NUL opens
  // too, as no disk file); what does not must be absent.
  const DWORD attributes = ::GetFileAttributesW(w->c_str());
  const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
  if (auto f = file_info(name)) {
    if (f->kind != FileKind::regular || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY |
                       FILE_ATTRIBUTE_DEVICE)) != 0)
      return std::nullopt;
  } else if (error != ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  const std::size_t slash = name.find_last_of("/\\:");
  const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  static unsigned serial = 0;
  Replacement r;
  r.target = name;
  for (int attempt = 0; attempt < 64 && r.fd < 0; ++attempt) {
    uint64_t x = uint64_t{::GetTickCount()} ^ uint64_t{::GetCurrentProcessId()} << 32 ^
                 uint64_t{serial++} * 0x9e3779b97f4a7c15u;
    char tag[9];
    for (int i = 0; i < 8; ++i, x >>= 5) tag[i] = "0123456789abcdefghijklmnopqrstuv"[x & 31];
    tag[8] = '\0';
    r.temp = dir + "." + base + "." + tag;
    r.fd = open_wide(r.temp, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (r.fd < 0 && errno != EEXIST) return std::nullopt;
  }
  if (r.fd < 0) return std::nullopt;
  return r;
}

bool commit_replacement(Replacement& r) {
  const bool closed = ::_close(r.fd) == 0;
  r.fd = -1;
  auto from = wide(r.temp);
  auto to = wide(r.target);
  if (closed && from && to && ::MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  if (from) ::DeleteFileW(from->c_str());
  return false;
}

void discard_replacement(Replacement& r) {
  if (r.fd >= 0) ::_close(r.fd);
  r.fd = -1;
  if (auto from = wide(r.temp)) ::DeleteFileW(from->c_str());
}

void remove_replacements_on_signals() {}

void bound_thread_memory() {}
void reuse_freed_memory() {}

uint64_t address_space_left() { return UINT64_MAX; }

void binary_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);
}

Arguments::Arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (w != nullptr) {
    for (int i = 0; i < n; ++i) args_.push_back(utf8(w[i]));
    ::LocalFree(w);
  } else {
    args_.assign(argv, argv + argc);
  }
  for (const std::string& a : args_) argv_.push_back(a.c_str());
  argv_.push_back(nullptr);
}

}  // namespace morvel::platform
