# The CMake package of the installed libraries: lib/cmake/qinghua/ with the exported targets, the config file
# that finds their dependencies, and a version file.
include(CMakePackageConfigHelpers)

set(QINGHUA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qinghua)
install(EXPORT qinghuaTargets
  NAMESPACE qinghua::
  DESTINATION ${QINGHUA_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qinghuaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qinghuaConfig.cmake
  INSTALL_DESTINATION ${QINGHUA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qinghuaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/qinghuaConfig.cmake
    ${PROJECT_BINARY_DIR}/qinghuaConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/FindPCRE2.cmake
  DESTINATION ${QINGHUA_CMAKE_DIR}
  COMPONENT dev)
