# The version of Debian's nlohmann-json3-dev, read from its own version file when present.
set(PACKAGE_VERSION 3.0.0)
if(EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
  include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
