#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent; run as root. Refreshes the package lists only when something is missing.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev git
  tcl8.6-dev tk8.6-dev libx11-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libexpat1-dev libsodium-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libmicrohttpd-dev
)
RUN_PKGS=(
  aria2 fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core xdg-utils
)
TEST_PKGS=(
  xvfb xauth x11-utils xdotool imagemagick trayer
  apache2 apache2-utils nginx-light libnginx-mod-http-dav-ext rclone
  procps psmisc curl
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 locales-all
)

case "${1:-all}" in
  build) PKGS=("${BUILD_PKGS[@]}") ;;
  run)   PKGS=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}") ;;
  *)     PKGS=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}" "${TEST_PKGS[@]}") ;;
esac

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
  # The distribution starts these services on install; the tests run their own instances.
  for svc in apache2 nginx; do
    if command -v systemctl >/dev/null && systemctl is-active --quiet "$svc" 2>/dev/null; then
      systemctl stop "$svc" || true
    fi
  done
fi
