# brisvane_library(name SOURCES s... [PUBLIC lib...] [PRIVATE lib...] [DEFINES d...])
# A static library of the listed sources (paths relative to the calling folder). Includes are
# written from the top of the tree ("foundation/settings.h"). PUBLIC lists what the library's
# own headers need; everything else is PRIVATE. DEFINES are public compile definitions.
function(brisvane_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE;DEFINES" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "brisvane_library(${name}) needs SOURCES")
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  if(L_DEFINES)
    target_compile_definitions(${name} PUBLIC ${L_DEFINES})
  endif()
endfunction()
