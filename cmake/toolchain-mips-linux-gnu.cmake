# SPDX-License-Identifier: MIT
# mips (big-endian MIPS32) Linux, run under qemu-user.
set(MORVEL_CROSS_TRIPLE mips-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
