#!/usr/bin/env bash
# Builds what the 64-bit Windows build links and ships, with Debian's mingw-w64 (posix thread
# model) from Debian's own source packages: static Tcl/Tk 8.6, curl (Schannel), expat,
# simdjson and aria2c.exe for the program; GoogleTest and libmicrohttpd for its tests. zlib is
# Debian's libz-mingw-w64-dev. Each library is built with only what the program uses (its
# protocols, no tools, documentation or tests of its own), with the build paths mapped out of
# what it compiles (-ffile-prefix-map), and installs its licence texts beside it
# (share/licenses/, listed in share/brisvane-win-deps/components for the zip).
#
# Everything goes into a cache outside the checkout,
#   ${BRISVANE_WIN_DEPS_CACHE:-/var/cache/brisvane/win-deps}/<key>
# where <key> is a short hash of the source packages' versions that are built, the cross tools'
# versions and the recipe: the functions and settings below that make the libraries (their text
# as bash prints them, without comments; the machinery that fetches, locks and prunes is not
# part of it). A complete entry (its stamp file is written last) is reused as it is, anything
# else is built anew. The prefix is printed on stdout, all else goes to stderr:
#
#   prefix=$(bash scripts/build-windows-deps.sh)
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake -DBRISVANE_WIN_DEPS_PREFIX="$prefix" ...
#
# Versions: the newest source version apt lists for each package is built, security updates
# included. When the archive lists a version but does not serve its files, they are fetched
# from the security archive's own host and from the archive's snapshot of the day of the index
# (checked against the index's checksums); when that fails too, the build stops, unless the
# version is one of ACCEPTED_OLDER below (each a reviewed decision, said on every run).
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

# =============================================================================================
# The recipe. Everything from here to "The machinery" makes the libraries; the cache key hashes
# it (RECIPE_FUNCTIONS and RECIPE_SETTINGS below).

CC_W="$HOST-gcc-posix"
CXX_W="$HOST-g++-posix"
BUILD_TRIPLET=$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)
OPT_FLAGS="-O2 -pipe"
# The libraries of the tests only (GoogleTest, libmicrohttpd): optimised less, compiled faster.
TEST_OPT_FLAGS="-O1 -pipe"

# Source packages built here, by the name apt knows them by.
SRC_PKGS=(tcl8.6 tk8.6 curl expat libmicrohttpd simdjson aria2)

# Versions the archive lists but does not serve, with the older version accepted in their place:
# "package listed-version accepted-version". Each entry is a reviewed decision; the build says so
# on every run, records it in the entry's manifest and the zip's notice, and takes the listed
# version as soon as it is served. Any other version that cannot be fetched stops the build.
#   expat 2.5.0-1+deb12u5 (bookworm-security): its .dsc and .debian.tar.xz answer 404 on
#   deb.debian.org and security.debian.org (its .orig.tar.gz and its binary packages are
#   served), and snapshot.debian.org is out of reach here; 2.5.0-1+deb12u2 (bookworm) lacks the
#   fixes of deb12u3 to deb12u5. Only brisvane.exe links expat (for the server's PROPFIND
#   replies); aria2c.exe is built without it.
ACCEPTED_OLDER=("expat 2.5.0-1+deb12u5 2.5.0-1+deb12u2")

# The stages, in the order make starts them when there are more stages than jobs (the longest
# first: aria2, then curl, whose CMake checks run one after another; Tk waits for Tcl), and what
# waits.
STAGES=(aria2 curl tcl libmicrohttpd tk expat simdjson googletest)
STAGE_DEPENDENCIES=("tk: tcl")

# What nobody needs of Tcl's and Tk's script libraries (relative to lib/): the program never
# calls Tcl's clock (time zones and its message catalogues), http or tcltest; Tk's logo images
# are for its demos, tkAppInit.c is a C file for building wish.
TCLTK_UNUSED=(tcl8.6/tzdata tcl8.6/msgs tcl8.6/http1.0 tcl8/8.5/tcltest-*.tm tcl8/8.6/http-*.tm
  tk8.6/images tk8.6/tkAppInit.c)

# The build paths of this machine, mapped out of what every library compiles in (file names in
# assertions and error messages): "aria2/src/DlAbortEx.cc", not the cache folder's path.
prefix_map_flags() {
  echo "-ffile-prefix-map=$WORK/src/= -ffile-prefix-map=$WORK/build/= -ffile-prefix-map=$PREFIX/="
}

