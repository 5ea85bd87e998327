# SPDX-License-Identifier: MIT
# Helpers of the install tests' scripts.

# Runs a command; stops the test with its output when it fails. Its standard
# output is left in run_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Runs a client program with the arguments that follow (with the libraries
# of LIBDIR, when set, before the system's) and compares its output with the
# file `expected`.
function(check_output program expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${LIBDIR}" ${program} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ ${expected} wanted)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL wanted)
    message(FATAL_ERROR "${program} gave status ${rc}\n--- output:\n${out}--- expected:\n${wanted}--- errors:\n${err}")
  endif()
endfunction()

# Runs the client program and compares its output with the file EXPECTED.
function(check_client program)
  check_output(${program} ${EXPECTED})
endfunction()

# The examples of docs/library.md (docs/examples/NAME.cpp), each built as
# DIR/PREFIXNAME, run with the shipped example file as argument; their output
# must be NAME.out. Sets examples_run to their names.
function(check_examples dir prefix)
  file(GLOB sources ${SOURCE_DIR}/docs/examples/*.cpp)
  set(names "")
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    check_output(${dir}/${prefix}${name} ${SOURCE_DIR}/docs/examples/${name}.out ${SOURCE_DIR}/examples/hello.srec)
    list(APPEND names ${name})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "no example in ${SOURCE_DIR}/docs/examples")
  endif()
  list(JOIN names " " names)
  set(examples_run "${names}" PARENT_SCOPE)
endfunction()
