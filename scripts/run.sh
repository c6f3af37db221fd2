#!/usr/bin/env bash
# Sets up the machine, builds Zarvel and runs its main job: a local jam.
# With a display: the desktop client opens next to a zarvel-server on
# 127.0.0.1 with the login filled in (OK is all it needs), and a headless
# client plays a 440 Hz tone into the jam; closing the window ends it all.
# Without a display (or with ZARVEL_HEADLESS=1): a zarvel-server on 127.0.0.1
# and two headless clients (a 440 Hz and a 660 Hz tone) jam for a few
# intervals at 240 BPM / 4 BPI and record their sessions, each client's
# lines marked with its name; at the end it prints this run's recordings,
# how to listen to them and how to export their stems.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"

INTERVALS=${INTERVALS:-8}
OUT=${OUT:-$PWD/jam-recordings}
mkdir -p "$OUT"
log=$(mktemp)
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -f "$log" "${alice_log:-}" "${bob_log:-}"' EXIT

build/server/zarvel-server --bind 127.0.0.1 --port 0 --bpm 240 --bpi 4 --topic "local jam" 2> "$log" &
server_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$log" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$log")
echo "jam server on 127.0.0.1:$port"

if [ -z "${ZARVEL_HEADLESS:-}" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/guiclient/zarvel ]; then
  # The desktop client keeps this run's settings in a folder of its own, so
  # the musician's own settings are neither read nor changed.
  export XDG_CONFIG_HOME="$OUT/desktop-config"
  mkdir -p "$XDG_CONFIG_HOME/Zarvel" "$OUT/desktop"
  cat > "$XDG_CONFIG_HOME/Zarvel/brisol.xmlconfig" <<XML
<?xml version="1.0" encoding='UTF-8' standalone="yes"?>
<BrisolXML>
  <configuration>
    <section name="public data">
      <entry name="Last server" value="127.0.0.1:$port" />
      <entry name="Last username" value="me" />
      <entry name="Login anonymously" value="1" />
      <entry name="Previous servers" value="127.0.0.1:$port" />
      <entry name="Session dir" value="$OUT/desktop" />
    </section>
  </configuration>
</BrisolXML>
XML
  # WaveOut on ALSA's default device unless an earlier run chose otherwise.
  [ -f "$XDG_CONFIG_HOME/Zarvel/zarvel.ini" ] || printf '[audioconfig]\nmode=2\n' > "$XDG_CONFIG_HOME/Zarvel/zarvel.ini"
  build/tools/zarvel-cli --server "127.0.0.1:$port" --anonymous tone --channel tone:440 --seconds 86400 \
    > /dev/null 2>&1 &
  tone=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; kill "$tone" 2>/dev/null; rm -f "$log"' EXIT
  echo "desktop client: choose the audio system, then Connection > Connect to server... and OK"
  build/guiclient/zarvel
  exit 0
fi
echo "no display: running the headless local jam"

alice_log=$(mktemp)
bob_log=$(mktemp)
# A client's lines, kept in its log and shown under its name: two clients
# writing to one terminal are otherwise told apart by nothing.
client() {  # name log zarvel-cli arguments...
  local name=$1 out=$2; shift 2
  build/tools/zarvel-cli --server "127.0.0.1:$port" --anonymous "$name" "$@" 2>&1 | tee "$out" |
    sed -u "s/^/[$name] /"
}
client alice "$alice_log" --channel tone:440 --record "$OUT/alice" --write-wav --write-ogg --write-log \
  --intervals "$((INTERVALS + 1))" --chat "hello from alice" &
alice=$!
# Bob joins half an interval after alice's clock runs: two clocks started in
# the same instant would put each interval's arrival right on the other's
# boundary, where now and then one comes late and is skipped.
for _ in $(seq 200); do grep -q "240 BPM, 4 BPI" "$alice_log" && break; sleep 0.05; done
sleep 0.5
client bob "$bob_log" --channel tone:660 --record "$OUT/bob" --write-wav --write-ogg --write-log \
  --intervals "$INTERVALS" --chat "hello from bob" &
bob=$!
status=0
wait "$alice" || status=1
wait "$bob" || status=1
# Only the sessions this run recorded: earlier runs' stay in $OUT unlisted.
mapfile -t sessions < <(sed -n 's/^Recorded session: \(.*[^/]\)\/*$/\1/p' "$alice_log" "$bob_log")
echo
if [ ${#sessions[@]} -eq 0 ]; then
  echo "No session was recorded."
  exit 1
fi
echo "This run's recordings (each holds output.wav, output.ogg, clipsort.log and the interval files):"
printf '  %s\n' "${sessions[@]}"
echo
echo "To listen to the mix one client heard:"
echo "  play ${sessions[0]}/output.wav"
echo "To export its stems (one WAV file per user and channel) into a new folder:"
echo "  build/tools/zarvel-cli export ${sessions[0]} ${sessions[0]%.zarvel}-stems"
exit $status
