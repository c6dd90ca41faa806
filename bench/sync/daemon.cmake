# Client-side cost of the daemon's task lists beside the bare transfer of the same replies.
add_executable(sync_daemon_bench ${CMAKE_CURRENT_LIST_DIR}/daemon_bench.cpp)
target_link_libraries(sync_daemon_bench PRIVATE brisvane_sync brisvane_test_support benchmark::benchmark)
target_include_directories(sync_daemon_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
