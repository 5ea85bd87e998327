# SPDX-License-Identifier: MIT
# Driven by the install_package and install_shared tests (see CMakeLists.txt
# in this folder). Installs a build into WORK_DIR/prefix, a prefix other than
# the one it was configured with, checks what is there and builds clients
# against it: with find_package(morvel), and by hand with the flags of
# pkg-config and -std=c++17 -Wall -Wextra -Wpedantic -Werror (the headers
# are C++17); then once more by hand after the installed tree has moved.
# BUILD_SHARED=ON first configures and builds the sources with
# BUILD_SHARED_LIBS=ON and a prefix of its own.
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(build_type_arg "")
if(BUILD_TYPE)
  set(build_type_arg -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
endif()

if(BUILD_SHARED)
  set(BUILD_DIR ${WORK_DIR}/build)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${build_type_arg}
    -DBUILD_SHARED_LIBS=ON -DMORVEL_TESTS=OFF -DCMAKE_INSTALL_PREFIX=${WORK_DIR}/configured-prefix)
  run(${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel)
endif()
# Both builds are configured for another prefix (the static one for the
# build tree's own, /usr/local unless it was given one).
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What is put in place: the tool, its manual page, every public header, the
# generated version header, the library, the CMake package and morvel.pc;
# no private header and none of the files only the Debian packages carry.
file(GLOB_RECURSE installed RELATIVE ${prefix} LIST_DIRECTORIES false ${prefix}/*)
file(GLOB public_headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/include/morvel/*.h)
set(wanted "^bin/morvel$" "^share/man/man1/morvel\\.1(\\.gz)?$" "^include/morvel/version\\.h$"
  "^lib[^/]*/cmake/morvel/morvelConfig\\.cmake$" "^lib[^/]*/cmake/morvel/morvelConfigVersion\\.cmake$"
  "^lib[^/]*/cmake/morvel/morvelTargets\\.cmake$" "^(lib[^/]*)/pkgconfig/morvel\\.pc$")
if(SHARED)
  list(APPEND wanted "^lib[^/]*/libmorvel\\.so$" "^lib[^/]*/libmorvel\\.so\\.[0-9]+(\\.[0-9]+)?$")
else()
  list(APPEND wanted "^lib[^/]*/libmorvel\\.a$")
endif()
foreach(header ${public_headers})
  string(REPLACE "." "\\." header "${header}")
  list(APPEND wanted "^${header}$")
endforeach()
foreach(pattern ${wanted})
  set(found "")
  foreach(path ${installed})
    if(path MATCHES "${pattern}")
      set(found ${path})
      if(CMAKE_MATCH_1)
        set(pc_libdir ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "not installed: ${pattern}\ninstalled: ${installed}")
  endif()
endforeach()
foreach(path ${installed})
  if(path MATCHES "^include/" AND NOT path MATCHES "^include/morvel/[^/]+\\.h$")
    message(FATAL_ERROR "private header installed: ${path}")
  endif()
  if(path MATCHES "^share/doc/")
    message(FATAL_ERROR "a file of the Debian packages installed: ${path}")
  endif()
endforeach()
set(libdir ${prefix}/${pc_libdir})
set(LIBDIR ${libdir})

# morvel.pc names no path of the configured prefix: its prefix is where it
# lies.
file(STRINGS ${libdir}/pkgconfig/morvel.pc pc_lines REGEX "^[a-z_]+=")
foreach(line ${pc_lines})
  if(line MATCHES "=/")
    message(FATAL_ERROR "morvel.pc names an absolute path: ${line}")
  endif()
endforeach()
string(FIND "${pc_lines}" "prefix=\${pcfiledir}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "morvel.pc takes its prefix from elsewhere than its place: ${pc_lines}")
endif()

# The installed tool runs: one S1 record as a word dump.
file(WRITE ${WORK_DIR}/one.srec "S107100012345678D4\n")
execute_process(COMMAND ${prefix}/bin/morvel -n ${WORK_DIR}/one.srec
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "00001000: 12345678\n")
  message(FATAL_ERROR "installed morvel -n gave status ${rc}, output [${out}], errors [${err}]")
endif()

# A shared library exports the public interface only: names in namespace
# morvel (and what the compiler makes for its classes: typeinfo, vtables).
if(SHARED)
  if(NOT NM)
    message(FATAL_ERROR "nm not found: cannot check the exported symbols")
  endif()
  run(${NM} -D --defined-only -C ${libdir}/libmorvel.so)
  string(REGEX REPLACE "\n$" "" symbols "${run_output}")
  string(REPLACE "\n" ";" symbols "${symbols}")
  set(count 0)
  foreach(line ${symbols})
    if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (morvel::|(typeinfo|typeinfo name|vtable) for morvel::)")
      message(FATAL_ERROR "libmorvel.so exports a name outside the interface: ${line}")
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
  if(count LESS 10)
    message(FATAL_ERROR "libmorvel.so exports too little:\n${run_output}")
  endif()
endif()

# A client built against the installed package with find_package(morvel).
run(${CMAKE_COMMAND} -S ${CLIENT_SOURCE_DIR} -B ${WORK_DIR}/client -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} ${build_type_arg}
  "-DCMAKE_CXX_FLAGS=${CLIENT_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CLIENT_FLAGS}"
  -DEXAMPLES_DIR=${SOURCE_DIR}/docs/examples)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)
