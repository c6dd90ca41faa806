#!/usr/bin/env bash
# Builds what the 64-bit Windows build links and ships, with Debian's mingw-w64 (posix thread
# model) from Debian's own source packages: static Tcl/Tk 8.6, curl (Schannel), expat,
# GoogleTest, Google Benchmark, libmicrohttpd, simdjson, and aria2c.exe. zlib is Debian's
# libz-mingw-w64-dev.
#
# Everything goes into a cache outside the checkout,
#   ${BRISVANE_WIN_DEPS_CACHE:-/var/cache/brisvane/win-deps}/<key>
# where <key> is a short hash of the source packages' versions, the cross tools' versions and
# this script's own text: a complete entry (its stamp file is written last) is reused as it is,
# anything else is built anew. The prefix is printed on stdout, all else goes to stderr:
#
#   prefix=$(bash scripts/build-windows-deps.sh)
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake -DBRISVANE_WIN_DEPS_PREFIX="$prefix" ...
#
# Options: --jobs N (default: all cores), --rebuild (build even when the entry is complete).
# Needs what `scripts/install-deps.sh windeps` installs, and write access to the cache folder
# (root for the default one).
#
# The libraries build in parallel under one make jobserver, so N jobs run in all, whatever the
# number of libraries: configure scripts, compilers and the libraries' own makes share it.
set -euo pipefail

# All of it is one compound command, closed at the end of the file: bash reads it whole before
# running any of it, so that an edit or a checkout of this file cannot change a build under way
# (and the stages run a copy of it).
{
SCRIPT=$(readlink -f "$0")
HOST=x86_64-w64-mingw32
SYSROOT=/usr/$HOST
LOG_TAG="[win-deps]"

say() { echo "$LOG_TAG $*" >&2; }
die() { echo "$LOG_TAG error: $*" >&2; exit 1; }

# ---------------------------------------------------------------------------------------------
# One library's build, run by the jobserver makefile (written in the cold build below) as
# `--stage NAME`.
# Environment: WORK (scratch folder), PREFIX (the cache entry), SOURCES (downloaded sources).

CC_W="$HOST-gcc-posix"
CXX_W="$HOST-g++-posix"
BUILD_TRIPLET=$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)
OPT_FLAGS="-O2 -pipe"

# Unpacks source package $1 (its .dsc was fetched into SOURCES) with Debian's patches applied.
unpack() {
  local pkg=$1 dsc
  dsc=$(cat "$WORK/dsc/$pkg")
  rm -rf "$WORK/src/$pkg"
  mkdir -p "$WORK/src"
  dpkg-source --no-check -x "$SOURCES/$dsc" "$WORK/src/$pkg" >/dev/null
  echo "$WORK/src/$pkg"
}

# Configures a CMake project for the cross build with the Makefile generator: its make joins
# the jobserver of the whole run.
cmake_build() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$WORK/build/$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$WORK/build/$name"
  cmake --install "$WORK/build/$name"
}

autotools_env() {
  export CC="$CC_W" CXX="$CXX_W" AR="$HOST-ar" RANLIB="$HOST-ranlib" STRIP="$HOST-strip"
  export WINDRES="$HOST-windres" RC="$HOST-windres"
  export CFLAGS="$OPT_FLAGS" CXXFLAGS="$OPT_FLAGS"
  export PKG_CONFIG=pkg-config PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$SYSROOT/lib/pkgconfig"
  unset PKG_CONFIG_PATH
}

# Appends words to a variable's value in a generated makefile (`NAME = value` line).
append_make_var() {
  local file=$1 var=$2 extra=$3
  grep -qE "^$var[[:space:]]*=" "$file" || die "$file has no $var"
  sed -i -E "s|^($var[[:space:]]*=.*)\$|\\1 $extra|" "$file"
}

