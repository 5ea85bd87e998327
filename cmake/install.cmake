# Installation: the tool, the library with its public headers, a CMake package
# (find_package(morvel) gives the target morvel::morvel) and the man page.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/morvel)

install(TARGETS morvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS libmorvel EXPORT morvelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Only the programming interface; the headers beside the sources stay private.
file(GLOB MORVEL_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/morvel/*.h)
install(FILES ${MORVEL_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvel)

install(EXPORT morvelTargets NAMESPACE morvel:: FILE morvelTargets.cmake
  DESTINATION ${MORVEL_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/morvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/morvelConfig.cmake
  INSTALL_DESTINATION ${MORVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvelConfig.cmake ${PROJECT_BINARY_DIR}/morvelConfigVersion.cmake
  DESTINATION ${MORVEL_CMAKE_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/docs/morvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The companion program, when libelf was found.
if(TARGET morvel-syms)
  install(TARGETS morvel-syms RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/morvel-syms.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
