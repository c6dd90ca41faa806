#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent; run as root. Refreshes the package lists only when something is missing.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev git ccache
  tcl8.6-dev tk8.6-dev libx11-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libexpat1-dev libsodium-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libmicrohttpd-dev
)
RUN_PKGS=(
  aria2 fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core xdg-utils
)
TEST_PKGS=(
  xvfb xauth x11-utils xdotool imagemagick trayer
  apache2 apache2-utils nginx-light libnginx-mod-http-dav-ext rclone
  procps psmisc curl
  clang-format clang-tidy python3
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 locales-all
)
# Building the Windows libraries from Debian's source packages (scripts/build-windows-deps.sh):
# apt-get source needs dpkg-dev and a deb-src entry, Tcl's install step a tclsh of this machine,
# and curl fetches a source file from where else the archive serves it when the mirror does not.
# The autotools projects run their shipped configure scripts (Debian's patches touch no
# configure.ac or Makefile.am today); the autotools stay so that a patch that does still builds.
WINDEPS_PKGS=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev googletest
  build-essential cmake pkg-config tcl8.6 dpkg-dev xz-utils curl
  autoconf automake libtool autopoint gettext
)

case "${1:-all}" in
  build) PKGS=("${BUILD_PKGS[@]}") ;;
  run)   PKGS=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}") ;;
  windeps) PKGS=("${WINDEPS_PKGS[@]}") ;;
  *)     PKGS=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}" "${TEST_PKGS[@]}" "${WINDEPS_PKGS[@]}") ;;
esac

# apt-get source needs bookworm's source indexes. Debian's images list only binary packages:
# deb-src entries are added beside them, for the same mirrors and suites.
refresh=0
if [ "${1:-all}" = all ] || [ "${1:-all}" = windeps ]; then
  src_lists=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && src_lists+=("$f")
  done
  has_deb_src=0
  for f in "${src_lists[@]}"; do
    if grep -qE '^[[:space:]]*deb-src[[:space:]].*bookworm' "$f" ||
       { grep -qE '^Types:.*deb-src' "$f" && grep -qE '^Suites:.*bookworm' "$f"; }; then
      has_deb_src=1
    fi
  done
  if [ "$has_deb_src" = 0 ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >/etc/apt/sources.list.d/brisvane-deb-src.sources
    elif grep -qsE '^[[:space:]]*deb[[:space:]].*bookworm' /etc/apt/sources.list; then
      sed -nE 's/^[[:space:]]*deb([[:space:]].*bookworm.*)/deb-src\1/p' /etc/apt/sources.list \
        >/etc/apt/sources.list.d/brisvane-deb-src.list
    else
      printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
        'Suites: bookworm bookworm-updates' 'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' \
        'Types: deb-src' 'URIs: http://deb.debian.org/debian-security' \
        'Suites: bookworm-security' 'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
        >/etc/apt/sources.list.d/brisvane-deb-src.sources
    fi
  fi
  compgen -G '/var/lib/apt/lists/*_dists_bookworm_*source_Sources*' >/dev/null || refresh=1
fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ] || [ "$refresh" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
fi
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install -y --no-install-recommends "${missing[@]}"
  # The distribution starts these services on install; the tests run their own instances.
  for svc in apache2 nginx; do
    if command -v systemctl >/dev/null && systemctl is-active --quiet "$svc" 2>/dev/null; then
      systemctl stop "$svc" || true
    fi
  done
fi
