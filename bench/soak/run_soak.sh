#!/usr/bin/env bash
# Soak: zarvel-server on loopback, two zarvel-cli (alice, bob) playing looped
# noise into each other for an hour, an administrator changing the tempo every
# five minutes. Then each client's recording is checked interval by interval
# (the other's part from the boundary, within one block), underruns counted,
# and CPU and resident memory of the first and last ten minutes compared.
#   usage: bench/soak/run_soak.sh [SECONDS] [EVERY] [BPM...]
#   environment: BUILD (build folder, default build), WORK (keeps the files there)
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_=${1:-3600}; EVERY=${2:-300}; shift $(( $# > 2 ? 2 : $# ))
TEMPOS=("$@"); [ ${#TEMPOS[@]} -gt 0 ] || TEMPOS=(100 140 90 120 110 130)
BUILD=${BUILD:-build}; BLOCK=256; BPI=8
keep=${WORK:+1}
work=${WORK:-$(mktemp -d)}
mkdir -p "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

# Noise, not tones: each interval's first frames then match the mix at exactly
# one offset. Different lengths keep the two parts unlike each other.
sox -n -r 48000 -c 1 -b 16 "$work/alice.wav" synth 7.3 whitenoise vol 0.3
sox -n -r 48000 -c 1 -b 16 "$work/bob.wav" synth 5.9 whitenoise vol 0.3
printf 'soak\n' > "$work/password"
"$BUILD/server/zarvel-server" --hash-user boss --admin < "$work/password" > "$work/users"
"$BUILD/server/zarvel-server" --bind 127.0.0.1 --port 0 --bpm 120 --bpi $BPI --users "$work/users" \
  2> "$work/server.log" &
server=$!; pids+=($server)
for _ in $(seq 50); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.log")

start_client() {  # name
  mkdir -p "$work/$1"
  ZARVEL_DEBUG=1 ZARVEL_DEBUG_LEVEL=1 "$BUILD/tools/zarvel-cli" --server "127.0.0.1:$port" --anonymous "$1" \
    --channel "$work/$1.wav" --record "$work/$1" --write-wav --write-log --seconds "$SECONDS_" \
    --boundary-log "$work/$1/boundaries.txt" > "$work/$1.log" 2>&1 &
}
start_client alice; alice=$!; pids+=($alice)
for _ in $(seq 100); do grep -q "BPM" "$work/alice.log" && break; sleep 0.1; done
sleep 2  # half an interval: two clocks started together race each other's boundary
start_client bob; bob=$!; pids+=($bob)
"$BUILD/bench/soak/zarvel-soak-admin" "$port" boss "$work/password" "$EVERY" "$SECONDS_" "${TEMPOS[@]}" \
  > "$work/admin.log" 2>&1 &
pids+=($!)

# CPU ticks and resident kB of each process every 10 s.
tck=$(getconf CLK_TCK)
t0=$(date +%s)
while kill -0 $alice 2>/dev/null || kill -0 $bob 2>/dev/null; do
  t=$(( $(date +%s) - t0 ))
  for p in alice:$alice bob:$bob server:$server; do
    pid=${p#*:}
    [ -r /proc/$pid/stat ] || continue
    ticks=$(awk '{print $14 + $15}' /proc/$pid/stat)
    rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
    echo "$t ${p%%:*} $ticks $rss" >> "$work/stats.txt"
  done
  sleep 10
done
wait $alice || echo "alice ended with $?"
wait $bob || echo "bob ended with $?"

status=0
session() { ls -d "$work/$1"/*/ | head -1; }
for pair in alice:bob bob:alice; do
  me=${pair%%:*}; other=${pair#*:}
  echo "== $me hearing $other"
  "$BUILD/bench/soak/zarvel-soak-check" "$(session "$me")" "$work/$me/boundaries.txt" $BLOCK "$(session "$other")" \
    "$work/$me.log" || status=1
done
echo "tempo changes: $(grep -c 'bpm' "$work/admin.log" || true)"
# First and last ten minutes (a third of a shorter run each).
window=$(( SECONDS_ / 3 < 600 ? SECONDS_ / 3 : 600 ))
for name in alice bob server; do
  awk -v n=$name -v w=$window -v end="$SECONDS_" -v tck="$tck" '
    $2 == n { if ($1 <= w) { if (fa == "") { fa = $1; ta = $3 } la = $1; tb = $3; ra += $4; na++ }
              if ($1 >= end - w) { if (fz == "") { fz = $1; tz = $3 } lz = $1; ty = $3; rz += $4; nz++ } }
    END {
      if (na < 2 || nz < 2) { print n ": too few samples"; exit 1 }
      ca = (tb - ta) / tck / (la - fa) * 100; cz = (ty - tz) / tck / (lz - fz) * 100
      ma = ra / na; mz = rz / nz
      flat = (ca == 0 ? cz == 0 : (cz - ca) / ca <= 0.05 && (ca - cz) / ca <= 0.05) && (mz - ma) / ma <= 0.05 && (ma - mz) / ma <= 0.05
      printf "%s: CPU %.2f%% -> %.2f%%, resident %.0f kB -> %.0f kB %s\n", n, ca, cz, ma, mz, flat ? "(flat)" : "(NOT within 5%)"
      exit flat ? 0 : 1
    }' "$work/stats.txt" || status=1
done
[ -z "$keep" ] || echo "files kept in $work"
exit $status
