#!/usr/bin/env bash
# Cross-builds the libraries Zarvel uses on Windows from Debian's own source
# packages (apt-get source), statically (Qt as DLLs), into a cache folder outside the
# checkout: $ZARVEL_WIN_CACHE, by default ~/.cache/zarvel-win. The folder is
# named by the source versions, the cross compiler's version and this
# script's own hash, so a machine that built them once builds nothing again
# and a changed recipe never mixes with an old result. Prints the folder on
# its last line. Needs the cross compilers and deb-src entries (see
# windows-build.sh, which calls this).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${ZARVEL_WIN_CACHE:-${HOME:-/root}/.cache/zarvel-win}
jobs=${ZARVEL_WIN_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
triplet=x86_64-w64-mingw32
toolchain=$here/cmake/mingw-w64-x86_64.cmake
# Qt builds longest and is never shared by the machine's other builds, so it
# has a job count of its own.
qt_jobs=${ZARVEL_WIN_QT_JOBS:-$(( jobs < 4 ? jobs : 4 ))}
sources=(libogg libvorbis expat googletest benchmark openssl qt6-base)

log() { echo "windows-deps: $*" >&2; }

# The .dsc apt-get would fetch for a source package, e.g. libogg_1.3.5-3.dsc.
source_dsc() {
  apt-get source --print-uris -qq "$1" 2>/dev/null | awk '{print $2}' | grep '\.dsc$' | head -n1
}

# --- the dependencies -------------------------------------------------------

cmake_dep() {
  local src=$1; shift
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZARVEL_WIN_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POLICY_DEFAULT_CMP0077=NEW "$@" >"$src/_configure.log" 2>&1 ||
    { tail -n 30 "$src/_configure.log" >&2; return 1; }
  cmake --build "$src/_build" -j "$jobs" >"$src/_build.log" 2>&1 || { tail -n 30 "$src/_build.log" >&2; return 1; }
  cmake --install "$src/_build" >/dev/null
}

# Qt as DLLs (the desktop client, its modules and the tests share one copy)
# with only the modules Zarvel uses: Core, Gui, Widgets and Test. Its code
# generators (moc, rcc, uic) are the Linux machine's own of the same version.
# The source package leaves out the tablet header, hence no tablet events;
# the bundled libraries are taken so nothing of the cross sysroot leaks in.
# (OpenGL stays: the windows platform plugin of this version needs it to build.)
build_qt() {
  local src=$1 start=$SECONDS
  local host_version
  host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null | sed 's/+.*//')
  if [ "$host_version" != "$(basename "$src" | sed 's/^qt6-base-//; s/+.*//')" ]; then
    echo "windows-deps: Qt's host tools (qt6-base-dev-tools $host_version) differ from $(basename "$src")" >&2
    return 1
  fi
  local saved=$jobs
  jobs=$qt_jobs
  cmake_dep "$src" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF
  jobs=$saved
  log "Qt built in $((SECONDS - start)) s at -j$qt_jobs"
}

build_one() {
  local name=$1 src
  src=$(find "$work/$name" -mindepth 1 -maxdepth 1 -type d | head -n1)
  log "building $name ($(basename "$src"))"
  case $name in
    libogg) cmake_dep "$src" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF ;;
    libvorbis) cmake_dep "$src" -DBUILD_TESTING=OFF -DCMAKE_PREFIX_PATH="$prefix" ;;
    expat)
      # The parser tests "XML_DTD == 1", but the CMake template defines the
      # name without a value, which only the autotools build gets right.
      local cfg=$src/expat_config.h.cmake
      [ -f "$cfg" ] || cfg=$src/expat/expat_config.h.cmake
      sed -i 's/^#cmakedefine XML_DTD *$/#cmakedefine XML_DTD 1/' "$cfg"
      local dir
      dir=$(dirname "$cfg")
      cmake_dep "$dir" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_FUZZERS=OFF ;;
    googletest) cmake_dep "$src" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=OFF ;;
    benchmark)
      # No git history in a source package, so the version is given.
      local version
      version=$(basename "$src" | sed 's/^benchmark-//')
      cmake_dep "$src" -DGIT_VERSION="v$version" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF ;;
    openssl)
      (
        cd "$src"
        ./Configure mingw64 --cross-compile-prefix=$triplet- --prefix="$prefix" --libdir=lib \
          no-shared no-tests no-module no-dso >"$src/_configure.log" 2>&1 || { tail -n 30 _configure.log >&2; exit 1; }
        make -j "$jobs" build_libs >"$src/_build.log" 2>&1 || { tail -n 30 _build.log >&2; exit 1; }
        make install_dev >/dev/null 2>&1
      ) ;;
    qt6-base) build_qt "$src" ;;
  esac
}

build_dependencies() {
  local key_text="" name dsc
  for name in "${sources[@]}"; do
    dsc=$(source_dsc "$name")
    if [ -z "$dsc" ]; then
      echo "windows-deps: apt-get knows no source package $name" >&2
      exit 1
    fi
    key_text+="$dsc"$'\n'
  done
  key_text+=$(sha256sum "$0" "$toolchain" | awk '{print $1}')
  key_text+=$'\n'$($triplet-gcc-posix -dumpfullversion)
  local key
  key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
  prefix=$cache/deps-$key
  if [ -f "$prefix/.complete" ]; then
    log "dependencies from the cache: $prefix"
    return
  fi
  log "dependencies into $prefix"
  rm -rf "$prefix"
  work=$cache/work-$key
  rm -rf "$work"
  mkdir -p "$work" "$prefix"
  local start=$SECONDS
  for name in "${sources[@]}"; do
    mkdir -p "$work/$name"
    (cd "$work/$name" && apt-get source -qq "$name" >/dev/null 2>&1) ||
      { echo "windows-deps: apt-get source $name failed" >&2; exit 1; }
    find "$work/$name" -maxdepth 1 -type f -delete
  done
  for name in "${sources[@]}"; do
    build_one "$name"
  done
  printf '%s' "$key_text" >"$prefix/.complete"
  rm -rf "$work"
  log "dependencies built in $((SECONDS - start)) s"
}

build_dependencies
echo "$prefix"