# Unpacks source package $1 (its .dsc was fetched into SOURCES) with Debian's patches applied.
unpack() {
  local pkg=$1 dsc
  dsc=$(cat "$WORK/dsc/$pkg")
  rm -rf "$WORK/src/$pkg"
  mkdir -p "$WORK/src"
  dpkg-source --no-check -x "$SOURCES/$dsc" "$WORK/src/$pkg" >/dev/null
  echo "$WORK/src/$pkg"
}

# A toolchain of its own for the libraries' CMake builds: the project's runs programs through
# Wine, which these builds must not do.
write_toolchain() {
  local flags
  flags="-pipe $(prefix_map_flags)"
  cat >"$WORK/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC_W)
set(CMAKE_CXX_COMPILER $CXX_W)
set(CMAKE_RC_COMPILER $HOST-windres)
set(CMAKE_C_FLAGS_INIT "$flags")
set(CMAKE_CXX_FLAGS_INIT "$flags")
set(CMAKE_FIND_ROOT_PATH $SYSROOT $PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}

# Configures a CMake project for the cross build with the Makefile generator: its make joins
# the jobserver of the whole run.
# OPT (default -O2) is the optimisation of its sources.
cmake_build() {
  local name=$1 src=$2 opt=${OPT:--O2}
  shift 2
  cmake -S "$src" -B "$WORK/build/$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$opt -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="$opt -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$WORK/build/$name"
  cmake --install "$WORK/build/$name"
}

# The environment of an autotools build; $1: the optimisation flags (default OPT_FLAGS).
autotools_env() {
  export CC="$CC_W" CXX="$CXX_W" AR="$HOST-ar" RANLIB="$HOST-ranlib" STRIP="$HOST-strip"
  export WINDRES="$HOST-windres" RC="$HOST-windres"
  CFLAGS="${1:-$OPT_FLAGS} $(prefix_map_flags)"
  export CFLAGS CXXFLAGS=$CFLAGS
  export PKG_CONFIG=pkg-config PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$SYSROOT/lib/pkgconfig"
  unset PKG_CONFIG_PATH
}

# Appends words to a variable's value in a generated makefile (`NAME = value` line).
append_make_var() {
  local file=$1 var=$2 extra=$3
  grep -qE "^$var[[:space:]]*=" "$file" || die "$file has no $var"
  sed -i -E "s|^($var[[:space:]]*=.*)\$|\\1 $extra|" "$file"
}

# Answers to the configure checks. A cross configure compiles and links a test program for each
# of its checks, one after another: minutes for curl's CMake checks and for aria2's and
# libmicrohttpd's configure scripts, while the answers are the same for the same checks with the
# same cross tools. scripts/win-deps-answers/<stage> holds a stage's answers (config.cache lines
# for a configure script, cache entries for CMake) under the key of what they depend on: the
# stage's recipe, the cross tools' and zlib's versions and the files that hold the checks. A stage
# takes them only when their key is its own, and runs every check otherwise. Either way it leaves
# the answers of its run in the entry, share/brisvane-win-deps/answers/<stage> (copied into
# scripts/win-deps-answers/, they serve the next cold build). The answers only spare the checks'
# compile and link runs: the libraries are the same with them or without.
answers_key() {  # stage, the files of its checks...
  local stage=$1
  shift
  {
    declare -f "stage_$stage"
    dpkg-query -W -f='${Package}=${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
      mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    cat "$@"
  } | sha256sum | cut -c1-16
}

# Sets ANSWERS to the stage's answer file when its key is KEY, else to nothing.
find_answers() {  # stage, key
  local file=$WORK/answers/$1
  ANSWERS=
  if [ -f "$file" ] && [ "$(sed -n '1s/^# key: //p' "$file")" = "$2" ]; then
    ANSWERS=$file
    echo "answers: the checks of $1 are answered by scripts/win-deps-answers/$1"
  else
    echo "answers: scripts/win-deps-answers/$1 is not for these inputs (key $2): every check runs"
    echo "$1" >>"$WORK/answers-missing"
  fi
}

# Runs an autotools configure script (the stage's build folder is the current one) with the
# stage's answers when they fit, and keeps the answers of the run: the cached results of
# config.cache but for the environment's (precious variables) and those that name a folder of
# this build.
configure_with_answers() {  # stage, configure script, its arguments...
  local stage=$1 script=$2 key
  shift 2
  key=$(answers_key "$stage" "$script")
  find_answers "$stage" "$key"
  CONFIG_SITE=${ANSWERS:-/dev/null} "$script" --cache-file=config.cache "$@"
  mkdir -p "$PREFIX/share/brisvane-win-deps/answers"
  {
    echo "# key: $key"
    grep -v -e '^#' -e '^ac_cv_env_' -e '^$' config.cache | grep -vF -e "$WORK" -e "$PREFIX" | LC_ALL=C sort
  } >"$PREFIX/share/brisvane-win-deps/answers/$stage"
}

# The CMake arguments that give a CMake project the stage's answers when they fit (an initial
# cache, -C); after its configuration, keep_cmake_answers keeps the answers of the run: the
# results of its checks (HAVE_*, SIZEOF_*) in its cache.
cmake_answers_args() {  # stage, the files of its checks...
  local stage=$1
  find_answers "$stage" "$(answers_key "$@")" >&2
  [ -z "$ANSWERS" ] || echo "-C$ANSWERS"
}
keep_cmake_answers() {  # stage, build folder, the files of its checks...
  local stage=$1 build=$2
  shift 2
  mkdir -p "$PREFIX/share/brisvane-win-deps/answers"
  {
    echo "# key: $(answers_key "$stage" "$@")"
    sed -n -E 's/^((HAVE|SIZEOF)_[A-Za-z0-9_]+):INTERNAL=(.*)$/set(\1 "\3" CACHE INTERNAL "")/p' \
      "$build/CMakeCache.txt" | LC_ALL=C sort
  } >"$PREFIX/share/brisvane-win-deps/answers/$stage"
}

# The licence texts of a shipped component, into share/licenses/<component>/, and its line in
# share/brisvane-win-deps/components:
#   component|what of Debian's it comes from|version|licence|shipped in|licence files
# Arguments: component, source package, licence, shipped in, then the files (from the unpacked
# source; Debian's debian/copyright, which names every file's terms, is always added).
ship_licences() {
  local component=$1 pkg=$2 licence=$3 shipped=$4 src=$WORK/src/$2 f names=()
  shift 4
  mkdir -p "$PREFIX/share/licenses/$component" "$PREFIX/share/brisvane-win-deps"
  for f in "$@" debian/copyright; do
    [ -f "$src/$f" ] || die "$pkg has no $f"
    cp "$src/$f" "$PREFIX/share/licenses/$component/$(basename "$f")"
    names+=("$(basename "$f")")
  done
  echo "$component|source package $pkg|$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)|$licence|$shipped|${names[*]}" \
    >>"$PREFIX/share/brisvane-win-deps/components.$component"
}

stage_tcl() {
  local src
  src=$(unpack tcl8.6)
  mkdir -p "$WORK/build/tcl" && cd "$WORK/build/tcl"
  autotools_env
  configure_with_answers tcl "$src/win/configure" --host=$HOST --build="$BUILD_TRIPLET" --prefix="$PREFIX" \
    --enable-64bit --disable-shared --enable-threads
  # A static Tcl compiles its own copy of zlib into the library; it uses Debian's instead, the
  # same one that curl and aria2 link, so that the program holds one zlib.
  append_make_var Makefile LDFLAGS_CONSOLE "-l:libz.a"
  sed -i -E 's|^TCL_LIBS=.(.*).$|TCL_LIBS='"'"'\1 -l:libz.a'"'"'|' tclConfig.sh
  # tcl::pkgconfig's table names the folders Tcl was installed to: in the program, those of its
  # zip relative to its folder, not this machine's cache folder.
  perl -pi -e 'my %d = (LIBDIR => "lib", BINDIR => ".", SCRDIR => "lib/tcl8.6", INCDIR => "include",
    DOCDIR => "doc"); s/(-DCFG_[A-Z]+?_([A-Z]+)="\\")\$\([A-Za-z_]+\)/$1$d{$2}/' Makefile
  ! grep -qE -- '-DCFG_[A-Z]+_[A-Z]+="\\"\$\(' Makefile || die "tcl: tcl::pkgconfig still names this machine's folders"
  local zlib=(ZLIB_OBJS= "ZLIB_DIR=$SYSROOT/include")
  make "${zlib[@]}" binaries
  # The script library's message catalogues are installed by a tclsh of the build machine.
  make "${zlib[@]}" TCL_EXE=tclsh8.6 install-binaries install-libraries
  ship_licences tcl tcl8.6 "Tcl/Tk licence (BSD-style)" brisvane.exe license.terms
}

