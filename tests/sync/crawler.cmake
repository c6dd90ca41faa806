# Crawler: pure decisions (cross-build), the multistatus parser, and the crawl against real servers.
set(_crawl_dir ${CMAKE_CURRENT_LIST_DIR})

brisvane_test(NAME sync_crawler_logic_test LABELS unit
  SOURCES ${_crawl_dir}/url_reference_test.cpp ${_crawl_dir}/local_paths_test.cpp
          ${_crawl_dir}/daemon_options_test.cpp ${_crawl_dir}/listing_entry_test.cpp
  LIBS brisvane_sync_logic)

if(NOT BRISVANE_PURE_ONLY)
  brisvane_test(NAME sync_multistatus_test LABELS unit
    SOURCES ${_crawl_dir}/multistatus_test.cpp
    LIBS brisvane_sync)
endif()

if(NOT BRISVANE_PURE_ONLY)
  brisvane_test(NAME sync_crawl_test LABELS unit
    SOURCES ${_crawl_dir}/crawl_test.cpp
    LIBS brisvane_sync brisvane_test_support)
endif()

if(NOT BRISVANE_PURE_ONLY)
  brisvane_test(NAME sync_crawl_servers_test LABELS integration
    SOURCES ${_crawl_dir}/crawl_servers_test.cpp
    LIBS brisvane_sync brisvane_test_support
    TIMEOUT 240)
endif()

if(NOT BRISVANE_PURE_ONLY)
  brisvane_test(NAME sync_scan_pass_test LABELS integration
    SOURCES ${_crawl_dir}/scan_pass_test.cpp
    LIBS brisvane_sync_app brisvane_test_support)
endif()
