# SPDX-License-Identifier: MIT
# aarch64 (64-bit ARM) Linux, run under qemu-user.
set(MORVEL_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
