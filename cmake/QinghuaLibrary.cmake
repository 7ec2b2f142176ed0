# qinghua_add_library: one of the installable libraries (text, system, regex, http).
#
#   qinghua_add_library(regex
#     SOURCES regex_object.cpp  HEADERS regex_object.h
#     PUBLIC qh_text  PRIVATE PCRE2::pcre2-16  PC_PUBLIC qinghua-text  PC_PRIVATE libpcre2-16)
#
# makes the target qh_regex (alias qinghua::regex, exported as qinghua::regex, file libqinghua-regex), built
# from the object library qh_regex_objects that tests of inner parts link in a shared build. Its headers
# install to include/qinghua/regex/ beside a generated export.h with the macro QH_REGEX_EXPORT, and a
# pkg-config file qinghua-regex.pc names the PC_* modules it needs. The target and the .pc file both ask
# for C++20, which the headers need.

include(GenerateExportHeader)

# The build tree offers the installed include spelling, "qinghua/<library>/<header>.h": a link named qinghua
# to the source root, and a second root for generated headers.
set(QINGHUA_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)
set(QINGHUA_GENERATED_ROOT ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QINGHUA_INCLUDE_ROOT} ${QINGHUA_GENERATED_ROOT})
if(NOT EXISTS ${QINGHUA_INCLUDE_ROOT}/qinghua)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${QINGHUA_INCLUDE_ROOT}/qinghua SYMBOLIC)
endif()

set(QINGHUA_LIBRARIES "" CACHE INTERNAL "The installable libraries, in build order")

function(qinghua_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;PUBLIC;PRIVATE;PC_PUBLIC;PC_PRIVATE" ${ARGN})
  set(target qh_${name})
  string(TOUPPER ${target} upper)

  add_library(${target}_objects OBJECT ${ARG_SOURCES})
  if(BUILD_SHARED_LIBS)
    set_target_properties(${target}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_include_directories(${target}_objects PUBLIC
    $<BUILD_INTERFACE:${QINGHUA_INCLUDE_ROOT}>
    $<BUILD_INTERFACE:${QINGHUA_GENERATED_ROOT}>)
  target_link_libraries(${target}_objects PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  # The headers need C++20, so a consumer gets it from the target without setting a standard of its own.
  target_compile_features(${target}_objects PUBLIC cxx_std_20)

  add_library(${target} $<TARGET_OBJECTS:${target}_objects>)
  add_library(qinghua::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${QINGHUA_INCLUDE_ROOT}>
    $<BUILD_INTERFACE:${QINGHUA_GENERATED_ROOT}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${name}
    OUTPUT_NAME qinghua-${name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  generate_export_header(${target}
    BASE_NAME ${upper}
    EXPORT_FILE_NAME ${QINGHUA_GENERATED_ROOT}/qinghua/${name}/export.h)

  install(TARGETS ${target} EXPORT qinghuaTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${ARG_HEADERS} ${QINGHUA_GENERATED_ROOT}/qinghua/${name}/export.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qinghua/${name} COMPONENT dev)

  # Static libraries need their dependencies on the consumer's link line without --static.
  list(JOIN ARG_PC_PUBLIC " " PC_REQUIRES)
  list(JOIN ARG_PC_PRIVATE " " pc_private)
  if(BUILD_SHARED_LIBS)
    set(PC_REQUIRES_PRIVATE ${pc_private})
  else()
    string(STRIP "${PC_REQUIRES} ${pc_private}" PC_REQUIRES)
    set(PC_REQUIRES_PRIVATE "")
  endif()
  set(PC_NAME ${name})
  # Relative to the file itself, so that the installed tree can move (a scratch prefix, a package).
  file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/qinghua.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/qinghua-${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/qinghua-${name}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

  set(QINGHUA_LIBRARIES ${QINGHUA_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()
