# SPDX-License-Identifier: MIT
# Installation, in two components that are also the two Debian packages:
#   tools  the programs morvel, morvel-syms, morvel-list and morvel-image with
#          their manual pages (and the bash completions of the last two)
#   dev    the library, its public headers (every include/morvel/*.h and the
#          generated morvel/version.h), the CMake package (find_package(morvel)
#          gives the target morvel::morvel) and the pkg-config file morvel.pc
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvel)
set(MORVEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS morvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(TARGET morvel-syms)
  install(TARGETS morvel-syms RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(TARGET morvel-list)
  install(TARGETS morvel-list RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  # Where bash-completion looks for the completion of a command by its name.
  install(FILES ${PROJECT_SOURCE_DIR}/completions/morvel-list
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT tools)
endif()
install(TARGETS morvel-image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/morvel-image
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT tools)

# The manual pages are installed as they are in the source tree, so that
# man -l docs/morvel.1 shows what man morvel shows; their .TH line states the
# project version, which the version_consistency test compares with
# project(). Installed compressed, as man reads them, when gzip is at hand.
find_program(MORVEL_GZIP gzip)
set(morvel_man_pages morvel.1 morvel-image.1)
if(TARGET morvel-syms)
  list(APPEND morvel_man_pages morvel-syms.1)
endif()
if(TARGET morvel-list)
  list(APPEND morvel_man_pages morvel-list.1)
endif()
set(morvel_man_files "")
foreach(page ${morvel_man_pages})
  set(configured ${PROJECT_BINARY_DIR}/docs/${page})
  configure_file(${PROJECT_SOURCE_DIR}/docs/${page} ${configured} COPYONLY)
  if(MORVEL_GZIP)
    add_custom_command(OUTPUT ${configured}.gz
      COMMAND ${MORVEL_GZIP} -9nc ${configured} > ${configured}.gz
      DEPENDS ${configured}
      COMMENT "Compressing ${page}")
    list(APPEND morvel_man_files ${configured}.gz)
  else()
    list(APPEND morvel_man_files ${configured})
  endif()
endforeach()
add_custom_target(morvel_man_pages ALL DEPENDS ${morvel_man_files})
install(FILES ${morvel_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

install(TARGETS libmorvel EXPORT morvelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Only the programming interface; the headers beside the sources stay private.
# A header added to include/morvel/ is installed without further ado.
file(GLOB MORVEL_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/morvel/*.h)
install(FILES ${MORVEL_PUBLIC_HEADERS} ${MORVEL_GENERATED_INCLUDE_DIR}/morvel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvel COMPONENT dev)

install(EXPORT morvelTargets NAMESPACE morvel:: FILE morvelTargets.cmake
  DESTINATION ${MORVEL_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/morvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/morvelConfig.cmake
  INSTALL_DESTINATION ${MORVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvelConfig.cmake ${PROJECT_BINARY_DIR}/morvelConfigVersion.cmake
  DESTINATION ${MORVEL_CMAKE_DIR} COMPONENT dev)

# morvel.pc: the prefix from the place of the file itself (${pcfiledir}, the
# folder pkg-config found it in), as morvelConfig.cmake finds its own, so
# that an install with cmake --install --prefix elsewhere than configured,
# or a moved one, is found as it lies. Only a library folder given as an
# absolute path ties the file to the configured prefix.
if(IS_ABSOLUTE "${MORVEL_PKGCONFIG_DIR}")
  set(MORVEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH morvel_pc_up "/prefix/${MORVEL_PKGCONFIG_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" morvel_pc_up "${morvel_pc_up}")
  set(MORVEL_PC_PREFIX "\${pcfiledir}/${morvel_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(MORVEL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(MORVEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/morvel.pc.in ${PROJECT_BINARY_DIR}/morvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvel.pc DESTINATION ${MORVEL_PKGCONFIG_DIR} COMPONENT dev)