stage_tk() {
  local src
  src=$(unpack tk8.6)
  mkdir -p "$WORK/build/tk" && cd "$WORK/build/tk"
  autotools_env
  configure_with_answers tk "$src/win/configure" --host=$HOST --build="$BUILD_TRIPLET" --prefix="$PREFIX" \
    --enable-64bit --disable-shared --enable-threads --with-tcl="$WORK/build/tcl"
  append_make_var Makefile LDFLAGS_WINDOW "-l:libz.a"
  append_make_var Makefile LDFLAGS_CONSOLE "-l:libz.a"
  make binaries
  make install-binaries install-libraries
  # `make install` leaves out the resources (icon, cursors, the directory dialog) that a static
  # Tk needs linked into the executable: tk_base.rc and the files it names.
  mkdir -p "$PREFIX/share/tk8.6/rc"
  cp -p "$src"/win/rc/* "$PREFIX/share/tk8.6/rc/"
  ship_licences tk tk8.6 "Tcl/Tk licence (BSD-style)" brisvane.exe license.terms
}

stage_curl() {
  local src
  src=$(unpack curl)
  # HTTP and HTTPS only (Schannel, the system's certificates), no curl tool, manual or tests.
  # Debian's last two patches rename the autotools library for its GnuTLS and NSS flavours;
  # the CMake build does not read those files. Its checks are in CMakeLists.txt and CMake/.
  local checks answers
  mapfile -t checks < <(find "$src/CMakeLists.txt" "$src/CMake" -type f | LC_ALL=C sort)
  answers=$(cmake_answers_args curl "${checks[@]}")
  cmake_build curl "$src" ${answers:+"$answers"} \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_GSSAPI=OFF \
    -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$SYSROOT/include" -DZLIB_LIBRARY="$SYSROOT/lib/libz.a"
  keep_cmake_answers curl "$WORK/build/curl" "${checks[@]}"
  ship_licences curl curl "curl licence (MIT-style)" brisvane.exe COPYING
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
  ship_licences expat expat "MIT" brisvane.exe COPYING
}

# For the tests only (not shipped).
stage_googletest() {
  OPT=${TEST_OPT_FLAGS% -pipe} cmake_build googletest /usr/src/googletest \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF \
    -Dgmock_build_tests=OFF
}

stage_simdjson() {
  local src
  src=$(unpack simdjson)
  cmake_build simdjson "$src" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON
  ship_licences simdjson simdjson "Apache-2.0" brisvane.exe LICENSE
}

# The tests' HTTP servers (not shipped): the library alone.
stage_libmicrohttpd() {
  local src
  src=$(unpack libmicrohttpd)
  mkdir -p "$WORK/build/libmicrohttpd" && cd "$WORK/build/libmicrohttpd"
  autotools_env "$TEST_OPT_FLAGS"
  # --with-threads stays at auto: it takes the native Windows threads on this host.
  configure_with_answers libmicrohttpd "$src/configure" --host=$HOST --build="$BUILD_TRIPLET" --prefix="$PREFIX" \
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

# The change made to aria2's source (the zip names it beside the source package).
ARIA2_CHANGES='src/WinTLSSession.h: #include <array> added after #include <vector>'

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
  # What the program asks of its daemon: plain HTTP(S) URIs added over JSON-RPC on HTTP, with
  # Windows' own TLS (Schannel) and crypto, and zlib for compressed replies. BitTorrent,
  # Metalink, WebSocket RPC and XML-RPC are left out (so no XML library), as are SFTP, c-ares,
  # SQLite (Firefox cookie files) and every other optional library.
  local options=(--with-wintls --without-gnutls --without-openssl --without-libnettle
    --without-libgcrypt --without-libgmp --without-sqlite3 --without-libxml2 --without-libexpat
    --with-libz --without-libcares --without-libssh2 --without-libuv --without-tcmalloc
    --without-jemalloc --disable-bittorrent --disable-metalink --disable-websocket --disable-nls
    --disable-libaria2 --disable-shared --enable-static --disable-dependency-tracking)
  configure_with_answers aria2 "$src/configure" --host=$HOST --build="$BUILD_TRIPLET" --prefix="$PREFIX" \
    "${options[@]}" ARIA2_STATIC=yes
  grep -q '^#define SECURITY_WIN32 1' config.h && grep -qE '^WINTLS_LIBS = -lcrypt32' src/Makefile ||
    die "aria2: configure did not enable Windows TLS"
  grep -q '^#define HAVE_ZLIB 1' config.h || die "aria2: configure did not find zlib"
  ! grep -qE '^#define (ENABLE_METALINK|ENABLE_XML_RPC|HAVE_LIBEXPAT) 1' config.h ||
    die "aria2: configure enabled an XML feature"
  # Most of the compile time of aria2's sources is the headers they all start with (its
  # common.h and the standard library's): those are compiled once, into a precompiled header
  # made with the sources' own compile command (make's CXXCOMPILE) and put before each source.
  # The objects are made once, without the libtool flags of a DLL (--disable-shared), so that
  # one header serves all; an unusable header is an error, not a slow build.
  cat >src/brisvane-pch.h <<'PCH'
#include "common.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
PCH
  printf 'brisvane-pch.h.gch: brisvane-pch.h\n\t$(CXXCOMPILE) -x c++-header $< -o $@\n' >src/brisvane-pch.mk
  make -C src -f Makefile -f brisvane-pch.mk brisvane-pch.h.gch
  make -C src CXXFLAGS="$CXXFLAGS -include brisvane-pch.h -Werror=invalid-pch"
  mkdir -p "$PREFIX/bin"
  "$HOST-strip" -o "$PREFIX/bin/aria2c.exe" src/aria2c.exe
  ship_licences aria2 aria2 "GPL-2.0-or-later with the OpenSSL exception" aria2c.exe COPYING LICENSE.OpenSSL
  {
    echo "aria2c.exe was built from Debian's source package aria2 (see the components list) with"
    echo "one change to its source:"
    echo "  $ARIA2_CHANGES"
    echo "and configured for 64-bit Windows (mingw-w64, $CC_W) with:"
    echo "  configure --host=$HOST ${options[*]} ARIA2_STATIC=yes"
  } >"$PREFIX/share/licenses/aria2/BUILD.txt"
}

# Finishes the prefix for a static-only world, once every stage has installed.
finish_prefix() {
  # pkg-config's Libs.private lists what a static library needs: in this prefix every library
  # is static, so consumers that do not ask for --static (CMake's pkg_check_modules among them)
  # get it.
  local pc private
  for pc in "$PREFIX"/lib/pkgconfig/*.pc; do
    private=$(sed -n 's/^Libs.private:[[:space:]]*//p' "$pc")
    [ -n "$private" ] || continue
    sed -i -e '/^Libs.private:/d' -e "s|^\(Libs:.*\)\$|\\1 $private|" "$pc"
  done

  local unused
  for unused in "${TCLTK_UNUSED[@]}"; do
    # shellcheck disable=SC2086 # the patterns are globs
    rm -rf "$PREFIX"/lib/$unused
  done

  # zlib is Debian's mingw-w64 package: its licence comes from there.
  mkdir -p "$PREFIX/share/licenses/zlib"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$PREFIX/share/licenses/zlib/copyright"
  echo "zlib|binary package libz-mingw-w64-dev|$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)|Zlib|brisvane.exe and aria2c.exe|copyright" \
    >"$PREFIX/share/brisvane-win-deps/components.zlib"
  cat "$PREFIX"/share/brisvane-win-deps/components.* | sort >"$PREFIX/share/brisvane-win-deps/components"
  rm -f "$PREFIX"/share/brisvane-win-deps/components.*

  # Tcl and Tk as imported targets for CMake, with what a static Tk needs around it.
  mkdir -p "$PREFIX/lib/cmake/TclTk"
  cat >"$PREFIX/lib/cmake/TclTk/TclTkConfig.cmake" <<'CONFIG'
# Static Tcl and Tk 8.6 for Windows. Targets:
#   TclTk::Tcl  libtcl86 with its stubs library, STATIC_BUILD and the Windows libraries it needs
#   TclTk::Tk   libtk86 with its stubs library, on top of TclTk::Tcl
# Variables:
#   TclTk_TCL_LIBRARY_DIR  the Tcl script library (lib/tcl8.6), to ship beside the program
#   TclTk_TCL_MODULES_DIR  Tcl's modules (lib/tcl8: msgcat, platform), shipped beside it too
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
CONFIG
  cat >"$PREFIX/lib/cmake/TclTk/TclTkConfigVersion.cmake" <<'CONFIG'
set(PACKAGE_VERSION 8.6.13)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
CONFIG

  local f
  for f in lib/libtcl86.a lib/libtclstub86.a lib/libtk86.a lib/libtkstub86.a include/tk.h \
           lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl share/tk8.6/rc/tk_base.rc \
           lib/libcurl.a lib/libexpat.a lib/libgtest.a lib/libgmock.a \
           lib/libmicrohttpd.a lib/libsimdjson.a bin/aria2c.exe \
           share/licenses/aria2/COPYING share/licenses/aria2/BUILD.txt; do
    [ -f "$PREFIX/$f" ] || die "the build did not produce $PREFIX/$f"
  done
}

