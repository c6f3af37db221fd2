#!/usr/bin/env bash
# Fails when a folder of the program includes a header from, or links a
# library of, a folder that is not below it. The layers, each allowed to use
# only what is listed for it (a folder may always use itself):
#   tools (the headless client) and guiclient above toolkit, audio (with ks,
#   its kernel-streaming half), engine and the loadable modules they ship;
#   engine above codec and net; modules above audio; server above net;
#   everything above platform.
# tests/, bench/ and fuzz/ may use any layer.
#
# The audio thread's code lives in engine/audiopath/ and is reached only
# through IntervalClient::ProcessAudioBlock: no program folder but engine/
# includes that folder, and its files include only the engine's own records and
# hand-overs and the headers of plain computation, nothing that reads a file,
# a socket or a clock, formats text or waits for anything but the engine's
# locks (docs/threads.md).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A may_use=(
  [platform]=""
  [net]="platform"
  [codec]="platform"
  [engine]="codec net platform"
  [audio]="ks platform"
  [ks]="audio platform"
  [toolkit]="platform"
  [guiclient]="toolkit audio ks engine codec net platform modules"
  [tools]="guiclient toolkit audio ks engine codec net platform modules"
  [server]="net platform"
  [modules]="audio ks platform"
)

# Every library or module target and the folder that defines it.
declare -A owner=()
for dir in "${!may_use[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r name; do
    owner[$name]=$dir
  done < <(find "$dir" -name CMakeLists.txt -exec sed -nE \
             -e 's/.*zarvel_library\(([A-Za-z0-9_]+).*/zarvel_\1/p' \
             -e 's/.*add_library\(([A-Za-z0-9_.-]+).*/\1/p' {} +)
done

status=0
complain() {  # where, what
  echo "layering: $1: $2" >&2
  status=1
}

for dir in "${!may_use[@]}"; do
  [ -d "$dir" ] || continue
  allowed=" $dir ${may_use[$dir]} "

  # #include "folder/..." of a folder that is neither this one nor below it.
  while IFS=: read -r file line used; do
    [ -n "${may_use[$used]+known}" ] || continue
    [[ $allowed == *" $used "* ]] || complain "$file:$line" "$dir includes from $used/"
  done < <(find "$dir" \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -exec \
             grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' {} + |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*"([A-Za-z0-9_]+)\/$/:\1/')

  # A target of another folder named in this folder's CMake files.
  while IFS=: read -r file line name; do
    used=${owner[$name]:-}
    [ -n "$used" ] || continue
    [[ $allowed == *" $used "* ]] || complain "$file:$line" "$dir links $name from $used/"
  done < <(find "$dir" -name CMakeLists.txt -exec grep -HnoE '[A-Za-z0-9_.-]+' {} +)
done

audio_path=engine/audiopath
audio_path_may_include=" engine/audiopath/audiopath.h engine/audiopath/mixmath.h engine/intervalclient.h
  engine/intervallength.h engine/intervalplayback.h engine/localchannel.h engine/remoteuser.h
  engine/underrunnotes.h platform/thread.h
  algorithm atomic climits cmath cstddef cstdint cstring memory vector "
if [ -d "$audio_path" ]; then
  while IFS=: read -r file line header; do
    [[ $audio_path_may_include == *[[:space:]]"$header"[[:space:]]* ]] ||
      complain "$file:$line" "the audio path includes $header"
  done < <(find "$audio_path" \( -name '*.h' -o -name '*.cpp' \) -exec \
             grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' {} + |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]$/:\1/')
  while IFS=: read -r file line _; do
    complain "$file:$line" "only the engine reaches the audio path (through ProcessAudioBlock)"
  done < <(for dir in "${!may_use[@]}"; do
             [ "$dir" != engine ] && [ -d "$dir" ] && find "$dir" \( -name '*.h' -o -name '*.cpp' \) -print0
           done | xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"engine/audiopath/' || true)
fi

[ $status -eq 0 ] && echo "layering: every include and link points downward"
exit $status
