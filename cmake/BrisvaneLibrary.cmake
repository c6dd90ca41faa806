# brisvane_library(name SOURCES s... [LAYER folder] [PUBLIC lib...] [PRIVATE lib...] [DEFINES d...])
# A static library of the listed sources (paths relative to the calling folder). PUBLIC lists what
# the library's own headers need; everything else is PRIVATE. DEFINES are public compile
# definitions.
#
# Includes are written from the top of the tree ("foundation/settings.h"), yet a library of the
# program finds only the headers of its own layer and of the libraries it links: each layer
# publishes an include root of its own in the build folder, layers/<layer>/, that holds links to the
# headers of the layer's folder and to no others (made by brisvane_layer_roots at the end of the
# configuration). LAYER is the layer's folder from the top of the tree, by default the calling
# folder; a layer inside another (sync/logic in sync) is left out of the outer one's root. The
# libraries of the tests and benchmarks see the whole tree instead (their folders add it).
#
# BRISVANE_UNITY_LIBRARIES compiles the sources of each library together, in units of up to
# CMAKE_UNITY_BUILD_BATCH_SIZE (8): they share the heavy headers (Tk, the JSON libraries), whose
# parsing and templates are most of each source's compile time. The builds of the scripts use it
# (scripts/build.sh, test-sanitizers.sh, test-windows.sh), and clang-tidy takes the sources in
# the same units (scripts/check-code.sh); a build without it compiles each source alone and
# recompiles only the source edited. A source that cannot share a unit sets
# SKIP_UNITY_BUILD_INCLUSION.
option(BRISVANE_UNITY_LIBRARIES "Compile the sources of each library together" OFF)

function(brisvane_library name)
  cmake_parse_arguments(L "" "LAYER" "SOURCES;PUBLIC;PRIVATE;DEFINES" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "brisvane_library(${name}) needs SOURCES")
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${BRISVANE_UNITY_LIBRARIES})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  if(L_DEFINES)
    target_compile_definitions(${name} PUBLIC ${L_DEFINES})
  endif()
  if(NOT L_LAYER)
    file(RELATIVE_PATH L_LAYER ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(L_LAYER MATCHES "^(tests|bench|fuzz)(/|$)")
    return()
  endif()
  string(REPLACE "/" "." root_name ${L_LAYER})
  target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/layers/${root_name})
  set_property(GLOBAL APPEND PROPERTY BRISVANE_LAYERS ${L_LAYER})
endfunction()

# Makes the include root of every layer named by brisvane_library: layers/<layer>/<layer>/x.h, one
# link per header of the layer's folder and its subfolders, but for the subfolders that are layers
# of their own. A header added later is linked at the next build (the search is redone then).
function(brisvane_layer_roots)
  get_property(layers GLOBAL PROPERTY BRISVANE_LAYERS)
  list(REMOVE_DUPLICATES layers)
  foreach(layer ${layers})
    string(REPLACE "/" "." root_name ${layer})
    set(root ${CMAKE_BINARY_DIR}/layers/${root_name})
    file(REMOVE_RECURSE ${root})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
      ${PROJECT_SOURCE_DIR}/${layer}/*.h)
    foreach(inner ${layers})
      if(NOT inner STREQUAL layer AND inner MATCHES "^${layer}/")
        list(FILTER headers EXCLUDE REGEX "^${inner}/")
      endif()
    endforeach()
    foreach(header ${headers})
      get_filename_component(folder ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

# brisvane_werror(folder...): -Werror for every library and program made in these folders and
# their subfolders (BRISVANE_WERROR). A source file named on a "werror" line of
# scripts/check-code-exemptions.txt is let off.
function(brisvane_werror)
  foreach(folder ${ARGN})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        target_compile_options(${target} PRIVATE -Werror)
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    if(subfolders)
      brisvane_werror(${subfolders})
    endif()
  endforeach()
endfunction()

function(brisvane_werror_exemptions)
  set(list_file ${PROJECT_SOURCE_DIR}/scripts/check-code-exemptions.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines REGEX "^werror ")
  foreach(line ${lines})
    string(REGEX REPLACE "^werror +([^ #]+).*" "\\1" path "${line}")
    get_filename_component(folder ${PROJECT_SOURCE_DIR}/${path} DIRECTORY)
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/${path} DIRECTORY ${folder} APPEND PROPERTY COMPILE_OPTIONS -Wno-error)
  endforeach()
endfunction()
