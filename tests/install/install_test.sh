#!/usr/bin/env bash
# install_test.sh installed BUILD_DIR SOURCE_DIR CHECK_RUNPATH FXDRIVER
#   `cmake --install` of the build into a fresh prefix: the programs and both
#   modules are there, no installed file names the build or the source
#   folder, no run path is read against the current folder, and the
#   installed desktop client opens the effects editor of a local channel
#   with its installed module.
# install_test.sh buildtree CLIENT FXDRIVER
#   The build tree's desktop client does the same with the build's module.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The client with a settings folder of its own (a first start), in an empty
# current folder, offscreen, driven by FXDRIVER. Prints what the driver saw.
open_effects_editor() {  # client, driver
  mkdir -p "$work/run" "$work/config"
  (cd "$work/run" && env XDG_CONFIG_HOME="$work/config" HOME="$work" QT_QPA_PLATFORM=offscreen \
     LD_PRELOAD="$2" timeout 60 "$1" 2> "$work/client.err")
  local code=$?
  if [ $code -ne 0 ]; then
    echo "client ended with $code; its standard error:" >&2
    cat "$work/client.err" >&2
  fi
  return $code
}

case $1 in
installed)
  build=$(realpath "$2") source=$(realpath "$3") check=$4 driver=$5
  prefix=$work/prefix
  if ! cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install failed"
    exit 1
  fi
  for file in bin/zarvel bin/zarvel-cli bin/zarvel-server; do
    [ -x "$prefix/$file" ] || fail "not installed: $file"
  done
  for module in plimb.so zvasiodrv.so; do
    [ -n "$(find "$prefix" -name "$module" -path '*/zarvel/*')" ] || fail "not installed: $module"
  done
  for folder in "$build" "$source"; do
    named=$(grep -rlF -- "$folder" "$prefix")
    [ -z "$named" ] || fail "these installed files name $folder:" $named
  done
  bash "$check" "$prefix" || fail "a run path of the installed tree is read against the current folder"
  if seen=$(open_effects_editor "$prefix/bin/zarvel" "$driver"); then
    echo "$seen"
    module=$(printf '%s\n' "$seen" | sed -n 's/^module: //p')
    case $module in
      "$prefix"/*) ;;
      *) fail "the editor's module is not the installed one: '$module'" ;;
    esac
  else
    echo "$seen"
    fail "the installed client did not open the effects editor"
  fi
  echo "installed $(find "$prefix" -type f | wc -l) files"
  ;;
buildtree)
  client=$2 driver=$3
  if seen=$(open_effects_editor "$client" "$driver"); then
    echo "$seen"
  else
    echo "$seen"
    fail "the build tree's client did not open the effects editor"
  fi
  ;;
*)
  echo "usage: install_test.sh installed BUILD SOURCE CHECK DRIVER | buildtree CLIENT DRIVER" >&2
  exit 2
  ;;
esac
exit $failed
