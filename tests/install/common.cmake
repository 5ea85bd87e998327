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

# Runs a client program (with the libraries of LIBDIR, when set, before the
# system's) and compares its output with the file EXPECTED.
function(check_client program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${LIBDIR}" ${program}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ ${EXPECTED} expected)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${program} gave status ${rc}\n--- output:\n${out}--- expected:\n${expected}--- errors:\n${err}")
  endif()
endfunction()
