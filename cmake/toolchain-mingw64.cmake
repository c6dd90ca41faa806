# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model: the win32 model
# lacks std::mutex and std::thread). Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A self-contained .exe: no libstdc++, libgcc or winpthread DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the cross-built programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# Header-only nlohmann/json from the build machine (see cmake/mingw/nlohmann_jsonConfig.cmake).
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "")

# The libraries that Debian does not ship for mingw-w64 (static Tcl/Tk, curl, expat, GoogleTest,
# Google Benchmark, libmicrohttpd, simdjson) come from scripts/build-windows-deps.sh, which
# prints the prefix it built them into: pass it as -DBRISVANE_WIN_DEPS_PREFIX=<prefix> or in
# the environment variable of that name. Without it, only Debian's own mingw-w64 packages serve.
if(NOT BRISVANE_WIN_DEPS_PREFIX AND DEFINED ENV{BRISVANE_WIN_DEPS_PREFIX})
  set(BRISVANE_WIN_DEPS_PREFIX "$ENV{BRISVANE_WIN_DEPS_PREFIX}")
endif()
set(BRISVANE_WIN_DEPS_PREFIX "${BRISVANE_WIN_DEPS_PREFIX}" CACHE PATH
  "Prefix of the Windows libraries built by scripts/build-windows-deps.sh")
set(_mingw_pkgconfig /usr/${_mingw}/lib/pkgconfig)
if(BRISVANE_WIN_DEPS_PREFIX)
  if(NOT EXISTS "${BRISVANE_WIN_DEPS_PREFIX}/.complete")
    message(FATAL_ERROR "BRISVANE_WIN_DEPS_PREFIX=${BRISVANE_WIN_DEPS_PREFIX} is not a complete "
      "build of scripts/build-windows-deps.sh")
  endif()
  # Searched under the root paths (find_library, find_path, find_package's config files) and
  # as a prefix (pkg-config, through CMake's PKG_CONFIG_USE_CMAKE_PREFIX_PATH).
  list(APPEND CMAKE_FIND_ROOT_PATH "${BRISVANE_WIN_DEPS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${BRISVANE_WIN_DEPS_PREFIX}")
  set(_mingw_pkgconfig "${BRISVANE_WIN_DEPS_PREFIX}/lib/pkgconfig:${_mingw_pkgconfig}")
endif()
# pkg-config reads the Windows packages only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${_mingw_pkgconfig}")
unset(ENV{PKG_CONFIG_PATH})

# Debian's mingw-w64 zlib comes as both a DLL import library and a static one; FindZLIB (which
# curl's CMake package calls) would take the import library, and the .exe would need zlib1.dll.
set(ZLIB_INCLUDE_DIR /usr/${_mingw}/include CACHE PATH "")
set(ZLIB_LIBRARY /usr/${_mingw}/lib/libz.a CACHE FILEPATH "")
