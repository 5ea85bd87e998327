# SPDX-License-Identifier: MIT
# Driven by the library_docs test (see CMakeLists.txt in this folder):
# docs/library.md (README.md for readme.*) shows every file of docs/examples/ (the examples and their
# outputs) unchanged, each in a fenced block after a line "<!-- NAME -->".
#   SOURCE_DIR  the source tree
cmake_minimum_required(VERSION 3.20)

# README.md shows its own example (readme.cpp) the same way.
file(READ ${SOURCE_DIR}/docs/library.md page)
file(READ ${SOURCE_DIR}/README.md readme)
string(APPEND page "${readme}")
file(GLOB files ${SOURCE_DIR}/docs/examples/*.cpp ${SOURCE_DIR}/docs/examples/*.out)
if(NOT files)
  message(FATAL_ERROR "no example in ${SOURCE_DIR}/docs/examples")
endif()
set(failures "")
foreach(path ${files})
  get_filename_component(name ${path} NAME)
  file(READ ${path} contents)
  if(name MATCHES "\\.cpp$")
    set(lang cpp)
  else()
    set(lang "")
  endif()
  string(FIND "${page}" "<!-- ${name} -->\n```${lang}\n${contents}```\n" at)
  if(at EQUAL -1)
    string(FIND "${page}" "<!-- ${name} -->" marker)
    if(marker EQUAL -1)
      set(failures "${failures}\n  ${name}: not shown (no line <!-- ${name} -->)")
    else()
      set(failures "${failures}\n  ${name}: the block after <!-- ${name} --> differs from the file")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "docs/library.md and README.md do not show docs/examples/ as it is:${failures}")
endif()
list(LENGTH files n)
message(STATUS "docs/library.md and README.md show the ${n} files of docs/examples/ unchanged")
