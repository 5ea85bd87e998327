# SPDX-License-Identifier: MIT
# Driven by the version_consistency test (see CMakeLists.txt in this folder)
# and by scripts/check.sh for the Debian packages: everything that states the
# version states VERSION, the project version.
#   BUILD_DIR  a configured build tree: its morvel/version.h, manual pages,
#              morvel.pc and morvelConfigVersion.cmake
#   SOURCE_DIR optional: the source tree, whose manual pages (docs/*.1, read
#              as they are with man -l) state the version on their .TH line
#   PROBE      optional: the version probe program built there, which prints
#              the header's macros and what the library's version() returns
#   DEBS       optional: Debian packages, whose Version fields are compared
cmake_minimum_required(VERSION 3.20)

set(failures "")
function(expect what value)
  message(STATUS "${what}: ${value}")
  if(NOT value STREQUAL VERSION)
    set(failures "${failures}\n  ${what} says ${value}" PARENT_SCOPE)
  endif()
endfunction()

file(READ ${BUILD_DIR}/include/morvel/version.h header)
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define MORVEL_VERSION_${part} ([0-9]+)" _ "${header}")
  set(${part} "${CMAKE_MATCH_1}")
endforeach()
expect("version.h MORVEL_VERSION_MAJOR.MINOR.PATCH" "${MAJOR}.${MINOR}.${PATCH}")
string(REGEX MATCH "#define MORVEL_VERSION_STRING \"([^\"]*)\"" _ "${header}")
expect("version.h MORVEL_VERSION_STRING" "${CMAKE_MATCH_1}")

if(PROBE)
  execute_process(COMMAND ${PROBE} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  string(STRIP "${out}" out)
  string(REPLACE " " ";" out "${out}")
  list(LENGTH out n)
  if(NOT rc EQUAL 0 OR NOT n EQUAL 3)
    message(FATAL_ERROR "${PROBE} gave status ${rc}, output ${out}")
  endif()
  list(GET out 0 macros)
  list(GET out 1 string)
  list(GET out 2 library)
  expect("the macros as compiled" "${macros}")
  expect("MORVEL_VERSION_STRING as compiled" "${string}")
  expect("morvel::version()" "${library}")
endif()

function(expect_pages where dir)
  file(GLOB pages ${dir}/*.1)
  if(NOT pages)
    message(FATAL_ERROR "no manual page in ${dir}")
  endif()
  foreach(page ${pages})
    file(STRINGS ${page} th REGEX "^\\.TH ")
    if(th MATCHES "\"morvel ([^\"]*)\"")
      set(footer "${CMAKE_MATCH_1}")
    else()
      set(footer "(no version on: ${th})")
    endif()
    get_filename_component(name ${page} NAME)
    expect("${where}${name} footer" "${footer}")
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
expect_pages("" ${BUILD_DIR}/docs)
if(SOURCE_DIR)
  expect_pages("source docs/" ${SOURCE_DIR}/docs)
endif()

file(STRINGS ${BUILD_DIR}/morvel.pc pc_version REGEX "^Version:")
string(REGEX REPLACE "^Version: *" "" pc_version "${pc_version}")
expect("morvel.pc Version" "${pc_version}")

include(${BUILD_DIR}/morvelConfigVersion.cmake)
expect("morvelConfigVersion.cmake PACKAGE_VERSION" "${PACKAGE_VERSION}")

foreach(deb ${DEBS})
  execute_process(COMMAND dpkg-deb -f ${deb} Package Version RESULT_VARIABLE rc OUTPUT_VARIABLE fields)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot read ${deb}")
  endif()
  string(REGEX MATCH "Package: ([^\n]*)" _ "${fields}")
  set(package "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Version: ([^\n]*)" _ "${fields}")
  expect("Debian package ${package}" "${CMAKE_MATCH_1}")
endforeach()

if(failures)
  message(FATAL_ERROR "the version is ${VERSION} (project() in CMakeLists.txt), but${failures}")
endif()
message(STATUS "every place states version ${VERSION}")
