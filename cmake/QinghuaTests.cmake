# The tests beyond each library's own (qinghua_add_test, label unit), and the fixtures they share. Labels:
#   unit     the GoogleTest programs, one test per case
#   e2e      whole programs over loopback: the built tool's harvest of the built sample site, byte for byte as
#            recorded; in the Windows build, qinghua.exe against the Linux build's (scripts/windows-e2e)
#   windows  everything of the Windows build, under Wine; and the Windows installer among the package checks
#   package  what ships, as shipped (packaging/CMakeLists.txt); only `ctest --preset package` runs these
#   fuzz     the fuzz targets, in the fuzz preset's build (fuzz/CMakeLists.txt)
# Fixtures: sample_site (the sample site on a free port, for e2e and package) and wine_server (one Wine server
# for all the tests under Wine). What these tests write stays under the build folder's test-scratch/.
set(QINGHUA_TEST_SCRATCH ${PROJECT_BINARY_DIR}/test-scratch)
# What the tool writes from the whole sample site. It changes only when the site's pages or the tool's output
# change on purpose; then this is the new file's `sha256sum`.
set(QINGHUA_SAMPLE_HARVEST_SHA256 bfca37a8824e21d88d8cbc3daefd9ad8c567d5e58491f1c8e64af72c4f6e1def)

if(WIN32 AND CMAKE_CROSSCOMPILING)
  add_test(NAME wine_server_start COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-server start)
  add_test(NAME wine_server_stop COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-server stop)
  set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server LABELS "unit;windows")
  set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server LABELS "unit;windows")
  if(QINGHUA_BUILD_APP)
    # It needs build/default and ends the Wine prefix's processes for its window checks, so it runs alone and
    # after the unit tests have let their server go.
    add_test(NAME windows_e2e COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-e2e)
    set_tests_properties(windows_e2e PROPERTIES LABELS "e2e;windows" DEPENDS wine_server_stop RUN_SERIAL ON)
  endif()
elseif(QINGHUA_BUILD_APP)
  set(site_dir ${QINGHUA_TEST_SCRATCH}/sample-site)
  set(QINGHUA_SAMPLE_SITE_ADDRESS ${site_dir}/address)
  add_test(NAME sample_site_start
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/sample-site start ${site_dir} $<TARGET_FILE:sample-site>)
  add_test(NAME sample_site_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/sample-site stop ${site_dir})
  set_tests_properties(sample_site_start PROPERTIES FIXTURES_SETUP sample_site LABELS "e2e;package")
  set_tests_properties(sample_site_stop PROPERTIES FIXTURES_CLEANUP sample_site LABELS "e2e;package")

  add_test(NAME harvest_e2e COMMAND ${CMAKE_COMMAND}
    -DQINGHUA=$<TARGET_FILE:qinghua> -DSITE=${QINGHUA_SAMPLE_SITE_ADDRESS}
    -DOUTPUT=${QINGHUA_TEST_SCRATCH}/harvest.txt -DSHA256=${QINGHUA_SAMPLE_HARVEST_SHA256}
    -P ${PROJECT_SOURCE_DIR}/cmake/harvest-check.cmake)
  set_tests_properties(harvest_e2e PROPERTIES LABELS e2e FIXTURES_REQUIRED sample_site)

  add_subdirectory(packaging)
endif()
