# SPDX-License-Identifier: MIT
# Driven by the subproject test (see CMakeLists.txt in this folder): a project
# that includes morvel with add_subdirectory and links morvel::morvel. morvel
# must then leave the including project alone: no build type set for it, no
# tests, no install rules, no packaging.
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/parent)
file(WRITE ${WORK_DIR}/parent/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES CXX)
enable_testing()
add_subdirectory(\"${SOURCE_DIR}\" morvel)
add_executable(app \"${CLIENT_SOURCE_DIR}/main.cpp\")
target_link_libraries(app PRIVATE morvel::morvel)
if(CMAKE_BUILD_TYPE)
  message(FATAL_ERROR \"morvel set the build type of the including project: \${CMAKE_BUILD_TYPE}\")
endif()
")
set(build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -S ${WORK_DIR}/parent -B ${build} -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_INSTALL_PREFIX=${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --build ${build} --target app)

check_client(${build}/app)

execute_process(COMMAND ${CMAKE_COMMAND} -E env ctest -N --test-dir ${build} OUTPUT_VARIABLE tests)
if(NOT tests MATCHES "Total Tests: 0")
  message(FATAL_ERROR "morvel added tests to the including project:\n${tests}")
endif()
if(EXISTS ${build}/CPackConfig.cmake)
  message(FATAL_ERROR "morvel set up packaging for the including project")
endif()
run(${CMAKE_COMMAND} --install ${build})
file(GLOB_RECURSE installed ${WORK_DIR}/prefix/*)
if(installed)
  message(FATAL_ERROR "morvel installed files for the including project: ${installed}")
endif()
message(STATUS "included with add_subdirectory: the client builds and runs")
