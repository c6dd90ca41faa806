# nlohmann/json for the mingw-w64 cross build: the library is header-only, so Debian's copy in
# /usr/include serves. Only its own folder is put on the include path (through a link in the
# build tree), never /usr/include itself, whose C library headers would shadow mingw's.
set(_nlohmann_src /usr/include/nlohmann)
if(NOT EXISTS ${_nlohmann_src}/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann/json.hpp not found in /usr/include (install nlohmann-json3-dev)")
  return()
endif()
set(_nlohmann_inc ${CMAKE_BINARY_DIR}/mingw-include)
if(NOT EXISTS ${_nlohmann_inc}/nlohmann)
  file(MAKE_DIRECTORY ${_nlohmann_inc})
  file(CREATE_LINK ${_nlohmann_src} ${_nlohmann_inc}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_inc})
endif()
set(nlohmann_json_FOUND TRUE)
