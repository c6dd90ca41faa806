# Crawler benchmarks: the multistatus parse (MB/s), and a crawl of a large tree on a local
# Apache side by side with rclone's recursive listing (bench/sync/crawl_compare.sh runs it).
add_executable(sync_multistatus_bench ${CMAKE_CURRENT_LIST_DIR}/multistatus_bench.cpp)
target_link_libraries(sync_multistatus_bench PRIVATE brisvane_sync benchmark::benchmark)

add_executable(sync_crawl_compare ${CMAKE_CURRENT_LIST_DIR}/crawl_compare.cpp)
target_link_libraries(sync_crawl_compare PRIVATE brisvane_sync brisvane_test_support)
target_include_directories(sync_crawl_compare PRIVATE ${PROJECT_SOURCE_DIR}/tests)