RECIPE_FUNCTIONS=(prefix_map_flags unpack write_toolchain cmake_build autotools_env append_make_var
  answers_key find_answers configure_with_answers cmake_answers_args keep_cmake_answers ship_licences stage_tcl stage_tk stage_curl stage_expat stage_googletest stage_simdjson
  stage_libmicrohttpd stage_aria2 finish_prefix)
RECIPE_SETTINGS=(CC_W CXX_W OPT_FLAGS TEST_OPT_FLAGS SRC_PKGS ACCEPTED_OLDER STAGES STAGE_DEPENDENCIES
  TCLTK_UNUSED ARIA2_CHANGES)

# =============================================================================================
# The machinery.

# One library's build, run by the jobserver makefile (written in the cold build below) as
# `--stage NAME`. Environment: WORK (scratch folder), PREFIX (the cache entry), SOURCES
# (downloaded sources).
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
    # The trace's lines carry the seconds since the stage started and the processor seconds of
    # the stage's finished commands (from /proc: user and system time of the waited-for children,
    # in clock ticks of 1/100 s): where its time goes.
    PS4='+ ${SECONDS}s $(s=$(</proc/$$/stat); set -- ${s##*) }; echo $(( (${14} + ${15}) / 100 )))cpu '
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
  "/usr/bin/curl curl"
)
missing=()
for r in "${REQUIRED[@]}"; do
  [ -e "${r%% *}" ] || missing+=("${r##* } (for ${r%% *})")
