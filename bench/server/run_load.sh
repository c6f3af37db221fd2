#!/usr/bin/env bash
# Load run: a zarvel-server on loopback pinned to one core, and zarvel-loadgen
# on the other cores in several processes with N clients, each uploading a
# pre-encoded 128 kbps Ogg Vorbis stream (made with sox + oggenc) every
# interval and checking every byte it is relayed against what was sent.
#
#   usage: bench/server/run_load.sh [CLIENTS] [SECONDS] [BPM] [BPI]
#   LISTEN=K       each client listens to the K clients after it in a ring
#                  (default: to everyone else)
#   PROCESSES=P    generator processes (default: one per 100 clients, at least 4)
#   SERVER_CPU=C   the server's core (default: the last one); the generator
#                  runs on every other core
#
# What the load means. Everyone listening to everyone makes N x (N - 1)
# relayed streams: at 128 kbps (16 kB/s) that is 2.5 GB/s out of the server at
# 400 clients and 16 GB/s at 1000, more than one core (or one loopback) moves,
# and no jam sounds like that: nobody hears a thousand musicians at once. A
# thousand on one server is a thousand musicians each uploading 128 kbps and
# each listening to a band's worth of the others (LISTEN=16: 1000 uploads,
# 16,000 relayed streams, 256 MB/s out), or a few players heard by a crowd,
# which relays as much from fewer uploads. Everyone-to-everyone runs (200 and
# 400 clients) measure the relay's cost per byte; the ring measures what a
# thousand connections cost beside it.
#
# Reported: bytes delivered whole and in order against those expected, the
# server's CPU (steady state with every client uploading, and the whole run
# with the logins), ms of CPU per relayed MB, the generator's own CPU, and
# /proc/loadavg before and after (the machine may be busy with other work).
set -euo pipefail
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
fi
status=0
cd "$(dirname "$0")/../.."
CLIENTS=${1:-50}; SECONDS_=${2:-60}; BPM=${3:-120}; BPI=${4:-8}
BUILD=${BUILD:-build}
cores=$(nproc)
SERVER_CPU=${SERVER_CPU:-$((cores - 1))}
PROCESSES=${PROCESSES:-$(( (CLIENTS + 99) / 100 > 4 ? (CLIENTS + 99) / 100 : 4 ))}
generator_cpus=$(seq -s, 0 $((cores - 1)) | tr ',' '\n' | grep -vx "$SERVER_CPU" | paste -sd,)
listen_args=()
[ -n "${LISTEN:-}" ] && listen_args=(--listen "$LISTEN")
# A connection is a descriptor: the server and each generator process hold
# hundreds, past the usual soft limit of 1024.
ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill $server 2>/dev/null; rm -rf "$work"' EXIT
sox -n -r 48000 -c 1 -b 16 -e signed-integer "$work/tone.wav" synth 30 sine 440 2>/dev/null
oggenc -Q -b 128 -o "$work/tone.ogg" "$work/tone.wav"
taskset -c "$SERVER_CPU" "$BUILD/server/zarvel-server" --bind 127.0.0.1 --port 0 --bpm "$BPM" --bpi "$BPI" \
  --max-users "$CLIENTS" 2> "$work/server.log" &
server=$!
for _ in $(seq 50); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.log")
echo "server on core $SERVER_CPU, generator on cores $generator_cpus; open-file limit $(ulimit -n)"
sed -n 's/.*\(at most [0-9]* users.*\)/server: \1/p' "$work/server.log"
echo "load average before: $(cat /proc/loadavg)"
taskset -c "$generator_cpus" "$BUILD/bench/server/zarvel-loadgen" --port "$port" --clients "$CLIENTS" \
  --seconds "$SECONDS_" --processes "$PROCESSES" "${listen_args[@]}" --stream "$work/tone.ogg" \
  --server-pid "$server" || status=$?
echo "load average after: $(cat /proc/loadavg)"
echo "clients the server dropped before the generator left: $(grep -c 'dropped: \(timed out\|not reading\|flooding\|invalid\|malformed\)' "$work/server.log" || true)"
kill -TERM "$server"; wait "$server" 2>/dev/null || true; server=""
sed -n 's/.*\(stopping: .*\)/server \1/p; s/.*\(socket calls: .*\)/server \1/p' "$work/server.log"
calls=$(sed -n 's/.*socket calls: \([0-9]*\) recv (\([0-9]*\) found nothing), \([0-9]*\) send.*/\1 \2 \3/p' "$work/server.log")
relayed=$(sed -n 's/.*streams relayed (\([0-9]*\) bytes).*/\1/p' "$work/server.log")
if [ -n "$calls" ]; then
  awk -v c="$calls" -v r="${relayed:-0}" 'BEGIN { split(c, a, " ");
    if (a[1] > 0) printf "server empty recv calls: %.2f %% of all\n", 100 * a[2] / a[1];
    if (a[3] > 0) printf "server bytes relayed per send call: %.0f\n", r / a[3] }'
fi
exit "$status"
