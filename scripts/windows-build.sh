#!/usr/bin/env bash
# Builds Zarvel for 64-bit Windows on this Debian machine: installs the
# cross compilers and wine when missing, cross-builds the libraries Zarvel
# uses from Debian's own source packages into a cache outside the checkout,
# then configures and builds Zarvel into build-win/ (or $ZARVEL_WIN_BUILD).
#
#   bash scripts/windows-build.sh            dependencies (cached) + Zarvel
#   bash scripts/windows-build.sh --deps     only the dependencies
#   bash scripts/windows-build.sh --test     ... and then its tests under wine
#
# The dependencies are cached outside the checkout (scripts/windows-deps.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARVEL_WIN_BUILD:-$here/build-win}
jobs=${ZARVEL_WIN_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
triplet=x86_64-w64-mingw32
toolchain=$here/cmake/mingw-w64-x86_64.cmake

mode=all
case "${1:-}" in
  --deps) mode=deps ;;
  --test) mode=test ;;
  "") ;;
  *) echo "usage: $0 [--deps|--test]" >&2; exit 2 ;;
esac

log() { echo "windows-build: $*"; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# --- what the machine needs -------------------------------------------------

install_missing() {
  local need=() p
  for p in mingw-w64 wine64 wine dpkg-dev cmake ninja-build pkg-config; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
  done
  local updated=0
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The source packages come from the mirror the machine already uses.
    local mirror=/etc/apt/sources.list.d/debian.sources
    if [ ! -f "$mirror" ]; then
      echo "windows-build: no $mirror to take the source mirror from" >&2
      exit 1
    fi
    log "adding the source packages of $(grep -m1 '^URIs:' "$mirror" | cut -d' ' -f2)"
    sed 's/^Types: *deb$/Types: deb-src/' "$mirror" | as_root tee /etc/apt/sources.list.d/zarvel-deb-src.sources >/dev/null
    as_root apt-get update -q
    updated=1
  fi
  if [ ${#need[@]} -gt 0 ]; then
    log "installing ${need[*]}"
    [ $updated -eq 1 ] || as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
  fi
}

# --- Zarvel -----------------------------------------------------------------

build_zarvel() {
  local start=$SECONDS launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZARVEL_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEL_QT=OFF -DZARVEL_BENCH=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
  log "Zarvel built in $((SECONDS - start)) s: $build"
}

# Each run gets a wine prefix of its own, booted once before the tests, with
# one wine server kept up for the whole run: otherwise every test program
# pays for starting wine afresh.
test_zarvel() {
  local start=$SECONDS
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zarvel-wine.XXXXXX")
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 || true
  log "wine prefix ready in $((SECONDS - start)) s"
  local rc=0
  local extra=()
  read -ra extra <<<"${ZARVEL_WIN_CTEST_ARGS:-}"
  ctest --test-dir "$build" -j "$jobs" --output-on-failure "${extra[@]}" || rc=$?
  wineserver -k || true
  rm -rf "$WINEPREFIX"
  log "tests under wine took $((SECONDS - start)) s"
  return $rc
}

install_missing
prefix=$(bash "$here/scripts/windows-deps.sh" | tail -n1)
[ "$mode" = deps ] && exit 0
build_zarvel
[ "$mode" = test ] && test_zarvel
exit 0