stage_tcl() {
  local src
  src=$(unpack tcl8.6)
  mkdir -p "$WORK/build/tcl" && cd "$WORK/build/tcl"
  autotools_env
  "$src/win/configure" --host=$HOST --build="$BUILD_TRIPLET" --prefix="$PREFIX" \
    --enable-64bit --disable-shared --enable-threads
  # A static Tcl compiles its own copy of zlib into the library; it uses Debian's instead, the
  # same one that curl and aria2 link, so that the program holds one zlib.
  append_make_var Makefile LDFLAGS_CONSOLE "-l:libz.a"
  sed -i -E 's|^TCL_LIBS=.(.*).$|TCL_LIBS='"'"'\1 -l:libz.a'"'"'|' tclConfig.sh
  local zlib=(ZLIB_OBJS= "ZLIB_DIR=$SYSROOT/include")
  make "${zlib[@]}" binaries
  # The script library's time zones and message catalogues are installed by a tclsh of the
  # build machine.
  make "${zlib[@]}" TCL_EXE=tclsh8.6 install-binaries install-libraries
}

stage_tk() {
  local src
  src=$(unpack tk8.6)
  mkdir -p "$WORK/build/tk" && cd "$WORK/build/tk"
  autotools_env
  "$src/win/configure" --host=$HOST --build="$BUILD_TRIPLET" --prefix="$PREFIX" \
    --enable-64bit --disable-shared --enable-threads --with-tcl="$WORK/build/tcl"
  append_make_var Makefile LDFLAGS_WINDOW "-l:libz.a"
  append_make_var Makefile LDFLAGS_CONSOLE "-l:libz.a"
  make binaries
  make install-binaries install-libraries
  # `make install` leaves out the resources (icon, cursors, the directory dialog) that a static
  # Tk needs linked into the executable: tk_base.rc and the files it names.
  mkdir -p "$PREFIX/share/tk8.6/rc"
  cp -p "$src"/win/rc/* "$PREFIX/share/tk8.6/rc/"
}

stage_curl() {
  local src
  src=$(unpack curl)
  # Debian's last two patches rename the autotools library for its GnuTLS and NSS flavours;
  # the CMake build does not read those files.
  cmake_build curl "$src" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_GSSAPI=OFF \
    -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$SYSROOT/include" -DZLIB_LIBRARY="$SYSROOT/lib/libz.a"
}

stage_expat() {
  local src
  src=$(unpack expat)
  # Debian's security patches test `#if XML_DTD == 1`, as the autotools config.h defines it;
  # the CMake template defines XML_DTD without a value, which that test cannot read.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat/expat_config.h.cmake"
  grep -q '^#cmakedefine XML_DTD 1$' "$src/expat/expat_config.h.cmake" ||
    die "expat: the XML_DTD line of expat_config.h.cmake has changed"
  cmake_build expat "$src/expat" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
  grep -q '^#define XML_DTD 1$' "$WORK/build/expat/expat_config.h" ||
    die "expat: expat_config.h does not define XML_DTD as 1"
}

stage_googletest() {
  cmake_build googletest /usr/src/googletest \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF \
    -Dgmock_build_tests=OFF
}

stage_benchmark() {
  local src
  src=$(unpack benchmark)
  # Debian's patch stops the build from asking git for the version: it is given here.
  cmake_build benchmark "$src" -DGIT_VERSION=1.7.1 \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
    -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_INSTALL_DOCS=OFF -DBENCHMARK_ENABLE_DOXYGEN=OFF
}

stage_simdjson() {
  local src
  src=$(unpack simdjson)
  cmake_build simdjson "$src" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON
}

stage_libmicrohttpd() {
  local src
  src=$(unpack libmicrohttpd)
  mkdir -p "$WORK/build/libmicrohttpd" && cd "$WORK/build/libmicrohttpd"
  autotools_env
  # --with-threads stays at auto: it takes the native Windows threads on this host.
  "$src/configure" --host=$HOST --build="$BUILD_TRIPLET" --prefix="$PREFIX" \
    --enable-static --disable-shared --disable-doc --disable-examples --disable-curl \
    --disable-https --disable-nls --disable-dependency-tracking
  make -C src/microhttpd
  make -C src/microhttpd install
  make -C src/include install
  make install-pkgconfigDATA
  # Its pkg-config file leaves out the Winsock library that the static library needs; libtool's
  # record of the library has it.
  local deps
  deps=$(sed -n "s/^dependency_libs='\(.*\)'/\1/p" "$PREFIX/lib/libmicrohttpd.la")
  sed -i "s|^Libs.private:.*|Libs.private: $deps|" "$PREFIX/lib/pkgconfig/libmicrohttpd.pc"
  grep -q '^Libs.private:.*-lws2_32' "$PREFIX/lib/pkgconfig/libmicrohttpd.pc" ||
    die "libmicrohttpd: no -lws2_32 for its pkg-config file"
  rm -f "$PREFIX/lib/libmicrohttpd.la"
}

stage_aria2() {
  local src
  src=$(unpack aria2)
  # 1.36's Windows TLS session uses std::array without including <array>, which GCC 12's other
  # headers no longer bring in (Debian builds aria2 with GnuTLS and never compiles this file).
  if ! grep -q '^#include <array>' "$src/src/WinTLSSession.h"; then
    sed -i 's|^#include <vector>$|#include <vector>\n#include <array>|' "$src/src/WinTLSSession.h"
    grep -q '^#include <array>' "$src/src/WinTLSSession.h" || die "aria2: cannot add <array> to WinTLSSession.h"
  fi
  mkdir -p "$WORK/build/aria2" && cd "$WORK/build/aria2"
  autotools_env
  # Windows' own TLS (Schannel) and crypto; the only libraries are zlib and expat (for
  # Metalink). BitTorrent and WebSocket RPC are left out: the program adds plain URIs over
  # JSON-RPC on HTTP.
  "$src/configure" --host=$HOST --build="$BUILD_TRIPLET" --prefix="$PREFIX" \
    --with-wintls --without-gnutls --without-openssl --without-libnettle --without-libgcrypt \
    --without-libgmp --without-sqlite3 --without-libxml2 --with-libexpat --with-libz \
    --without-libcares --without-libssh2 --without-libuv --without-tcmalloc --without-jemalloc \
    --disable-bittorrent --disable-websocket --disable-nls --disable-libaria2 \
    --disable-dependency-tracking ARIA2_STATIC=yes
  grep -q '^#define SECURITY_WIN32 1' config.h && grep -qE '^WINTLS_LIBS = -lcrypt32' src/Makefile ||
    die "aria2: configure did not enable Windows TLS"
  grep -q '^#define HAVE_LIBEXPAT 1' config.h || die "aria2: configure did not find expat"
  grep -q '^#define HAVE_ZLIB 1' config.h || die "aria2: configure did not find zlib"
  make -C src
  mkdir -p "$PREFIX/bin"
  "$HOST-strip" -o "$PREFIX/bin/aria2c.exe" src/aria2c.exe
}

run_stage() {
  local name=$1 start end rc=0
  mkdir -p "$WORK/logs" "$WORK/times"
  start=$(date +%s.%N)
  # A shell of its own, so that errexit holds inside the stage.
  bash "$SCRIPT" --stage-body "$name" >"$WORK/logs/$name.log" 2>&1 </dev/null || rc=$?
  end=$(date +%s.%N)
  if [ "$rc" != 0 ]; then
    say "$name FAILED (exit $rc); the end of $WORK/logs/$name.log:"
    tail -n 40 "$WORK/logs/$name.log" >&2
    exit "$rc"
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f\n", b - a }' >"$WORK/times/$name"
  say "$name built in $(cat "$WORK/times/$name") s ($(cat "$WORK/times/$name.cpu") s of processor time)"
}

case "${1:-}" in
  --stage) run_stage "$2"; exit 0 ;;
  --stage-body)
    set -x
    "stage_$2"
    # The processor time of the stage (its processes' user and system time), for the summary.
    times >"$WORK/times/$2.times"
    tail -n 1 "$WORK/times/$2.times" |
      awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] }; printf "%.0f\n", t }' \
        >"$WORK/times/$2.cpu"
    exit 0 ;;
esac

# ---------------------------------------------------------------------------------------------
# Checks, versions and the cache key.

JOBS=${BRISVANE_WIN_DEPS_JOBS:-$(nproc)}
REBUILD=0
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) JOBS=$2; shift 2 ;;
    --jobs=*) JOBS=${1#--jobs=}; shift ;;
    --rebuild) REBUILD=1; shift ;;
    *) die "unknown option $1 (known: --jobs N, --rebuild)" ;;
  esac
done

# What the build needs from the machine, as file and the Debian package that brings it.
REQUIRED=(
  "/usr/bin/$HOST-gcc-posix gcc-mingw-w64-x86-64-posix"
  "/usr/bin/$HOST-g++-posix g++-mingw-w64-x86-64-posix"
  "/usr/bin/$HOST-windres binutils-mingw-w64-x86-64"
  "$SYSROOT/include/windows.h mingw-w64-x86-64-dev"
  "$SYSROOT/lib/libz.a libz-mingw-w64-dev"
  "/usr/src/googletest/CMakeLists.txt googletest"
  "/usr/bin/dpkg-source dpkg-dev"
  "/usr/bin/cmake cmake"
  "/usr/bin/make make"
  "/usr/bin/pkg-config pkg-config"
  "/usr/bin/tclsh8.6 tcl8.6"
  "/usr/bin/gcc gcc"
)
missing=()
for r in "${REQUIRED[@]}"; do
  [ -e "${r%% *}" ] || missing+=("${r##* } (for ${r%% *})")
done
if [ "${#missing[@]}" -gt 0 ]; then
  printf '%s missing package: %s\n' "$LOG_TAG" "${missing[@]}" >&2
  die "install them with: sudo bash scripts/install-deps.sh windeps"
fi

# Source packages built here, by the name apt knows them by, and each stage's package.
SRC_PKGS=(tcl8.6 tk8.6 curl expat benchmark libmicrohttpd simdjson aria2)

# All source versions apt knows of for package $1, newest first.
source_versions() {
  local v sorted=() i
  while read -r v; do
    [ -n "$v" ] || continue
    i=${#sorted[@]}
    sorted+=("$v")
    while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[i - 1]}" lt "$v"; do
      sorted[i]=${sorted[i - 1]}
      sorted[i - 1]=$v
      i=$((i - 1))
    done
  done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  printf '%s\n' "${sorted[@]}"
}

pkg_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || die "package $1 is not installed"; }

declare -A WANT
for p in "${SRC_PKGS[@]}"; do
  # The first line, without a pipe into head: under pipefail, head leaving early could end
  # source_versions with SIGPIPE.
  WANT[$p]=$(source_versions "$p")
  WANT[$p]=${WANT[$p]%%$'\n'*}
  [ -n "${WANT[$p]}" ] || die "apt knows no source package $p: a deb-src entry for bookworm is" \
    "missing or the package lists are old (run: sudo bash scripts/install-deps.sh windeps)"
done

TOOLS_DESC="googletest=$(pkg_version googletest) zlib=$(pkg_version libz-mingw-w64-dev)"
TOOLS_DESC+=" gcc=$(pkg_version gcc-mingw-w64-x86-64-posix) g++=$(pkg_version g++-mingw-w64-x86-64-posix)"
TOOLS_DESC+=" mingw-w64=$(pkg_version mingw-w64-x86-64-dev) binutils=$(pkg_version binutils-mingw-w64-x86-64)"
TOOLS_DESC+=" recipe=$(sha256sum "$SCRIPT" | cut -c1-16)"

# The key of a set of source versions (the associative array named $1).
describe() {
  local -n v=$1
  local p out=""
  for p in "${SRC_PKGS[@]}"; do out+="$p=${v[$p]} "; done
  echo "$out$TOOLS_DESC"
}
key_of() { printf '%s' "$1" | sha256sum | cut -c1-16; }

CACHE_ROOT=${BRISVANE_WIN_DEPS_CACHE:-/var/cache/brisvane/win-deps}
mkdir -p "$CACHE_ROOT" 2>/dev/null && [ -w "$CACHE_ROOT" ] ||
  die "cannot write to the cache folder $CACHE_ROOT (run as root, or set BRISVANE_WIN_DEPS_CACHE)"
CACHE_ROOT=$(readlink -f "$CACHE_ROOT")
STAMP=.complete

WANT_DESC=$(describe WANT)
WANT_KEY=$(key_of "$WANT_DESC")

# A warm cache: nothing is fetched or built. The stamp's time tells which entries are in use.
if [ "$REBUILD" = 0 ] && [ -f "$CACHE_ROOT/$WANT_KEY/$STAMP" ]; then
  say "cache hit: $(readlink -f "$CACHE_ROOT/$WANT_KEY") ($WANT_DESC)"
  touch "$CACHE_ROOT/$WANT_KEY/$STAMP" 2>/dev/null || true
  readlink -f "$CACHE_ROOT/$WANT_KEY"
  exit 0
fi

# One builder at a time per cache folder.
exec 9>"$CACHE_ROOT/.lock"
if ! flock -n 9; then
  say "waiting for another build in $CACHE_ROOT"
  flock 9
fi
if [ "$REBUILD" = 0 ] && [ -f "$CACHE_ROOT/$WANT_KEY/$STAMP" ]; then
  say "cache hit after waiting: $(readlink -f "$CACHE_ROOT/$WANT_KEY")"
  readlink -f "$CACHE_ROOT/$WANT_KEY"
  exit 0
fi

# ---------------------------------------------------------------------------------------------
# Sources. apt-get keeps what it fetched in SOURCES and fetches a file again only when it is
# missing. When a mirror lacks the newest version's files, the next older one is taken; the
# entry is then keyed by what was really built, and the newest versions' key points to it.

SOURCES=$CACHE_ROOT/sources
WORK=$CACHE_ROOT/.work
rm -rf "$WORK"
mkdir -p "$SOURCES" "$WORK/dsc"
export SOURCES WORK

declare -A GOT
fetch_started=$(date +%s)
for p in "${SRC_PKGS[@]}"; do
  for v in $(source_versions "$p"); do
    if (cd "$SOURCES" && apt-get source --download-only --only-source -qq "$p=$v") \
        >"$WORK/fetch-$p.log" 2>&1; then
      GOT[$p]=$v
      echo "${p}_${v#*:}.dsc" >"$WORK/dsc/$p"
      [ -f "$SOURCES/$(cat "$WORK/dsc/$p")" ] || die "apt-get fetched $p=$v but not its .dsc"
      break
    fi
    say "could not fetch source $p=$v; trying an older version"
    grep -E '^(E|W):' "$WORK/fetch-$p.log" | grep -v unsandboxed >&2 || true
  done
  [ -n "${GOT[$p]:-}" ] || die "could not fetch any source version of $p (see $WORK/fetch-$p.log)"
done
say "sources fetched in $(( $(date +%s) - fetch_started )) s"

GOT_DESC=$(describe GOT)
KEY=$(key_of "$GOT_DESC")
PREFIX=$CACHE_ROOT/$KEY
export PREFIX

link_wanted_key() {
  if [ "$WANT_KEY" != "$KEY" ]; then
    rm -rf "${CACHE_ROOT:?}/$WANT_KEY"
    ln -s "$KEY" "$CACHE_ROOT/$WANT_KEY"
  fi
}

# Run under the lock: leaves the entry in use and the two others used last (checkouts of other
# branches may want them), and removes older entries, half-built ones and links to removed ones.
prune_cache() {
  local e kept=0
  for e in $(ls -1td "$CACHE_ROOT"/*/"$STAMP" 2>/dev/null); do
    e=$(dirname "$e")
    [ -L "$e" ] && continue
    [ "$e" = "$PREFIX" ] && continue
    kept=$((kept + 1))
    [ "$kept" -le 2 ] || { say "removing the old entry $e"; rm -rf "$e"; }
  done
  for e in "$CACHE_ROOT"/*; do
    [[ $(basename "$e") =~ ^[0-9a-f]{16}$ ]] || continue
    if [ -L "$e" ]; then
      [ -e "$e" ] || rm -f "$e"
    elif [ ! -f "$e/$STAMP" ] && [ "$e" != "$PREFIX" ]; then
      say "removing the incomplete entry $e"
      rm -rf "$e"
    fi
  done
}

if [ "$REBUILD" = 0 ] && [ -f "$PREFIX/$STAMP" ]; then
  say "cache hit: $PREFIX ($GOT_DESC)"
  touch "$PREFIX/$STAMP"
  link_wanted_key
  prune_cache
  rm -rf "$WORK"
  echo "$PREFIX"
  exit 0
fi

# ---------------------------------------------------------------------------------------------
# The cold build.

say "building into $PREFIX with $JOBS jobs"
say "  $GOT_DESC"
rm -rf "$PREFIX"
mkdir -p "$PREFIX"

# A toolchain of its own for the libraries' CMake builds: the project's runs programs through
# Wine, which these builds must not do.
cat >"$WORK/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC_W)
set(CMAKE_CXX_COMPILER $CXX_W)
set(CMAKE_RC_COMPILER $HOST-windres)
set(CMAKE_C_FLAGS_INIT -pipe)
set(CMAKE_CXX_FLAGS_INIT -pipe)
set(CMAKE_FIND_ROOT_PATH $SYSROOT $PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# The order make starts them in when there are more stages than jobs: the longest chains first
# (curl's CMake checks run one after another; aria2 waits for expat, Tk for Tcl).
STAGES=(curl expat tcl aria2 libmicrohttpd tk simdjson benchmark googletest)
{
  echo ".PHONY: all ${STAGES[*]}"
  echo "all: ${STAGES[*]}"
  echo "tk: tcl"
  echo "aria2: expat"
  echo "${STAGES[*]}:"
  printf '\t+@bash %q --stage $@\n' "$WORK/build-windows-deps.sh"
} >"$WORK/Makefile"
# The stages run this script's copy: an edit or a checkout while the build runs cannot reach them.
cp "$SCRIPT" "$WORK/build-windows-deps.sh"

build_started=$(date +%s.%N)
# MAKEFLAGS from a calling make would hand this build someone else's jobserver.
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C "$WORK" -j "$JOBS" all; then
  die "the build failed; logs are in $WORK/logs (the entry $PREFIX is incomplete and is rebuilt next time)"
fi
build_ended=$(date +%s.%N)

# ---------------------------------------------------------------------------------------------
# Finishing the prefix for a static-only world.

# pkg-config's Libs.private lists what a static library needs: in this prefix every library is
# static, so consumers that do not ask for --static (CMake's pkg_check_modules among them) get it.
for pc in "$PREFIX"/lib/pkgconfig/*.pc; do
  private=$(sed -n 's/^Libs.private:[[:space:]]*//p' "$pc")
  [ -n "$private" ] || continue
  sed -i -e '/^Libs.private:/d' -e "s|^\(Libs:.*\)\$|\\1 $private|" "$pc"
