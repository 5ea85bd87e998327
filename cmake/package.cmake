# SPDX-License-Identifier: MIT
# Debian packages with CPack (scripts/package.sh builds them):
#   morvel         the two programs and their manual pages (component tools)
#   libmorvel-dev  headers, the library, the CMake package and morvel.pc
#                  (component dev)
#   python3-morvel the Python module for Debian's python3, with the library
#                  in it (component python; when the module is built)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr, build, then cpack -G DEB.
#
# The programs link the library statically, so no runtime library package is
# needed; a shared build (BUILD_SHARED_LIBS=ON) would put libmorvel.so into
# libmorvel-dev, which Debian keeps for static libraries and headers, so the
# packages are made from the static build.

set(MORVEL_DEB_MAINTAINER "the morvel authors <morvel@example.org>" CACHE STRING
  "Maintainer field of the Debian packages")

# /usr/share/doc/PACKAGE of each package: the license in Debian's copyright
# format and a changelog (a native package's changelog.gz, with the release
# history CHANGELOG.md beside it when the source has one). Only the packages
# get them (EXCLUDE_FROM_ALL: installed when the component is installed by
# name, as CPack does), not a plain cmake --install.
set(morvel_deb_dir ${PROJECT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE morvel_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${morvel_license}")
set(morvel_copyright_holder "${CMAKE_MATCH_1}")
# The license text without its title and copyright line, as a copyright
# file's paragraph: every line indented by one space, empty lines as " .".
string(REGEX REPLACE "^[^\n]*\n+Copyright[^\n]*\n+" "" morvel_license_text "${morvel_license}")
string(STRIP "${morvel_license_text}" morvel_license_text)
string(REPLACE "\n\n" "\n.\n" morvel_license_text "${morvel_license_text}")
string(REPLACE "\n" "\n " morvel_license_text "${morvel_license_text}")
file(CONFIGURE OUTPUT ${morvel_deb_dir}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: morvel

Files: *
Copyright: ${morvel_copyright_holder}
License: MIT

License: MIT
 ${morvel_license_text}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

set(morvel_release_notes "")
set(morvel_history "")
if(EXISTS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set(morvel_release_notes "\n    The changes of every release are in CHANGELOG.md.gz beside this file.")
  set(morvel_history ${morvel_deb_dir}/CHANGELOG.md.gz)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()
# The date of the entry: SOURCE_DATE_EPOCH when set (scripts/package.sh sets
# it to the time of the last commit, so the same source gives the same
# packages), else now.
string(TIMESTAMP morvel_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${morvel_deb_dir}/changelog CONTENT
"morvel (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.${morvel_release_notes}

 -- ${MORVEL_DEB_MAINTAINER}  ${morvel_deb_date}
")

if(NOT MORVEL_GZIP)
  message(STATUS "Debian packages cannot be made: gzip not found")
  return()
endif()
set(morvel_deb_docs ${morvel_deb_dir}/copyright ${morvel_deb_dir}/changelog.gz ${morvel_history})
add_custom_command(OUTPUT ${morvel_deb_dir}/changelog.gz
  COMMAND ${MORVEL_GZIP} -9nc ${morvel_deb_dir}/changelog > ${morvel_deb_dir}/changelog.gz
  DEPENDS ${morvel_deb_dir}/changelog)
if(morvel_history)
  add_custom_command(OUTPUT ${morvel_history}
    COMMAND ${MORVEL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${morvel_history}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()
# libmorvel-dev documents the library: docs/library.md (compressed, as
# Debian keeps documents over 4 kB) and the programs it shows, under
# examples/ beside it.
set(morvel_library_doc ${morvel_deb_dir}/library.md.gz)
add_custom_command(OUTPUT ${morvel_library_doc}
  COMMAND ${MORVEL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/library.md > ${morvel_library_doc}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/library.md)
file(GLOB morvel_library_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/examples/*.cpp)
add_custom_target(morvel_deb_docs ALL DEPENDS ${morvel_deb_docs} ${morvel_library_doc})
set(morvel_deb_components tools dev)
if(TARGET morvel_python)
  list(APPEND morvel_deb_components python)
  # python3-morvel documents the module: docs/python.md.
  set(morvel_python_doc ${morvel_deb_dir}/python.md.gz)
  add_custom_command(OUTPUT ${morvel_python_doc}
    COMMAND ${MORVEL_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/python.md > ${morvel_python_doc}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/python.md)
  add_custom_target(morvel_deb_python_docs ALL DEPENDS ${morvel_python_doc})
  install(FILES ${morvel_python_doc} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-morvel
    COMPONENT python EXCLUDE_FROM_ALL)
endif()
foreach(component ${morvel_deb_components})
  if(component STREQUAL "tools")
    set(package morvel)
  elseif(component STREQUAL "dev")
    set(package libmorvel-dev)
  else()
    set(package python3-morvel)
  endif()
  install(FILES ${morvel_deb_docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${morvel_library_doc} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libmorvel-dev
  COMPONENT dev EXCLUDE_FROM_ALL)
# A static PIE has no loader and no shared libraries, which lintian takes for
# a shared library that names none it needs.
if(MORVEL_STATIC_PIE AND MORVEL_HAVE_STATIC_PIE)
  file(WRITE ${morvel_deb_dir}/morvel.lintian-overrides
    "# morvel is a static PIE, linked so for a short start (see CMakeLists.txt).\n"
    "morvel: shared-library-lacks-prerequisites [usr/bin/morvel]\n")
  install(FILES ${morvel_deb_dir}/morvel.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME morvel COMPONENT tools EXCLUDE_FROM_ALL)
endif()
install(FILES ${morvel_library_examples} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libmorvel-dev/examples
  COMPONENT dev EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME morvel)
set(CPACK_PACKAGE_VENDOR "the morvel authors")
set(CPACK_PACKAGE_CONTACT "${MORVEL_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${morvel_deb_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the programs link (libelf1 for morvel-syms and
# morvel-list, the C and C++ runtime); needs dpkg-shlibdeps (Debian package
# dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME morvel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"disassembler and converter for MIPS S-record files
morvel reads Motorola S-record files (S1/S2/S3 data, S7/S8/S9 entry points,
S4 symbols) and writes a MIPS32 listing that switches to MIPS16 at every
MIPS16 routine, a word dump, a raw binary image, C or assembler data
declarations, re-blocked S3 records or a download stream for a target
monitor. It is fast on images of hundreds of megabytes.

morvel-syms writes the symbol table of ELF files as the S4 records morvel
reads, so that listings carry the names of routines and data.

morvel-list lists ELF files, S-records and raw binaries in one command, by
the MIPS32 Release 2 and MIPS16e tables: an address on every line, labels
in full, data sections as data, and objdump's layout on request.

morvel-image builds and edits images: it merges S-record, Intel HEX and
binary inputs, fills, crops and moves them, writes CRCs and sums into them,
compares two images and summarises one, and writes S-records, Intel HEX or
binary.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libmorvel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
"S-record and MIPS disassembler library of morvel (development files)
The C++20 library behind the morvel tool, the whole tool as a library:
a reader of Motorola S-record files (from a path, a descriptor or memory)
that returns every bad record with its file and line, the memory image with
its address ranges, every output form of the tool (listing, word dump,
binary image, S-records, fast download format, C and assembler
declarations) writing to a descriptor, a buffer or a callback, the whole
conversion pass in one call, MIPS32 and MIPS16 instruction formatting,
branch queries with a hook that reads a target's registers and memory, and
symbol tables. Errors are values; loaded images and symbol tables may be
shared between threads.

This package holds the headers, the static library, the CMake package
(find_package(morvel)), the pkg-config file morvel.pc, and the guide to the
library with its example programs in /usr/share/doc/libmorvel-dev.")

if(TARGET morvel_python)
  # The module is built for one interpreter's ABI: that minor version of
  # Debian's python3 (python3-dev's ${python3:Depends} says the same).
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-morvel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${MORVEL_PYTHON_ABI}), python3 (<< ${MORVEL_PYTHON_ABI_NEXT})")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"S-record and MIPS disassembler library of morvel for Python 3
The morvel library as the Python module morvel: S-record files loaded from
a path, a file object or text into an address-ordered image with its
symbols, bad records as values with file and line, and the entry points;
MIPS32 and MIPS16 disassembly with labels, one instruction or a whole
buffer at once with the GIL released; branch queries with a register hook
written in Python; every output form of the morvel tool (listing, word
dump, binary image, S-records, fast download format, C and assembler
declarations) to bytes, str or a file object; and the ELF symbols that
morvel-syms writes. With type stubs; the guide is python.md.gz in
/usr/share/doc/python3-morvel.")
endif()

include(CPack)
