# brisvane_test(NAME name LABELS l... SOURCES s... LIBS lib... [NO_MAIN] [TIMEOUT seconds]
#               [RESOURCE_LOCK lock] [ENVIRONMENT VAR=value...] [SUFFIXED_ENVIRONMENTS suffix=VAR=value...])
# One GoogleTest program; CTest lists each of its test cases as a test of its own (discovered
# when CTest runs, so that a cross build discovers them through its emulator). Labels: unit,
# integration, gui (tests with windows: they take the lock "x_display"), win, and port_6800 (given
# with RESOURCE_LOCK daemon_port_6800).
include(GoogleTest)

# The sources of a test program are compiled together, in units of up to
# CMAKE_UNITY_BUILD_BATCH_SIZE (8): they share GoogleTest's, the JSON library's and the fixtures'
# headers, whose parsing and templates are most of each source's compile time. A source that
# cannot share a unit (its macros or names would reach the next one) sets the source property
# SKIP_UNITY_BUILD_INCLUSION.
option(BRISVANE_UNITY_TESTS "Compile the sources of each test program together" ON)

# The label single_thread marks a test program whose process never starts a thread: ThreadSanitizer
# has nothing to see in it, and the TSan stage builds and runs only the others (the target
# threaded_tests, made in tests/CMakeLists.txt). So that the label cannot go stale, the tests of
# such a program run with tests/support/no_threads.c preloaded, which stops the program when it
# starts a thread (BRISVANE_CHECK_SINGLE_THREAD: Linux builds without a sanitizer, whose runtime
# must be the first library).
if(WIN32)
  set(BRISVANE_CHECK_SINGLE_THREAD OFF)
else()
  option(BRISVANE_CHECK_SINGLE_THREAD "Stop a test program labelled single_thread that starts a thread" ON)
endif()

function(brisvane_test)
  cmake_parse_arguments(T "NO_MAIN" "NAME;TIMEOUT;RESOURCE_LOCK" "LABELS;SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ${BRISVANE_UNITY_TESTS})
  # The tests' own code is compiled without optimisation, a third of its compile time: the code
  # under test, in the libraries, keeps the optimisation of the build.
  target_compile_options(${T_NAME} PRIVATE -O0)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Windows of tests that run at once would cover each other on the one virtual display (and
  # take each other's focus): tests with windows run one at a time.
  set(locks ${T_RESOURCE_LOCK})
  if("gui" IN_LIST T_LABELS)
    list(APPEND locks x_display)
  endif()
  # The daemon's fixed port is shared with everyone on the machine: a script runs the tests of
  # this label alone, under the machine-wide lock file (scripts/test-windows.sh).
  if("daemon_port_6800" IN_LIST locks)
    list(APPEND T_LABELS port_6800)
  endif()
  set(props)
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${T_NAME} EXTRA_ARGS --gtest_color=no DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ${props})
  # Labels, time-out and locks are set on the discovered cases by a script of their own that CTest
  # reads after the discovery's: gtest_discover_tests splits a property value that is a list (two
  # labels, two locks) into separate words.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  set(lock_property)
  if(locks)
    set(lock_property "RESOURCE_LOCK [==[${locks}]==]")
  endif()
  set(preload)
  if("single_thread" IN_LIST T_LABELS)
    if(BRISVANE_CHECK_SINGLE_THREAD)
      set(environment ${T_ENVIRONMENT} LD_PRELOAD=${CMAKE_BINARY_DIR}/tests/support/libbrisvane_no_threads.so)
      set(preload "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n")
      add_dependencies(${T_NAME} brisvane_no_threads)
    endif()
  else()
    set_property(GLOBAL APPEND PROPERTY BRISVANE_THREADED_TESTS ${T_NAME})
  endif()
  file(WRITE ${script}
    "if(DEFINED ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS [==[${T_LABELS}]==] TIMEOUT ${T_TIMEOUT} ${lock_property})\n"
    ${preload}
    "else()\n"
    # A program that is not built (the TSan build leaves out those labelled single_thread)
    # stands as one test that fails: it keeps the program's labels, by which a run leaves it out.
    "  set_tests_properties(${T_NAME}_NOT_BUILT PROPERTIES LABELS [==[${T_LABELS}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
