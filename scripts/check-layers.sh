#!/usr/bin/env bash
# Fails when a folder of the program includes a header from, or links a
# library of, a folder that is not below it. The layers, each allowed to use
# only what is listed for it (a folder may always use itself):
#   tools (the headless client) and guiclient (the desktop's windows) above
#   client (the logic both show), toolkit, audio, ks, engine and the loadable
#   modules they ship; client above engine and toolkit; audio above ks, and
#   both above streamer (the interface every streamer implements); engine
#   above codec and net; modules above audio; server above net; everything
#   above platform.
# tests/, bench/ and fuzz/ may use any layer; no layer may use them: the
# simulated devices and the other test-support code are for the suites only.
# The folders without windows may not use Qt either.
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
  [streamer]="platform"
  [audio]="ks streamer platform"
  [ks]="streamer platform"
  [toolkit]="platform"
  [client]="toolkit streamer engine codec net platform modules"
  [guiclient]="client toolkit audio ks streamer engine codec net platform modules"
  [tools]="client toolkit audio ks streamer engine codec net platform modules"
  [server]="net platform"
  [modules]="audio ks streamer platform"
)

# The library and module targets a folder's CMake files define.
targets_of() {
  find "$1" -name CMakeLists.txt -exec sed -nE \
    -e 's/.*zarvel_library\(([A-Za-z0-9_]+).*/zarvel_\1/p' \
    -e 's/.*add_library\(([A-Za-z0-9_.-]+).*/\1/p' {} +
}

# Every target and the folder that defines it; those of tests/ (the device
# simulators among them) are for the suites, and no program may link them.
declare -A owner=()
for dir in "${!may_use[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r name; do owner[$name]=$dir; done < <(targets_of "$dir")
done
while IFS= read -r name; do owner[$name]=tests; done < <(targets_of tests)

status=0
complain() {  # where, what
  echo "layering: $1: $2" >&2
  status=1
}

for dir in "${!may_use[@]}"; do
  [ -d "$dir" ] || continue
  allowed=" $dir ${may_use[$dir]} "

  # #include "folder/..." of a folder that is neither this one nor below it.
  # Test code is reached as "tests/..." from the top or "support/..." from
  # the suites' own include folder.
  while IFS=: read -r file line used; do
    if [ "$used" = tests ] || [ "$used" = support ]; then
      complain "$file:$line" "$dir includes test code ($used/)"
      continue
    fi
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

# What runs without windows stays free of Qt: the headless client and the
# server, and everything they are built from (client/ is the half of the
# client application that both clients share).
for dir in platform net codec engine streamer client tools server; do
  [ -d "$dir" ] || continue
  while IFS=: read -r file line _; do
    complain "$file:$line" "$dir includes a Qt header"
  done < <(find "$dir" \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -exec \
             grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' {} +)
  while IFS=: read -r file line _; do
    complain "$file:$line" "$dir links Qt"
  done < <(find "$dir" -name CMakeLists.txt -exec grep -HnE 'Qt6?::' {} +)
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
