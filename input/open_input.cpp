// SPDX-License-Identifier: MIT
#include "input/open_input.h"

#include <cerrno>

#include "platform/system.h"

namespace morvel {

// Opens first, then checks the kind through the descriptor, so a refused file must be closed
// again.
int open_input(const std::string& name) {
  int fd = platform::open_read(name);
  if (fd < 0) return -1;
  auto f = platform::file_info(fd);
  if (!f || f->kind == platform::FileKind::directory) {
    // Taken before the close, which may overwrite errno.
    const int error = f ? EISDIR : errno;
    platform::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace morvel
