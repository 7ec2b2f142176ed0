# Debian packages through CPack: "qinghua" (the tool component: programs, desktop entry, icon, metainfo, manual
# pages) and "libqinghua-dev" (the dev component: headers, libraries, CMake and pkg-config files). Configure with
# -DCMAKE_INSTALL_PREFIX=/usr, build, then `cpack -G DEB` (scripts/package does this).
set(QINGHUA_MAINTAINER "qinghua developers <qinghua@example.org>")
string(TIMESTAMP QINGHUA_COPYRIGHT_YEAR "%Y" UTC)
string(TIMESTAMP QINGHUA_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)

# Each package carries its copyright file and changelog under /usr/share/doc/PACKAGE.
set(qinghua_components dev)
set(QINGHUA_DEB_PACKAGE_dev libqinghua-dev)
if(QINGHUA_BUILD_APP)
  list(PREPEND qinghua_components tool)
  set(QINGHUA_DEB_PACKAGE_tool qinghua)
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(component IN LISTS qinghua_components)
  set(QINGHUA_DEB_PACKAGE ${QINGHUA_DEB_PACKAGE_${component}})
  set(doc ${PROJECT_BINARY_DIR}/packaging/${QINGHUA_DEB_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${doc}/changelog @ONLY)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nf -k ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${doc}/copyright ${doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${QINGHUA_DEB_PACKAGE} COMPONENT ${component})
endforeach()
# The example projects show the libraries in use; they build against the installed tree as they are.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${QINGHUA_DEB_PACKAGE_dev}/examples COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qinghua)
set(CPACK_PACKAGE_VENDOR "qinghua developers")
set(CPACK_PACKAGE_CONTACT ${QINGHUA_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's synopsis is the first line of its own description, not the project's summary.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${qinghua_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QINGHUA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME qinghua)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION net)
# The first line is the synopsis; CPack indents the others.
set(CPACK_DEBIAN_TOOL_DESCRIPTION "harvester of short romantic sayings from a content site
qinghua fetches the numbered pages of a content site one after another, cuts
the short romantic sayings out of each page and appends them to the file
情话.txt, from a window with one button or without a window.
.
The package also holds qinghua-sample-site, a local sample site to harvest.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqinghua-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Static libraries: their users link the same dependencies, so the development packages come along.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libicu-dev, libpcre2-dev, libcurl4-openssl-dev | libcurl-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "HTTP, regex and code page 936 libraries of qinghua
The libraries behind qinghua: an HTTP request function over libcurl with
cookie merging, a regular expression object over PCRE2, code page 936 (GBK)
text with its conversion to UTF-16 and UTF-8, and whole-file operations.
.
This package holds the headers, the static libraries, the CMake package
(find_package(qinghua)), the pkg-config files and an example project.")

include(CPack)
