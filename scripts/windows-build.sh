#!/usr/bin/env bash
# Builds Zarvel for 64-bit Windows on this Debian machine: installs the
# cross compilers and wine when missing, cross-builds the libraries Zarvel
# uses from Debian's own source packages into a cache outside the checkout,
# then configures and builds Zarvel into build-win/ (or $ZARVEL_WIN_BUILD).
#
#   bash scripts/windows-build.sh            dependencies (cached) + Zarvel
#   bash scripts/windows-build.sh --deps     only the dependencies
#   bash scripts/windows-build.sh --installer ... and then zarvel-setup-VERSION.exe,
#                                            tried under wine in a fresh prefix
#   bash scripts/windows-build.sh --test     ... and then its tests under wine,
#                                            the installer too
#   bash scripts/windows-build.sh --e2e      ... and then the jams across the systems:
#                                            the Linux clients through zarvel-server.exe,
#                                            zarvel-cli.exe and the desktop client with a
#                                            Linux one, under wine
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
  --installer) mode=installer ;;
  --test) mode=test ;;
  --e2e) mode=e2e ;;
  "") ;;
  *) echo "usage: $0 [--deps|--installer|--test|--e2e]" >&2; exit 2 ;;
esac

log() { echo "windows-build: $*"; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# --- what the machine needs -------------------------------------------------

install_missing() {
  local need=() p
  # jackd2 and the ALSA plugins: wine's sound device in the tests.
  for p in mingw-w64 wine64 wine dpkg-dev cmake ninja-build pkg-config jackd2 libasound2-plugins \
    qt6-base-dev-tools xvfb x11-utils nsis python3; do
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
  # Libraries found under another cache folder must be looked for afresh.
  if [ -f "$build/CMakeCache.txt" ] &&
    [ "$(grep -o 'deps-[0-9a-f]\{16\}' "$build/CMakeCache.txt" | sort -u)" != "$(basename "$prefix")" ]; then
    rm -f "$build/CMakeCache.txt"
  fi
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZARVEL_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEL_QT=ON -DZARVEL_BENCH=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
  log "Zarvel built in $((SECONDS - start)) s: $build"
}

# Each run gets a display and a wine prefix of its own, booted once before
# the tests, with one wine server kept up for the whole run: otherwise every
# test program pays for starting wine afresh.
source "$here/scripts/wine-session.sh"
start_wine() {
  local start=$SECONDS
  start_display
  start_prefix
  log "wine prefix ready in $((SECONDS - start)) s"
}

stop_wine() {
  stop_prefix
  stop_display
}

# The failed tests of the last run that printed nothing at all: programs
# that wine did not start (a test program prints its first line before any
# test runs). Every failed test must be one of them for a second run.
unstarted_only() {
  local logdir=$build/Testing/Temporary
  [ -s "$logdir/LastTestsFailed.log" ] || return 1
  awk -F: 'NR == FNR { failed[$2] = 1; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
    /^Output:$/ { getline; getline; if ((name in failed) && $0 == "<end of output>") silent[name] = 1 }
    END { for (n in failed) if (!(n in silent)) exit 1 }' "$logdir/LastTestsFailed.log" "$logdir/LastTest.log"
}

# There is no sound card under wine: wine's ALSA driver plays into an ALSA
# default PCM, set up here in a HOME of its own, that keeps what was played
# in played.wav (a file plugin, as a tee) and plays it on to a JACK server
# with the dummy driver, which gives the real-time pace; capture reads
# capture.raw (stereo float at 48000 Hz, which the suites write). The
# suites find the folder in ZARVEL_WINE_AUDIO_DIR.
start_wine_audio() {
  audio=$(mktemp -d "${TMPDIR:-/tmp}/zarvel-wine-audio.XXXXXX")
  mkdir -p "$audio/home"
  : >"$audio/capture.raw"
  cat >"$audio/home/.asoundrc" <<EOF
pcm.!default {
  type asym
  playback.pcm "plug:zarvel_played"
  capture.pcm "plug:zarvel_fed"
}
pcm.zarvel_played {
  type file
  slave.pcm "zarvel_jack"
  file "$audio/played.wav"
  format "wav"
}
pcm.zarvel_fed {
  type file
  slave.pcm "zarvel_jack"
  file "/dev/null"
  infile "$audio/capture.raw"
  format "raw"
}
pcm.zarvel_jack {
  type jack
  playback_ports { 0 system:playback_1 1 system:playback_2 }
  capture_ports { 0 system:capture_1 1 system:capture_2 }
}
EOF
  export JACK_DEFAULT_SERVER=zarvel-wine-audio-$$ JACK_NO_AUDIO_RESERVATION=1
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$audio/jackd.log" 2>&1 &
  jackd_pid=$!
  if ! jack_wait -w -t 10 >/dev/null 2>&1; then
    cat "$audio/jackd.log" >&2
    return 1
  fi
  wine_home=$audio/home
  export ZARVEL_WINE_AUDIO_DIR=$audio
}

stop_wine_audio() {
  kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null || true
  rm -rf "$audio"
}

# The failed tests of the last run were all cases on wine's sound device,
# which a busy machine can starve (wine's device start hung inside winmm's
# first waveInOpen once, its capture ran dry once), or cases that ran out of
# their time (two suites that take seconds alone hung once each when many
# shared the prefix): a fault of ours fails the second run too.
retry_worthy_only() {
  local logdir=$build/Testing/Temporary num name device
  [ -s "$logdir/LastTestsFailed.log" ] || return 1
  device=$(ctest --test-dir "$build" -N -L wineaudio)
  while IFS=: read -r num name; do
    grep -qF " $name" <<<"$device" && continue
    grep -qE "Test +#$num: .*\*\*\*Timeout" "$build/ctest.out" && continue
    return 1
  done <"$logdir/LastTestsFailed.log"
}

test_zarvel() {
  local start=$SECONDS rc=0 extra=()
  start_wine
  start_wine_audio
  read -ra extra <<<"${ZARVEL_WIN_CTEST_ARGS:-}"
  HOME=$wine_home ctest --test-dir "$build" -j "$jobs" --output-on-failure "${extra[@]}" 2>&1 | tee "$build/ctest.out" ||
    rc=${PIPESTATUS[0]}
  # Listing a program's cases starts it under wine too; a program that wine
  # did not start there stops CTest before any test runs. The lists already
  # made are kept, so a second run starts only the rest.
  if [ $rc -ne 0 ] && grep -q "Error running test executable" "$build/ctest.out"; then
    log "wine did not start a test program to list its cases; once more:"
    rc=0
    HOME=$wine_home ctest --test-dir "$build" -j "$jobs" --output-on-failure "${extra[@]}" 2>&1 |
      tee "$build/ctest.out" || rc=${PIPESTATUS[0]}
  fi
  if [ $rc -ne 0 ] && unstarted_only; then
    log "wine did not start the programs of $(cut -d: -f2 "$build/Testing/Temporary/LastTestsFailed.log" | paste -sd' '); once more:"
    rc=0
    HOME=$wine_home ctest --test-dir "$build" --rerun-failed --output-on-failure || rc=$?
  elif [ $rc -ne 0 ] && retry_worthy_only; then
    log "on wine's sound device or out of time: $(cut -d: -f2 "$build/Testing/Temporary/LastTestsFailed.log" | paste -sd' '); once more:"
    rc=0
    HOME=$wine_home ctest --test-dir "$build" --rerun-failed --output-on-failure || rc=$?
  fi
  stop_wine_audio
  stop_wine
  log "tests under wine took $((SECONDS - start)) s"
  return $rc
}

# The installer, built and then tried as a user would under wine
# (scripts/windows-installer-test.sh).
installer_zarvel() {
  local start=$SECONDS rc=0
  cmake --build "$build" -j "$jobs" --target installer
  local setup
  setup=$(ls "$build"/zarvel-setup-*.exe)
  log "installer $(basename "$setup"): $(stat -c %s "$setup") bytes"
  bash "$here/scripts/windows-installer-test.sh" "$build" || rc=$?
  log "installer built and tried in $((SECONDS - start)) s"
  return $rc
}

# The jams across the two systems, tones measured in what each side
# recorded: the Linux build's jams (two zarvel-cli, one on a JACK device in
# the device cases) with zarvel-server.exe under wine as their server; and
# zarvel-cli.exe under wine against a Linux zarvel-cli, through the Linux
# zarvel-server, with a tone of its own and on wine's sound device; and the
# desktop client driven by a scripted user on wine's sound device, heard and
# hearing, chatting, its mixer pictured. The Linux build is made when missing. What each side heard is printed; the
# whole log when a jam failed.
e2e_zarvel() {
  local start=$SECONDS rc=0 linux=${ZARVEL_LINUX_BUILD:-$here/build} wine log
  bash "$here/scripts/setup.sh"
  cmake -S "$here" -B "$linux" -G Ninja >/dev/null
  local built=$SECONDS
  cmake --build "$linux" -j "$jobs" --target zarvel-cli zarvel-server test_e2e test_export_jam test_e2e_replay
  log "the Linux programs and jams built in $((SECONDS - built)) s"
  start_wine
  start_wine_audio
  wine=$(command -v wine)
  log=$build/e2e-jams.log
  log "the Linux clients through zarvel-server.exe"
  HOME=$wine_home ZARVEL_TEST_SERVER="$wine $build/server/zarvel-server.exe" \
    ctest --test-dir "$linux/tests/e2e" -R '^(Jam|Modes/DeviceJam|ExportJam|GuidReplay)\.' -V >"$log" 2>&1 || rc=$?
  log "zarvel-cli.exe and the desktop client with a Linux zarvel-cli through the Linux zarvel-server, also on wine's sound device"
  # The desktop client with its scripted user sits beside zarvel.exe; only
  # Qt's test library comes from the dependencies' folder.
  local qt_bin="Z:${prefix//\//\\}\\bin"
  HOME=$wine_home ZARVEL_TEST_CLI="$wine $build/tools/zarvel-cli.exe" \
    ZARVEL_TEST_DESKTOP="$(command -v env) WINEPATH=$qt_bin $wine $build/guiclient/desktop-user.exe" \
    ctest --test-dir "$linux/tests/e2e" -R '^(Jam\.EveryoneHears|Modes/WineDeviceJam\.|Modes/WineDesktopJam\.)' -V >>"$log" 2>&1 || rc=$?
  stop_wine_audio
  stop_wine
  grep -E '^[0-9]+: [a-z]+: |Test +#[0-9]+: ' "$log" | sed 's/^[0-9]*: /    /'
  [ $rc -eq 0 ] || cat "$log"
  log "jams across the two systems took $((SECONDS - start)) s"
  return $rc
}

install_missing
deps_start=$SECONDS
prefix=$(bash "$here/scripts/windows-deps.sh" | tail -n1)
log "dependencies ready in $((SECONDS - deps_start)) s: $prefix"
[ "$mode" = deps ] && exit 0
build_zarvel
case $mode in
  installer) installer_zarvel ;;
  test) test_zarvel && installer_zarvel ;;
  e2e) test_zarvel && installer_zarvel && e2e_zarvel ;;
esac
