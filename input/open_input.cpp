// SPDX-License-Identifier: MIT
#include "input/open_input.h"

#include "platform/system.h"

namespace morvel {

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

}  // namespace morvel
