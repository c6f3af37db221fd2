#!/usr/bin/env bash
# check-runpath.sh DIR...: every ELF program and shared object under the
# folders searches for libraries only in absolute folders or folders named
# from its own ($ORIGIN). The dynamic loader reads an empty entry, and any
# other relative one, against the current folder: a library planted in
# whatever folder the program is started from would run inside it.
# Prints each offending file and entry; exits 1 when there is one, 2 when a
# folder is missing or nothing in it was an ELF file (a check of nothing).
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: check-runpath.sh DIR..." >&2
  exit 2
fi

bad=0
checked=0
for dir in "$@"; do
  if [ ! -d "$dir" ]; then
    echo "check-runpath: no folder $dir" >&2
    exit 2
  fi
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    checked=$((checked + 1))
    # Lines such as: 0x...1d (RUNPATH)  Library runpath: [a:b]
    while IFS= read -r line; do
      kind=${line#*(}; kind=${kind%%)*}
      list=${line#*[}; list=${list%]*}
      # Split on every colon, keeping empty pieces (also a trailing one).
      rest=$list:
      offending=()
      while [ -n "$rest" ]; do
        entry=${rest%%:*}
        rest=${rest#*:}
        case $entry in
          /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
          *) offending+=("'$entry'") ;;
        esac
      done
      if [ ${#offending[@]} -gt 0 ]; then
        echo "$file: $kind [$list] has ${#offending[@]} entries read against the current folder: ${offending[*]}"
        bad=1
      fi
    done < <(LC_ALL=C readelf -d "$file" 2>/dev/null | grep -E '\((RPATH|RUNPATH)\)' || true)
  done < <(find "$dir" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
done

if [ "$checked" -eq 0 ]; then
  echo "check-runpath: no ELF file under $*" >&2
  exit 2
fi
if [ "$bad" -ne 0 ]; then
  exit 1
fi
echo "check-runpath: $checked ELF files, no run path relative to the current folder"