done
if [ "${#missing[@]}" -gt 0 ]; then
  printf '%s missing package: %s\n' "$LOG_TAG" "${missing[@]}" >&2
  die "install them with: sudo bash scripts/install-deps.sh windeps"
fi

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

declare -A NEWEST
for p in "${SRC_PKGS[@]}"; do
  # The first line, without a pipe into head: under pipefail, head leaving early could end
  # source_versions with SIGPIPE.
  NEWEST[$p]=$(source_versions "$p")
  NEWEST[$p]=${NEWEST[$p]%%$'\n'*}
  [ -n "${NEWEST[$p]}" ] || die "apt knows no source package $p: a deb-src entry for bookworm is" \
    "missing or the package lists are old (run: sudo bash scripts/install-deps.sh windeps)"
done

TOOLS_DESC="googletest=$(pkg_version googletest) zlib=$(pkg_version libz-mingw-w64-dev)"
TOOLS_DESC+=" gcc=$(pkg_version gcc-mingw-w64-x86-64-posix) g++=$(pkg_version g++-mingw-w64-x86-64-posix)"
TOOLS_DESC+=" mingw-w64=$(pkg_version mingw-w64-x86-64-dev) binutils=$(pkg_version binutils-mingw-w64-x86-64)"
TOOLS_DESC+=" recipe=$({ declare -f "${RECIPE_FUNCTIONS[@]}"; declare -p "${RECIPE_SETTINGS[@]}"; } |
  sha256sum | cut -c1-16)"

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
SOURCES=$CACHE_ROOT/sources
FETCH_LOGS=$CACHE_ROOT/fetch-logs
mkdir -p "$SOURCES" "$FETCH_LOGS"

