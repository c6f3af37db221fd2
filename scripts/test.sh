#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test once, each in the
# build that can check it best:
#   1. AddressSanitizer + UndefinedBehaviorSanitizer build, every test but the
#      plain-only ones below
#   2. ThreadSanitizer build of just the test programs labelled "tsan", and
#      those tests
#   3. the fuzz targets, a bounded number of runs each (when clang is present)
#   4. the Debian packages, built and checked (scripts/package.sh)
#   5. the plain build (benchmarks too); the packages installed, run and
#      removed in a fresh Debian root (scripts/check-package-install.sh,
#      which drives the client with a test driver of this build); the
#      plain-only tests (their CTest summary, then every skipped test with
#      the reason it gave, close the output)
# Stops at the first stage that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
FUZZ_RUNS=${FUZZ_RUNS:-20000}

# Only the plain build can check these: the allocation counter replaces
# malloc, which a sanitizer's runtime owns, and the real-time JACK tests
# (label "realtime", and the jams on a device) need the timing of code that
# is not instrumented; a jam under attack and a flood of interval names
# measure the server's memory, which a sanitizer's shadow would swell. The
# install tests preload a driver into the client, which a sanitizer's runtime
# refuses to follow. The screen reader's jam (label "atspi") drives the whole
# client on an X server of its own, once, as the program ships.
PLAIN_ONLY='^(AllocationTest|RealDevice|MidiOnJack|Modes/DevicePairOnAlsa|Modes/DeviceJam|KsOnAlsaHw|KsOnAlsaNull|KsOnJack|Install|Attacks/JamUnderAttack|IntervalNameFlood|ScreenReader)\.'

bash scripts/setup.sh

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# CTest names a skipped test but not why; the why is in the test's own output,
# which CTest keeps in its log of the last run.
list_skipped() {  # build dir
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; taking = 0; next }
    /: Skipped$/ { taking = 1; next }
    /^\[  SKIPPED \]/ { taking = 0; next }
    taking { reason = reason (reason == "" ? "" : " ") $0; next }
    /^Skip regular expression found/ {
      if (!shown++) print "Skipped, and why:"
      print "  " name ": " (reason == "" ? "(the test gave no reason)" : reason)
    }' "$log"
}

echo "== sanitizer build (address, undefined)"
configure build-asan -DZARVEL_SANITIZE=address -DZARVEL_BENCH=OFF
cmake --build build-asan -j "$JOBS"
bash scripts/check-runpath.sh build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" -E "$PLAIN_ONLY"
list_skipped build-asan

echo "== sanitizer build (thread)"
configure build-tsan -DZARVEL_SANITIZE=thread -DZARVEL_BENCH=OFF
cmake --build build-tsan -j "$JOBS" --target tsan_tests
bash scripts/check-runpath.sh build-tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L tsan --no-tests=error
list_skipped build-tsan

if command -v clang++ >/dev/null; then
  echo "== fuzz targets ($FUZZ_RUNS runs each)"
  CC=clang CXX=clang++ configure build-fuzz -DZARVEL_FUZZ=ON -DZARVEL_TESTS=OFF
  cmake --build build-fuzz -j "$JOBS"
  bash scripts/check-runpath.sh build-fuzz
  mkdir -p build-fuzz/artifacts
  for f in build-fuzz/fuzzers/fuzz_*; do
    name=$(basename "$f"); name=${name#fuzz_}
    work=$(mktemp -d)
    if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
    echo "-- $name"
    # A failing target shows its whole report; crash inputs go to build-fuzz/artifacts/.
    if ! "$f" -runs="$FUZZ_RUNS" -max_len=20000 -rss_limit_mb=2048 -timeout=25 \
         -artifact_prefix="$ROOT/build-fuzz/artifacts/$name-" "$work" > "$work.log" 2>&1; then
      cat "$work.log"
      exit 1
    fi
    tail -n 3 "$work.log"
    rm -rf "$work" "$work.log"
  done
fi

echo "== Debian packages"
bash scripts/package.sh build-deb

echo "== plain build"
configure build
cmake --build build -j "$JOBS"
bash scripts/check-runpath.sh build
echo "== the Debian packages in a fresh Debian 12 root"
bash scripts/check-package-install.sh build-deb/packages build/tests/install/fxdriver.so
# A real-time or screen reader test that the list above misses would run in
# no stage at all.
missed=$(ctest --test-dir build -N -L '^(realtime|atspi)$' -E "$PLAIN_ONLY" | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$missed" ]; then
  echo "test.sh: labelled realtime or atspi but not in PLAIN_ONLY: $missed" >&2
  exit 1
fi
ctest --test-dir build --output-on-failure -j "$JOBS" -R "$PLAIN_ONLY" --no-tests=error
list_skipped build
