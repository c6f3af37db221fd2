#!/usr/bin/env bash
# runpath_test.sh checker CHECK_SCRIPT CC
#   The run-path check refuses an empty or relative entry, in RUNPATH and in
#   RPATH, of a program and of a shared object, and lets $ORIGIN-based and
#   absolute ones pass.
# runpath_test.sh planted CC PLANTED_C PROGRAM...
#   Each program, started in a folder that holds a planted library under the
#   name of every library it needs, loads none of them. Each planted library
#   passes every symbol on to the real one (a filter), so that a program that
#   takes it runs on and the planted code's mark shows that it ran.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

case $1 in
checker)
  check=$2 cc=$3
  echo 'int main(void) { return 0; }' > "$work/main.c"
  # flags to the link | what the check must answer (0 passes, 1 refuses)
  cases=(
    "-Wl,-rpath,:                                |1"
    "-Wl,-rpath,/usr/lib:                        |1"
    "-Wl,-rpath,lib                              |1"
    "-Wl,-rpath,./lib                            |1"
    "-Wl,--disable-new-dtags,-rpath,:/usr/lib    |1"
    "-shared -Wl,-rpath,\$ORIGIN::               |1"
    "-Wl,-rpath,\$ORIGIN/../lib/zarvel           |0"
    "-Wl,-rpath,\${ORIGIN}:/usr/lib              |0"
    "-Wl,--disable-new-dtags,-rpath,\$ORIGIN     |0"
    "-shared -Wl,-rpath,/opt/x                   |0"
    "                                            |0"
  )
  n=0
  for c in "${cases[@]}"; do
    flags=${c%%|*} want=${c##*|}
    n=$((n + 1))
    mkdir "$work/$n"
    # shellcheck disable=SC2086
    if ! "$cc" $flags "$work/main.c" -o "$work/$n/elf" -fPIC; then
      fail "could not link with $flags"
      continue
    fi
    bash "$check" "$work/$n" > "$work/$n.out" 2>&1
    got=$?
    if [ "$got" != "$want" ]; then
      fail "link flags '$(echo $flags)': the check answered $got, wanted $want"
      cat "$work/$n.out"
    fi
  done
  # A folder without an ELF file is no pass.
  mkdir "$work/empty"
  bash "$check" "$work/empty" > /dev/null 2>&1
  [ $? = 2 ] || fail "a folder without ELF files passed"
  echo "$n link cases"
  ;;
planted)
  cc=$2 source=$3
  shift 3
  for program in "$@"; do
    dir=$work/$(basename "$program")
    mkdir "$dir" "$dir.clean"
    planted=""
    needed=$(LC_ALL=C readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    real=$(cd "$dir.clean" && LD_TRACE_LOADED_OBJECTS=1 "$program" 2>&1)
    for name in $needed; do
      # The planted library itself stands on the C library and the loader.
      case $name in libc.so.* | ld-linux*) continue ;; esac
      path=$(printf '%s\n' "$real" | sed -n "s|^[[:space:]]*$name => \(/[^ ]*\) .*|\1|p")
      if [ -z "$path" ]; then
        fail "$program: no library found for $name"
        continue
      fi
      "$cc" -shared -fPIC "$source" -o "$dir/$name" -DPLANTED_NAME="\"$name\"" -Wl,-soname,"$name" \
        -Wl,--filter="$path" || fail "could not make the planted $name"
      planted="$planted $name"
    done
    # What the loader resolves each needed name to, without running the program.
    # What the loader resolves each name to, without running the program: a
    # library taken from the current folder is listed without "=> /path".
    trace=$(cd "$dir" && LD_TRACE_LOADED_OBJECTS=1 "$program" 2>&1)
    for name in $planted; do
      line=$(printf '%s\n' "$trace" | awk -v name="$name" '$1 == name { print; exit }')
      case $line in
        *"=> /"*) ;;
        *) fail "$program takes $name from the current folder: '$line'" ;;
      esac
    done
    if [ "$(basename "$program")" != zarvel ]; then
      # The programs that only print their help, as a user would start them.
      (cd "$dir" && ZARVEL_PLANTED_MARK="$dir/mark" "$program" --help > /dev/null 2>&1)
      [ -e "$dir/mark" ] && fail "$program --help ran planted code:" $(cat "$dir/mark")
    fi
    echo "$program: planted$planted"
  done
  ;;
*)
  echo "usage: runpath_test.sh checker CHECK CC | planted CC PLANTED_C PROGRAM..." >&2
  exit 2
  ;;
esac
exit $failed