# ---------------------------------------------------------------------------------------------
# Fetching sources. apt-get keeps what it fetched in SOURCES and fetches a file again only when
# it is missing. A file that apt's mirror does not serve is looked for where else the archive
# serves it, and checked against the index.

# The snapshot time of the index that lists archive $1 (debian, debian-security): the newest
# Date of its InRelease files, as snapshot.debian.org writes times.
index_time() {
  local f d newest=0
  for f in /var/lib/apt/lists/*_"$1"_dists_*_InRelease; do
    [ -f "$f" ] || continue
    d=$(sed -n 's/^Date: //p' "$f" | head -n 1)
    d=$(date -u -d "$d" +%s 2>/dev/null) || continue
    [ "$d" -gt "$newest" ] && newest=$d
  done
  [ "$newest" -gt 0 ] && date -u -d "@$newest" +%Y%m%dT%H%M%SZ
}

# Fetches one file of a source package from the places other than apt's mirror that serve the
# archive: URI (as apt has it), file name, size, SHA-256.
fetch_elsewhere() {
  local uri=$1 name=$2 size=$3 sha=$4 archive path stamp url tmp
  [[ $uri =~ ^https?://[^/]+/(debian|debian-security)/(pool/.*)$ ]] || return 1
  archive=${BASH_REMATCH[1]} path=${BASH_REMATCH[2]}
  local urls=()
  [ "$archive" = debian-security ] && urls+=("http://security.debian.org/debian-security/$path")
  stamp=$(index_time "$archive") && urls+=("https://snapshot.debian.org/archive/$archive/$stamp/$path")
  tmp=$SOURCES/.partial-$name
  for url in "${urls[@]}"; do
    if curl -fsSL --retry 1 --connect-timeout 15 --max-time 600 -o "$tmp" "$url" 2>>"$FETCH_LOG"; then
      if [ "$(stat -c %s "$tmp")" = "$size" ] && [ "$(sha256sum "$tmp" | cut -d' ' -f1)" = "$sha" ]; then
        mv "$tmp" "$SOURCES/$name"
        echo "fetched $name from $url" >>"$FETCH_LOG"
        return 0
      fi
      echo "$url: not the file the index names (size or SHA-256 differ)" >>"$FETCH_LOG"
    else
      echo "$url: not served" >>"$FETCH_LOG"
    fi
    rm -f "$tmp"
  done
  return 1
}

# Fetches source package $1 version $2 into SOURCES; fails when any file is served nowhere.
fetch_source() {
  local p=$1 v=$2 uri name size sha ok=1
  FETCH_LOG=$FETCH_LOGS/$p=$v.log
  : >"$FETCH_LOG"
  if (cd "$SOURCES" && apt-get source --download-only --only-source -qq "$p=$v") >>"$FETCH_LOG" 2>&1; then
    return 0
  fi
  while read -r uri name size sha; do
    if [ -f "$SOURCES/$name" ] && [ "$(sha256sum "$SOURCES/$name" | cut -d' ' -f1)" = "$sha" ]; then
      continue
    fi
    fetch_elsewhere "$uri" "$name" "$size" "$sha" || ok=0
  done < <(apt-get source --print-uris --only-source -qq "$p=$v" 2>>"$FETCH_LOG" |
    sed -n "s/^'\([^']*\)' \([^ ]*\) \([0-9]*\) SHA256:\([0-9a-f]*\)\$/\1 \2 \3 \4/p")
  [ "$ok" = 1 ] && [ -f "$SOURCES/${p}_${v#*:}.dsc" ]
}

# ---------------------------------------------------------------------------------------------
# The versions to build: the newest listed, but for an accepted older one while the listed
# version is served nowhere (tried again after UNSERVED_RETRY seconds, so that it is taken once
# it is served).

UNSERVED_RETRY=21600
declare -A BUILD
for p in "${SRC_PKGS[@]}"; do BUILD[$p]=${NEWEST[$p]}; done
SUBSTITUTED=()
for entry in "${ACCEPTED_OLDER[@]}"; do
  read -r p listed accepted <<<"$entry"
  [ "${NEWEST[$p]:-}" = "$listed" ] || {
    say "note: ACCEPTED_OLDER names $p $listed, but apt's newest is ${NEWEST[$p]:-none}: the entry is unused"
    continue
  }
  unserved=$FETCH_LOGS/$p=$listed.unserved
  if [ -f "$unserved" ] && [ $(( $(date +%s) - $(stat -c %Y "$unserved") )) -lt "$UNSERVED_RETRY" ]; then
    say "$p $listed was served nowhere $(( ($(date +%s) - $(stat -c %Y "$unserved")) / 60 )) minutes ago"
  elif fetch_source "$p" "$listed"; then
    rm -f "$unserved"
    say "note: $p $listed is served now: ACCEPTED_OLDER's entry for it is unused (remove it)"
    continue
  else
    touch "$unserved"
  fi
  BUILD[$p]=$accepted
  SUBSTITUTED+=("$p $accepted instead of $listed")
  say "WARNING: $p $listed (the newest version apt lists) is served nowhere; building the accepted"
  say "WARNING: older $accepted instead, which lacks the fixes of the versions between them"
  say "WARNING: (see ACCEPTED_OLDER in $SCRIPT and $FETCH_LOGS/$p=$listed.log)"
done

BUILD_DESC=$(describe BUILD)
KEY=$(key_of "$BUILD_DESC")
PREFIX=$CACHE_ROOT/$KEY
export PREFIX SOURCES

# A warm cache: nothing else is fetched or built. The stamp's time tells which entries are in use.
if [ "$REBUILD" = 0 ] && [ -f "$PREFIX/$STAMP" ]; then
  say "cache hit: $PREFIX ($BUILD_DESC)"
  touch "$PREFIX/$STAMP" 2>/dev/null || true
  echo "$PREFIX"
  exit 0
fi

# One builder at a time per cache folder.
exec 9>"$CACHE_ROOT/.lock"
if ! flock -n 9; then
  say "waiting for another build in $CACHE_ROOT"
  flock 9
fi
if [ "$REBUILD" = 0 ] && [ -f "$PREFIX/$STAMP" ]; then
  say "cache hit after waiting: $PREFIX"
  echo "$PREFIX"
  exit 0
fi

WORK=$CACHE_ROOT/.work
rm -rf "$WORK"
mkdir -p "$WORK/dsc"
export WORK

fetch_started=$(date +%s)
for p in "${SRC_PKGS[@]}"; do
  v=${BUILD[$p]}
  fetch_source "$p" "$v" || die "cannot fetch source $p=$v: apt's mirror and the other places" \
    "that serve the archive do not have it (see $FETCH_LOGS/$p=$v.log). The package lists may be" \
    "old (sudo apt-get update). A newer version is never skipped silently: if the archive" \
    "really serves no source of it, accepting an older one is a decision for ACCEPTED_OLDER in $SCRIPT."
  echo "${p}_${v#*:}.dsc" >"$WORK/dsc/$p"
done
say "sources fetched in $(( $(date +%s) - fetch_started )) s"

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

# ---------------------------------------------------------------------------------------------
# The cold build.

say "building into $PREFIX with $JOBS jobs"
say "  $BUILD_DESC"
rm -rf "$PREFIX"
mkdir -p "$PREFIX"
write_toolchain

{
  echo ".PHONY: all ${STAGES[*]}"
  echo "all: ${STAGES[*]}"
  printf '%s\n' "${STAGE_DEPENDENCIES[@]}"
  echo "${STAGES[*]}:"
  printf '\t+@bash %q --stage $@\n' "$WORK/build-windows-deps.sh"
} >"$WORK/Makefile"
# The stages run this script's copy, and read a copy of the answers to the configure checks: an
# edit or a checkout while the build runs cannot reach them.
cp "$SCRIPT" "$WORK/build-windows-deps.sh"
mkdir -p "$WORK/answers"
cp "$(dirname "$SCRIPT")"/win-deps-answers/* "$WORK/answers/" 2>/dev/null || true

build_started=$(date +%s.%N)
# MAKEFLAGS from a calling make would hand this build someone else's jobserver.
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C "$WORK" -j "$JOBS" all; then
  die "the build failed; logs are in $WORK/logs (the entry $PREFIX is incomplete and is rebuilt next time)"
fi
build_ended=$(date +%s.%N)
finish_prefix

total=$(awk -v a="$build_started" -v b="$build_ended" 'BEGIN { printf "%.0f", b - a }')
{
  echo "key $KEY"
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) with $JOBS jobs on $(nproc) cores"
  for p in $BUILD_DESC; do echo "version $p"; done
  for s in "${SUBSTITUTED[@]}"; do echo "substituted $s"; done
  for s in "${STAGES[@]}"; do echo "seconds $s $(cat "$WORK/times/$s") cpu $(cat "$WORK/times/$s.cpu")"; done
  echo "seconds total $total"
} >"$PREFIX/share/brisvane-win-deps/manifest.txt"
mkdir -p "$PREFIX/share/brisvane-win-deps/logs"
cp "$WORK"/logs/*.log "$FETCH_LOGS"/*.log "$PREFIX/share/brisvane-win-deps/logs/" 2>/dev/null || true

say "build times in seconds (wall, side by side; processor):"
cpu_total=0
for s in "${STAGES[@]}"; do
  printf '%s   %-14s %5s %6s\n' "$LOG_TAG" "$s" "$(cat "$WORK/times/$s")" "$(cat "$WORK/times/$s.cpu")" >&2
  cpu_total=$((cpu_total + $(cat "$WORK/times/$s.cpu")))
done
printf '%s   %-14s %5s %6s\n' "$LOG_TAG" "all" "$total" "$cpu_total" >&2
if [ -s "$WORK/answers-missing" ]; then
  say "the configure checks of $(sort "$WORK/answers-missing" | tr '\n' ' ')ran without answers; their answers"
  say "for these inputs are in $PREFIX/share/brisvane-win-deps/answers/: copied into"
  say "scripts/win-deps-answers/, they spare the next cold build those checks"
fi

rm -rf "$WORK"
touch "$PREFIX/$STAMP"
prune_cache
say "ready: $PREFIX"
echo "$PREFIX"
exit 0
}
