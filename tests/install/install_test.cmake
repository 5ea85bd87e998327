# Driven by the install_package test (see CMakeLists.txt in this folder).
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What the package puts in place.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(wanted bin/morvel include/morvel/morvel.h include/morvel/disasm.h include/morvel/branch.h
        include/morvel/symtab.h include/morvel/target.h share/man/man1/morvel.1)
  if(NOT wanted IN_LIST installed)
    message(FATAL_ERROR "not installed: ${wanted}\ninstalled: ${installed}")
  endif()
endforeach()
foreach(path ${installed})
  if(path MATCHES "^include/" AND NOT path MATCHES "^include/morvel/[^/]+\\.h$")
    message(FATAL_ERROR "private header installed: ${path}")
  endif()
endforeach()
foreach(pattern "lib[^/]*/libmorvel\\.a" "lib[^/]*/cmake/morvel/morvelConfig\\.cmake"
        "lib[^/]*/cmake/morvel/morvelConfigVersion\\.cmake")
  set(found FALSE)
  foreach(path ${installed})
    if(path MATCHES "^${pattern}$")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "not installed: ${pattern}\ninstalled: ${installed}")
  endif()
endforeach()

# The installed tool runs: one S1 record as a word dump.
file(WRITE ${WORK_DIR}/one.srec "S107100012345678D4\n")
execute_process(COMMAND ${prefix}/bin/morvel -n ${WORK_DIR}/one.srec
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "00001000: 12345678\n")
  message(FATAL_ERROR "installed morvel -n gave status ${rc}, output [${out}], errors [${err}]")
endif()

# A client built against the installed package.
set(build_type_arg "")
if(BUILD_TYPE)
  set(build_type_arg -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
endif()
run(${CMAKE_COMMAND} -S ${CLIENT_SOURCE_DIR} -B ${WORK_DIR}/client -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} ${build_type_arg}
  "-DCMAKE_CXX_FLAGS=${CLIENT_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CLIENT_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)
execute_process(COMMAND ${WORK_DIR}/client/app RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${EXPECTED} expected)
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "client gave status ${rc}\n--- output:\n${out}--- expected:\n${expected}--- errors:\n${err}")
endif()
message(STATUS "installed package builds and runs a client")
