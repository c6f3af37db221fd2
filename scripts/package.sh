#!/usr/bin/env bash
# Builds the Debian packages zarvel_VERSION_ARCH.deb (desktop client,
# zarvel-cli, modules) and zarvel-server_VERSION_ARCH.deb (the jam server and
# its systemd unit) in build-deb/packages/, then checks them: lintian finds
# no error nor warning, systemd-analyze accepts the unit, no program or module looks for
# libraries in the current folder, and no packaged file names the build or
# the source folder. Prints the package files last.
#   bash scripts/package.sh [BUILD_DIR]      (build-deb by default)
# The build folder is configured for /usr, without tests or benchmarks;
# CMAKE_<LANG>_COMPILER_LAUNCHER in the environment (ccache) is honoured.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build-deb}
JOBS=${JOBS:-$(nproc)}
for tool in cpack dpkg-shlibdeps help2man lintian systemd-analyze; do
  command -v "$tool" > /dev/null || { echo "package.sh: needs $tool (bash scripts/setup.sh)" >&2; exit 2; }
done

# With the hardening Debian builds its own packages with: stack protector,
# checked buffer functions, relocations read-only and bound at start.
cflags="-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
ldflags="-Wl,-z,relro -Wl,-z,now"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DZARVEL_TESTS=OFF -DZARVEL_BENCH=OFF -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  > /dev/null
cmake --build "$BUILD" -j "$JOBS"
BUILD=$(realpath "$BUILD")
rm -rf "$BUILD/packages"
(cd "$BUILD" && cpack -G DEB > cpack.log) || { cat "$BUILD/cpack.log"; exit 1; }

debs=("$BUILD"/packages/*.deb)
echo "== lintian"
# An error or a warning fails the packages (a program without its manual
# page is a warning); notes are shown.
lintian --fail-on error,warning --display-level ">=info" --tag-display-limit 0 "${debs[@]}"
echo "lintian: no error, no warning"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$work/root"
done

echo "== systemd-analyze verify"
# Against the packages' own tree: ExecStart must name a program the package
# ships. The units the service manager itself brings are not there, so their
# absence is no error, and the manual page is not looked up on this machine.
unit=$(cd "$work/root" && find . -path '*/systemd/system/*.service' | head -n 1)
[ -n "$unit" ] || { echo "package.sh: no systemd unit packaged" >&2; exit 1; }
instance=$(basename "$unit" | sed 's/@\.service$/@example.service/')
systemd-analyze verify --man=no --recursive-errors=no --root="$work/root" "$instance"
echo "$unit: accepted (as $instance)"

echo "== run paths and build folders"
bash scripts/check-runpath.sh "$work/root"
for folder in "$BUILD" "$ROOT"; do
  if named=$(grep -rlF -- "$folder" "$work/root"); then
    echo "package.sh: these packaged files name $folder:" $named >&2
    exit 1
  fi
done

echo "== packages"
for deb in "${debs[@]}"; do
  echo "$deb"
  dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^/  /'
done
