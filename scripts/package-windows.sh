#!/usr/bin/env bash
# Makes the Windows distribution from a cross build (scripts/test-windows.sh builds one): a zip
# whose folder "Brisvane" holds everything the program needs on a Windows without anything
# installed:
#   brisvane.exe   the program (static: C and C++ runtimes, Tcl/Tk with its resources, curl, expat)
#   aria2c.exe     the download daemon, which the program starts from its own folder
#   app.ico        the window icon
#   lib/tcl8.6 lib/tcl8 lib/tk8.6   Tcl's and Tk's script libraries (what the program uses of them)
#   THIRD-PARTY-NOTICES.txt, licenses/   every component of others in the two programs, its
#                  version, licence and licence texts; for aria2c.exe (GPL) where its source is
# Both programs may import only DLLs that every Windows has; anything else stops the packaging,
# as does a path of the build machine left in either program.
#
#   bash scripts/package-windows.sh [build folder]     (default build-win; prints the zip's path)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=$(readlink -f "${1:-${BUILD_WIN_DIR:-build-win}}")
HOST=x86_64-w64-mingw32
die() { echo "package-windows: $*" >&2; exit 1; }

[ -f "$BUILD_DIR/brisvane.exe" ] || die "$BUILD_DIR/brisvane.exe is missing: build the Windows program first"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $BUILD_DIR/CMakeCache.txt"
prefix=$(sed -n 's/^BRISVANE_WIN_DEPS_PREFIX:PATH=//p' "$BUILD_DIR/CMakeCache.txt")
components=$prefix/share/brisvane-win-deps/components
[ -f "$components" ] || die "$components is missing: the Windows libraries are from an older build script"

# The system DLLs of 64-bit Windows (lower case) that the two programs may import.
SYSTEM_DLLS=(advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll imm32.dll
  iphlpapi.dll kernel32.dll msvcrt.dll netapi32.dll ole32.dll oleaut32.dll secur32.dll shell32.dll
  user32.dll userenv.dll ws2_32.dll)

stage=$BUILD_DIR/package
rm -rf "$stage"
mkdir -p "$stage/Brisvane/lib"
"$HOST-strip" -o "$stage/Brisvane/brisvane.exe" "$BUILD_DIR/brisvane.exe"
cp "$BUILD_DIR/aria2c.exe" "$BUILD_DIR/app.ico" "$stage/Brisvane/"
for d in tcl8.6 tcl8 tk8.6; do
  [ -d "$BUILD_DIR/lib/$d" ] || die "$BUILD_DIR/lib/$d is missing"
  cp -r "$BUILD_DIR/lib/$d" "$stage/Brisvane/lib/"
done
rm -f "$stage/Brisvane/lib/.brisvane_tk_libraries"

# The components of others: those built by scripts/build-windows-deps.sh (its components list)
# and those of this machine's packages that the cross build compiles in.
cp -r "$prefix/share/licenses" "$stage/Brisvane/licenses"
host_component() {  # component package licence shipped-in file
  mkdir -p "$stage/Brisvane/licenses/$1"
  cp "/usr/share/doc/$2/$5" "$stage/Brisvane/licenses/$1/$5"
  echo "$1|binary package $2|$(dpkg-query -W -f='${Version}' "$2")|$3|$4|$5"
}
{
  cat "$components"
  host_component nlohmann-json nlohmann-json3-dev MIT brisvane.exe copyright
  host_component mingw-w64 mingw-w64-x86-64-dev "ZPL-2.1 and others (see its copyright file)" \
    "brisvane.exe and aria2c.exe" copyright
  host_component gcc-runtime gcc-mingw-w64-base "GPL-3.0-or-later with the GCC Runtime Library Exception" \
    "brisvane.exe and aria2c.exe" copyright
} | sort >"$stage/components"
{
  echo "Brisvane v$version for Windows ships these components of others, each under its own licence."
  echo "Their licence texts are in the folder \"licenses\", one folder per component."
  echo
  while IFS='|' read -r name from pkg_version licence shipped files; do
    echo "$name $pkg_version, in $shipped"
    echo "  From: Debian's $from, version $pkg_version"
    echo "  Licence: $licence (licenses/$name/: $files)"
    if [[ $licence == *GPL* && $from == "source package "* ]]; then
      package=${from#source package }
      echo "  Source: the Debian source package $package, version $pkg_version (Debian 12 \"bookworm\"),"
      echo "    https://snapshot.debian.org/package/$package/$pkg_version/ or \`apt-get source $package=$pkg_version\`;"
      echo "    how it was built, and the change made to it: licenses/$name/BUILD.txt"
    fi
    echo
  done <"$stage/components"
} | sed 's/$/\r/' >"$stage/Brisvane/THIRD-PARTY-NOTICES.txt"
rm "$stage/components"

for exe in brisvane.exe aria2c.exe; do
  while read -r dll; do
    lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
    [[ " ${SYSTEM_DLLS[*]} " == *" $lower "* ]] || die "$exe imports $dll, which is not a Windows system DLL"
  done < <("$HOST-objdump" -p "$stage/Brisvane/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

# No path of the build machine in either program (the builds map them out of what they compile).
for exe in brisvane.exe aria2c.exe; do
  leaked=$(strings -n 6 "$stage/Brisvane/$exe" | grep -F -e "$PWD/" -e "$BUILD_DIR/" -e "$(dirname "$prefix")/" \
    -e /usr/$HOST/ -e /usr/lib/gcc/$HOST/ -e /usr/share/mingw-w64/ -e /usr/src/ || true)
  [ -z "$leaked" ] || die "$exe holds build paths: $(echo "$leaked" | head -n 5)"
done

zip_file=$BUILD_DIR/Brisvane-v$version-win64.zip
rm -f "$zip_file"
(cd "$stage" && zip -qr -X "$zip_file" Brisvane)
echo "package-windows: $(basename "$zip_file"), $(du -k "$zip_file" | cut -f1) KiB" >&2
echo "$zip_file"
