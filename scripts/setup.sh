#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Zarvel need,
# but only when some are missing: a machine that has them all is left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates python3
  libgtest-dev libbenchmark-dev
  libssl-dev libvorbis-dev libogg-dev libexpat1-dev libsecret-1-dev
  dbus gnome-keyring
  libasound2-dev libasound2-plugins libjack-jackd2-dev jackd2
  ffmpeg vorbis-tools sox libxml2-utils vde2 iproute2
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  xvfb openbox x11-utils at-spi2-core dbus-bin dbus-daemon python3-pyatspi
  help2man lintian systemd debootstrap systemd-container
  nsis xvfb x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO=sudo; else
    echo "setup: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
fi
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
