# SPDX-License-Identifier: MIT
# The library targets, built from MORVEL_LIB_SOURCES.
#
#   morvel_objects   the compiled sources, once: position independent, with
#                    only the declarations marked MORVEL_API visible outside
#                    a shared library
#   libmorvel        the public library (morvel::morvel, installed as
#                    libmorvel.a, or libmorvel.so with BUILD_SHARED_LIBS=ON)
#   morvel_internal  what the programs and tests of this project link: they
#                    use functions of the library that are not its public
#                    interface, so it is always a static archive (in a static
#                    build the public library itself)

# morvel/version.h: the project version as macros, and morvel::version(),
# which returns the version the library itself was built as.
set(MORVEL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${MORVEL_GENERATED_INCLUDE_DIR}/morvel/version.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.cpp.in ${PROJECT_BINARY_DIR}/version.cpp @ONLY)

add_library(morvel_objects OBJECT ${MORVEL_LIB_SOURCES} ${PROJECT_BINARY_DIR}/version.cpp)
set_target_properties(morvel_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(morvel_objects
  PUBLIC ${PROJECT_SOURCE_DIR}/include ${MORVEL_GENERATED_INCLUDE_DIR}
  PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_features(morvel_objects PUBLIC cxx_std_20)
# The opcode tables are built at compile time (mips32/distbl.cpp), in more
# steps of evaluation than clang allows by default.
set(MORVEL_CONSTEXPR_OPTIONS $<$<CXX_COMPILER_ID:Clang,AppleClang>:-fconstexpr-steps=33554432>)
target_compile_options(morvel_objects PRIVATE ${MORVEL_CONSTEXPR_OPTIONS})
# The listing's worker threads.
find_package(Threads REQUIRED)

# Usage requirements of a library made of morvel_objects.
function(morvel_library_interface target)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${MORVEL_GENERATED_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The public headers are C++17; the library itself is built as C++20.
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

# Static or shared as BUILD_SHARED_LIBS says. The shared library's SONAME
# carries major and minor version (libmorvel.so.0.1) while the major version
# is 0: until 1.0 a minor release may change the interface, a patch release
# may not.
add_library(libmorvel $<TARGET_OBJECTS:morvel_objects>)
add_library(morvel::morvel ALIAS libmorvel)
morvel_library_interface(libmorvel)
target_link_libraries(libmorvel PRIVATE Threads::Threads)
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(MORVEL_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(MORVEL_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
set_target_properties(libmorvel PROPERTIES
  OUTPUT_NAME morvel
  EXPORT_NAME morvel
  VERSION ${PROJECT_VERSION}
  SOVERSION ${MORVEL_SOVERSION})

get_target_property(morvel_lib_type libmorvel TYPE)
if(morvel_lib_type STREQUAL "SHARED_LIBRARY")
  add_library(morvel_internal STATIC $<TARGET_OBJECTS:morvel_objects>)
  morvel_library_interface(morvel_internal)
  target_link_libraries(morvel_internal PUBLIC Threads::Threads)
else()
  add_library(morvel_internal ALIAS libmorvel)
endif()
