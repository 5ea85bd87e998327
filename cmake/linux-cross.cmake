# SPDX-License-Identifier: MIT
# Cross build for the Linux target MORVEL_CROSS_TRIPLE with Debian's
# g++-TRIPLE; included by the toolchain files of each target. The programs
# run under qemu-user (scripts/cross.sh).
string(REGEX REPLACE "-.*" "" morvel_cross_cpu ${MORVEL_CROSS_TRIPLE})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${morvel_cross_cpu})
set(CMAKE_C_COMPILER ${MORVEL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MORVEL_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${MORVEL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's libraries (a libelf-dev:ARCH would be found there).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MORVEL_CROSS_TRIPLE}/pkgconfig:/usr/${MORVEL_CROSS_TRIPLE}/lib/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${morvel_cross_cpu};-L;/usr/${MORVEL_CROSS_TRIPLE})
