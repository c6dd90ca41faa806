# Sourced by the build scripts: a compiler cache for every build, kept outside the checkout in
# one folder per compiler,
#   ${BRISVANE_CCACHE_DIR:-/var/cache/brisvane/ccache}/<compiler>-<version>-<target>
# (another compiler's objects never push this one's out). Paths inside the checkout are hashed
# relative to it (ccache's base_dir; the builds map the checkout's path out of what they compile),
# so that another clone of the tree at another place finds the same objects.
#
#   ccache_cmake_args C++-COMPILER
# prints, one a line, the CMake arguments that put ccache in front of the build's C and C++
# compilers (of which the C++ one names the folder); nothing when ccache is not installed or
# BRISVANE_CCACHE=0. The folder is made here: root's by default,
# else ~/.cache/brisvane-ccache.

ccache_cmake_args() {
  local cxx=$1 root dir name version target launcher
  [ "${BRISVANE_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null || return 0
  root=${BRISVANE_CCACHE_DIR:-/var/cache/brisvane/ccache}
  if ! mkdir -p "$root" 2>/dev/null || [ ! -w "$root" ]; then
    [ -z "${BRISVANE_CCACHE_DIR:-}" ] || { echo "ccache: cannot write to $root" >&2; return 1; }
    root=${XDG_CACHE_HOME:-$HOME/.cache}/brisvane-ccache
  fi
  name=$(basename "$cxx")
  version=$("$cxx" -dumpfullversion 2>/dev/null || "$cxx" -dumpversion)
  target=$("$cxx" -dumpmachine)
  dir=$root/$(echo "$name-$version-$target" | tr -c 'A-Za-z0-9._+\n-' '_')
  mkdir -p "$dir"
  # max_size: the objects of one build with debug information and of the one before it.
  launcher="env;CCACHE_DIR=$dir;CCACHE_BASEDIR=$PWD;CCACHE_MAXSIZE=${BRISVANE_CCACHE_SIZE:-6G};ccache"
  echo "-DCMAKE_C_COMPILER_LAUNCHER=$launcher"
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
}
