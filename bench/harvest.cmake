add_executable(harvest_bench ${CMAKE_CURRENT_LIST_DIR}/harvest_bench.cpp)
target_link_libraries(harvest_bench PRIVATE qh_test_support)
target_compile_definitions(harvest_bench PRIVATE QINGHUA_BINARY="$<TARGET_FILE:qinghua>"
                                                 SAMPLE_SITE_BINARY="$<TARGET_FILE:sample-site>")
add_dependencies(harvest_bench qinghua sample-site)
# The least libcurl client sending the tool's request bytes: the harvest's floor for its own wire.
find_package(CURL REQUIRED)
add_executable(request_floor ${CMAKE_CURRENT_LIST_DIR}/request_floor.cpp)
target_link_libraries(request_floor PRIVATE CURL::libcurl)
target_compile_definitions(harvest_bench PRIVATE REQUEST_FLOOR_BINARY="$<TARGET_FILE:request_floor>")
add_dependencies(harvest_bench request_floor)
