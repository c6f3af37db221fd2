#!/usr/bin/env bash
# Load run: a zarvel-server on loopback and zarvel-loadgen with N clients, each
# uploading a pre-encoded 128 kbps Ogg Vorbis stream (made with sox + oggenc)
# every interval.   usage: bench/server/run_load.sh [CLIENTS] [SECONDS] [BPM] [BPI]
set -euo pipefail
status=0
cd "$(dirname "$0")/../.."
CLIENTS=${1:-50}; SECONDS_=${2:-60}; BPM=${3:-120}; BPI=${4:-8}
BUILD=${BUILD:-build}
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill $server 2>/dev/null; rm -rf "$work"' EXIT
sox -n -r 48000 -c 1 -b 16 -e signed-integer "$work/tone.wav" synth 30 sine 440 2>/dev/null
oggenc -Q -b 128 -o "$work/tone.ogg" "$work/tone.wav"
"$BUILD/server/zarvel-server" --bind 127.0.0.1 --port 0 --bpm "$BPM" --bpi "$BPI" --max-users "$CLIENTS" \
  2> "$work/server.log" &
server=$!
for _ in $(seq 50); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.log")
# Other work on the machine shows in the figures: the load average beside them.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BUILD/bench/server/zarvel-loadgen" --port "$port" --clients "$CLIENTS" --seconds "$SECONDS_" \
  --stream "$work/tone.ogg" --server-pid "$server" || status=$?
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "clients the server dropped before the generator left: $(grep -c 'dropped: \(timed out\|not reading\|flooding\|invalid\|malformed\)' "$work/server.log" || true)"
kill -TERM "$server"; wait "$server" 2>/dev/null || true; server=""
sed -n 's/.*\(stopping: .*\)/server \1/p; s/.*\(socket calls: .*\)/server \1/p' "$work/server.log"
calls=$(sed -n 's/.*socket calls: \([0-9]*\) recv (\([0-9]*\) found nothing).*/\1 \2/p' "$work/server.log")
if [ -n "$calls" ]; then
  awk -v c="$calls" 'BEGIN { split(c, a, " "); if (a[1] > 0) printf "server empty recv calls: %.2f %% of all\n", 100 * a[2] / a[1] }'
fi
exit "$status"
