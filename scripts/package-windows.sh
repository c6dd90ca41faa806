#!/usr/bin/env bash
# Makes the Windows distribution from a cross build (scripts/test-windows.sh builds one): a zip
# whose folder "Brisvane" holds everything the program needs on a Windows without anything
# installed:
#   brisvane.exe   the program (static: C and C++ runtimes, Tcl/Tk with its resources, curl, expat)
#   aria2c.exe     the download daemon, which the program starts from its own folder
#   app.ico        the window icon
#   lib/tcl8.6 lib/tcl8 lib/tk8.6   Tcl's and Tk's script libraries
# Both programs may import only DLLs that every Windows has; anything else stops the packaging.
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

for exe in brisvane.exe aria2c.exe; do
  while read -r dll; do
    lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
    [[ " ${SYSTEM_DLLS[*]} " == *" $lower "* ]] || die "$exe imports $dll, which is not a Windows system DLL"
  done < <("$HOST-objdump" -p "$stage/Brisvane/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

zip_file=$BUILD_DIR/Brisvane-v$version-win64.zip
rm -f "$zip_file"
(cd "$stage" && zip -qr -X "$zip_file" Brisvane)
echo "package-windows: $(basename "$zip_file"), $(du -k "$zip_file" | cut -f1) KiB" >&2
echo "$zip_file"
