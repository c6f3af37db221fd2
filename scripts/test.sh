#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test suite:
#   1. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests
#   2. ThreadSanitizer build, the tests labelled "tsan"
#   3. the fuzz targets, a bounded number of runs each (when clang is present)
#   4. the plain build, all tests (its CTest summary closes the output)
# Stops at the first stage that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
FUZZ_RUNS=${FUZZ_RUNS:-20000}

bash scripts/setup.sh

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== sanitizer build (address, undefined)"
configure_and_build build-asan -DZARVEL_SANITIZE=address -DZARVEL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS"

echo "== sanitizer build (thread)"
configure_and_build build-tsan -DZARVEL_SANITIZE=thread -DZARVEL_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L tsan --no-tests=error

if command -v clang++ >/dev/null; then
  echo "== fuzz targets ($FUZZ_RUNS runs each)"
  CC=clang CXX=clang++ configure_and_build build-fuzz -DZARVEL_FUZZ=ON -DZARVEL_TESTS=OFF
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

echo "== plain build"
configure_and_build build
ctest --test-dir build --output-on-failure -j "$JOBS"