check_client(${WORK_DIR}/client/app)
check_examples(${WORK_DIR}/client example_)
message(STATUS "find_package(morvel): the client and the examples (${examples_run}) build and run")

separate_arguments(client_flags UNIX_COMMAND "${CLIENT_FLAGS}")
set(strict -std=c++17 -Wall -Wextra -Wpedantic -Werror)

# Compiles CLIENT_SOURCE_DIR/main.cpp and every example by hand with the
# flags of pkg-config for the tree at `at` into DIR, and runs them.
function(build_by_hand at dir)
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${at}/${pc_libdir}/pkgconfig ${PKG_CONFIG} --variable=prefix morvel)
  string(STRIP "${run_output}" pc_prefix)
  file(REAL_PATH "${pc_prefix}" pc_prefix)
  file(REAL_PATH "${at}" real_at)
  if(NOT pc_prefix STREQUAL real_at)
    message(FATAL_ERROR "pkg-config gives the prefix ${pc_prefix} for the tree at ${real_at}")
  endif()
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${at}/${pc_libdir}/pkgconfig ${PKG_CONFIG} --cflags --libs morvel)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY ${dir})
  set(LIBDIR ${at}/${pc_libdir})
  run(${CXX_COMPILER} ${strict} ${client_flags} ${CLIENT_SOURCE_DIR}/main.cpp ${flags} -o ${dir}/app)
  check_client(${dir}/app)
  file(GLOB example_sources ${SOURCE_DIR}/docs/examples/*.cpp)
  foreach(source ${example_sources})
    get_filename_component(name ${source} NAME_WE)
    run(${CXX_COMPILER} ${strict} ${client_flags} ${source} ${flags} -o ${dir}/${name})
  endforeach()
  check_examples(${dir} "")
  list(JOIN flags " " flags)
  set(pc_flags "${flags}" PARENT_SCOPE)
  set(examples_run "${examples_run}" PARENT_SCOPE)
endfunction()

# The same client compiled by hand with the flags pkg-config gives, as C++17
# with every warning an error.
if(NOT PKG_CONFIG)
  message(STATUS "SKIP: pkg-config not found (Debian package pkg-config); the rest passed")
  return()
endif()
build_by_hand(${prefix} ${WORK_DIR}/pkg-config)
list(JOIN strict " " strict_words)
message(STATUS "pkg-config --cflags --libs morvel (${pc_flags}), ${strict_words}: the client and the examples (${examples_run}) build and run")

# The installed tree moved elsewhere is found where it now lies.
file(RENAME ${prefix} ${WORK_DIR}/moved)
build_by_hand(${WORK_DIR}/moved ${WORK_DIR}/pkg-config-moved)
message(STATUS "moved to ${WORK_DIR}/moved: pkg-config --cflags --libs morvel (${pc_flags}): the client and the examples build and run")
