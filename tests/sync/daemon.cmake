# Download daemon: its JSON-RPC client and its process.
if(NOT BRISVANE_PURE_ONLY)
  set(_daemon_dir ${CMAKE_CURRENT_LIST_DIR})

  brisvane_test(NAME sync_daemon_records_test LABELS unit
    SOURCES ${_daemon_dir}/daemon_records_test.cpp
    LIBS brisvane_sync)

  # Against a real aria2c on a free loopback port and small servers of the test's own.
  brisvane_test(NAME sync_daemon_client_test LABELS integration TIMEOUT 120
    SOURCES ${_daemon_dir}/daemon_client_test.cpp
    LIBS brisvane_sync brisvane_test_support)

  # The daemon's start and forced end, with a stand-in daemon under names of the test's own.
  add_executable(brisvane_fake_daemon ${_daemon_dir}/fake_daemon_main.cpp)
  brisvane_test(NAME sync_daemon_process_test LABELS integration TIMEOUT 120
    SOURCES ${_daemon_dir}/daemon_process_test.cpp
    LIBS brisvane_sync brisvane_test_support)
  target_compile_definitions(sync_daemon_process_test PRIVATE
    BRISVANE_FAKE_DAEMON="$<TARGET_FILE:brisvane_fake_daemon>")
  add_dependencies(sync_daemon_process_test brisvane_fake_daemon)

  # The real daemon with the program's own command line, on port 6800.
  brisvane_test(NAME sync_daemon_port_test LABELS integration TIMEOUT 120 RESOURCE_LOCK daemon_port_6800
    SOURCES ${_daemon_dir}/daemon_port_test.cpp
    LIBS brisvane_sync brisvane_test_support)
endif()