done

# Tcl and Tk as imported targets for CMake, with what a static Tk needs around it.
mkdir -p "$PREFIX/lib/cmake/TclTk"
cat >"$PREFIX/lib/cmake/TclTk/TclTkConfig.cmake" <<'EOF'
# Static Tcl and Tk 8.6 for Windows. Targets:
#   TclTk::Tcl  libtcl86 with its stubs library, STATIC_BUILD and the Windows libraries it needs
#   TclTk::Tk   libtk86 with its stubs library, on top of TclTk::Tcl
# Variables:
#   TclTk_TCL_LIBRARY_DIR  the Tcl script library (lib/tcl8.6), to ship beside the program
#   TclTk_TCL_MODULES_DIR  Tcl's modules (lib/tcl8: msgcat, http, ...), shipped beside it too
#   TclTk_TK_LIBRARY_DIR   the Tk script library (lib/tk8.6)
#   TclTk_TK_RC_DIR        tk_base.rc and the icon and cursors it names, for windres
get_filename_component(_tcltk_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(TclTk_TCL_LIBRARY_DIR ${_tcltk_prefix}/lib/tcl8.6)
set(TclTk_TCL_MODULES_DIR ${_tcltk_prefix}/lib/tcl8)
set(TclTk_TK_LIBRARY_DIR ${_tcltk_prefix}/lib/tk8.6)
set(TclTk_TK_RC_DIR ${_tcltk_prefix}/share/tk8.6/rc)
set(TclTk_VERSION 8.6)
if(NOT TARGET TclTk::Tcl)
  add_library(TclTk::Tcl STATIC IMPORTED)
  set_target_properties(TclTk::Tcl PROPERTIES
    IMPORTED_LOCATION ${_tcltk_prefix}/lib/libtcl86.a
    INTERFACE_INCLUDE_DIRECTORIES ${_tcltk_prefix}/include
    INTERFACE_COMPILE_DEFINITIONS STATIC_BUILD
    INTERFACE_LINK_LIBRARIES
      "${_tcltk_prefix}/lib/libtclstub86.a;-l:libz.a;netapi32;userenv;ws2_32;advapi32;user32;kernel32")
  add_library(TclTk::Tk STATIC IMPORTED)
  set_target_properties(TclTk::Tk PROPERTIES
    IMPORTED_LOCATION ${_tcltk_prefix}/lib/libtk86.a
    INTERFACE_INCLUDE_DIRECTORIES ${_tcltk_prefix}/include
    INTERFACE_COMPILE_DEFINITIONS STATIC_BUILD
    INTERFACE_LINK_LIBRARIES
      "${_tcltk_prefix}/lib/libtkstub86.a;TclTk::Tcl;gdi32;comdlg32;imm32;comctl32;shell32;uuid;ole32;oleaut32")
endif()
unset(_tcltk_prefix)
set(TclTk_FOUND TRUE)
EOF
cat >"$PREFIX/lib/cmake/TclTk/TclTkConfigVersion.cmake" <<'EOF'
set(PACKAGE_VERSION 8.6.13)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
EOF

for f in lib/libtcl86.a lib/libtclstub86.a lib/libtk86.a lib/libtkstub86.a include/tk.h \
         lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl share/tk8.6/rc/tk_base.rc \
         lib/libcurl.a lib/libexpat.a lib/libgtest.a lib/libgmock.a lib/libbenchmark.a \
         lib/libmicrohttpd.a lib/libsimdjson.a bin/aria2c.exe; do
  [ -f "$PREFIX/$f" ] || die "the build did not produce $PREFIX/$f"
done

total=$(awk -v a="$build_started" -v b="$build_ended" 'BEGIN { printf "%.0f", b - a }')
mkdir -p "$PREFIX/share/brisvane-win-deps"
{
  echo "key $KEY"
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) with $JOBS jobs on $(nproc) cores"
  for p in $GOT_DESC; do echo "version $p"; done
  for s in "${STAGES[@]}"; do echo "seconds $s $(cat "$WORK/times/$s") cpu $(cat "$WORK/times/$s.cpu")"; done
  echo "seconds total $total"
} >"$PREFIX/share/brisvane-win-deps/manifest.txt"
mkdir -p "$PREFIX/share/brisvane-win-deps/logs"
cp "$WORK"/logs/*.log "$PREFIX/share/brisvane-win-deps/logs/"

say "build times in seconds (wall, side by side; processor):"
cpu_total=0
for s in "${STAGES[@]}"; do
  printf '%s   %-14s %5s %6s\n' "$LOG_TAG" "$s" "$(cat "$WORK/times/$s")" "$(cat "$WORK/times/$s.cpu")" >&2
  cpu_total=$((cpu_total + $(cat "$WORK/times/$s.cpu")))
done
printf '%s   %-14s %5s %6s\n' "$LOG_TAG" "all" "$total" "$cpu_total" >&2

rm -rf "$WORK"
touch "$PREFIX/$STAMP"
link_wanted_key
prune_cache
say "ready: $PREFIX"
echo "$PREFIX"
exit 0
}
