#!/usr/bin/env bash
# Tries the Windows installer under wine as a user would: a silent install
# into a fresh wine prefix, the installed files, Start-menu entry and
# uninstall registration checked, the installed jam server started and
# answering on the loopback, the installed headless client joining its jam,
# the desktop client (when the installer has one) showing its first window,
# then the silent uninstall, after which no installed file, entry or
# registration may remain.
#
#   bash scripts/windows-installer-test.sh BUILD_DIR [SCREENSHOT.png]
#
# BUILD_DIR is a Windows build folder whose `installer` target was built.
# Needs wine, Xvfb and python3; prints "N passed, N failed" at the end.
set -uo pipefail

build=${1:?usage: $0 BUILD_DIR [SCREENSHOT.png]}
shot=${2:-}
setup=$(ls "$build"/zarvel-setup-*.exe 2>/dev/null | head -n1)
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zarvel'
passed=0
failed=0

check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

finish() {
  stop_prefix
  stop_display
  echo "installer: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
  exit $?
}

if [ -z "$setup" ]; then
  echo "FAILED: no zarvel-setup-*.exe in $build"
  failed=1
  finish
fi

# A display of its own (the setup and the desktop client open windows) and a
# prefix that has never seen Zarvel.
source "$(dirname "$0")/wine-session.sh"
start_display
start_prefix transient

# A Windows path as this machine sees it.
unix_path() { winepath -u "$1" 2>/dev/null; }
# A value of the uninstall registration, empty when there is none.
reg_value() {
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

echo "installing $(basename "$setup") ($(stat -c %s "$setup") bytes)"
wine "$setup" /S
wineserver -w

location=$(reg_value InstallLocation)
check "the uninstall registration names the installed folder" test -n "$location"
dir=$(unix_path "${location:-C:\\nowhere}")
appdata=$(unix_path "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
local_appdata=$(unix_path "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
menu="$appdata/Microsoft/Windows/Start Menu/Programs/Zarvel"
check "installed per user, below the user's own program folder" \
  test "$dir" = "$local_appdata/Programs/Zarvel"
check "the uninstaller is registered" \
  test "$(reg_value UninstallString)" = "\"$location\\uninstall.exe\""
check "the registration has a name and version" test -n "$(reg_value DisplayName)" -a -n "$(reg_value DisplayVersion)"

# Every file the uninstaller will delete is one the installer wrote.
mapfile -t files < <(sed -n 's/^Delete "\$INSTDIR\\\(.*\)"$/\1/p' "$build/setup/uninstall.nsh" | tr '\\' '/')
all_there() {
  local f
  for f in "${files[@]}" uninstall.exe; do
    [ -f "$dir/$f" ] || { echo "  missing: $f"; return 1; }
  done
}
check "the ${#files[@]} installed files and the uninstaller are there" all_there
check "zarvel-server.exe is among them" test -f "$dir/zarvel-server.exe"
check "a Start-menu entry" compgen -G "$menu/*.lnk" >/dev/null

# The installed server takes a jam's first step: a client that connects gets
# the login challenge (message type 0) within a few seconds.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
wine "$dir/zarvel-server.exe" --bind 127.0.0.1 --port "$port" --bpm 240 --bpi 4 >"$WINEPREFIX/server.log" 2>&1 &
server=$!
challenge() {
  python3 - "$port" <<'EOF'
import socket, sys, time
end = time.time() + 30
while time.time() < end:
    try:
        s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
        head = s.recv(5)
        sys.exit(0 if len(head) == 5 and head[0] == 0 else 1)
    except OSError:
        time.sleep(0.2)
sys.exit(1)
EOF
}
check "the installed zarvel-server.exe answers a client with the login challenge" challenge
# The installed headless client joins that jam and plays a tone through two
# interval boundaries (one-second intervals), then leaves with exit code 0.
joins() {
  [ -f "$dir/zarvel-cli.exe" ] || { echo "  no zarvel-cli.exe"; return 1; }
  timeout 60 wine "$dir/zarvel-cli.exe" --server "127.0.0.1:$port" --anonymous setup --channel tone:440 \
    --intervals 2 >"$WINEPREFIX/cli.log" 2>&1 || { tail -n 5 "$WINEPREFIX/cli.log"; return 1; }
}
check "the installed zarvel-cli.exe joins the jam for two intervals" joins
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
wineserver -w

# The installed desktop client shows its first window (the audio
# configuration, before the main window's menus exist).
if [ -f "$dir/zarvel.exe" ]; then
  wine "$dir/zarvel.exe" >"$WINEPREFIX/client.log" 2>&1 &
  client=$!
  shown() {
    local i
    for i in $(seq 1 60); do
      xwininfo -root -tree 2>/dev/null | grep -q 'audio I/O configuration"' && return 0
      sleep 0.5
    done
    xwininfo -root -tree 2>/dev/null | grep '"' | head -n 20
    return 1
  }
  check "the installed zarvel.exe shows its audio configuration" shown
  if [ -n "$shot" ]; then
    sleep 1
    import -window root "$shot" 2>/dev/null || xwd -root -silent | convert xwd:- "$shot"
  fi
  kill "$client" 2>/dev/null
  wait "$client" 2>/dev/null
  wineserver -w
fi

# The uninstaller runs from a copy of itself, so wait for that copy too.
wine "$dir/uninstall.exe" /S
wineserver -w
none_left() {
  local f
  for f in "${files[@]}" uninstall.exe; do
    [ ! -e "$dir/$f" ] || { echo "  left: $f"; return 1; }
  done
}
check "the uninstaller removed every installed file" none_left
check "and the installed folder" test ! -e "$dir"
check "and the Start-menu entries" test ! -e "$menu"
check "and its registration" bash -c "! wine reg query '$key' >/dev/null 2>&1"
finish
