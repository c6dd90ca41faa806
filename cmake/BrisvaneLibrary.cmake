# brisvane_library(name SOURCES s... [PUBLIC lib...] [PRIVATE lib...] [DEFINES d...])
# A static library of the listed sources (paths relative to the calling folder). Includes are
# written from the top of the tree ("foundation/settings.h"). PUBLIC lists what the library's
# own headers need; everything else is PRIVATE. DEFINES are public compile definitions.
#
# BRISVANE_UNITY_LIBRARIES compiles the sources of each library together, in units of up to
# CMAKE_UNITY_BUILD_BATCH_SIZE (8): they share the heavy headers (Tk, the JSON libraries), whose
# parsing and templates are most of each source's compile time. The builds of the scripts use it
# (scripts/build.sh, test-sanitizers.sh, test-windows.sh); a build without it compiles each source
# alone, recompiles only the source edited, and names every source in its compile commands (for
# the code checks). A source that cannot share a unit sets SKIP_UNITY_BUILD_INCLUSION.
option(BRISVANE_UNITY_LIBRARIES "Compile the sources of each library together" OFF)

function(brisvane_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE;DEFINES" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "brisvane_library(${name}) needs SOURCES")
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${BRISVANE_UNITY_LIBRARIES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  if(L_DEFINES)
    target_compile_definitions(${name} PUBLIC ${L_DEFINES})
  endif()
endfunction()
