# Sourced by the Windows scripts: a display and a wine prefix of their own.
#   start_display / stop_display   Xvfb on a display number no other server
#                                  holds (DISPLAY exported)
#   start_prefix / stop_prefix     a fresh wine prefix, booted once, with one
#                                  wine server kept up until stopped, so that
#                                  each program run does not start wine afresh;
#                                  `start_prefix transient` lets the server end
#                                  with the prefix's last program instead, so
#                                  that `wineserver -w` waits for all of them

wine_session_xvfb=
start_display() {
  local fifo number
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/zarvel-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  wine_session_xvfb=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=:$number
}

stop_display() {
  if [ -n "$wine_session_xvfb" ]; then
    kill "$wine_session_xvfb" 2>/dev/null || true
    wait "$wine_session_xvfb" 2>/dev/null || true
    wine_session_xvfb=
  fi
}

start_prefix() {
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zarvel-wine.XXXXXX")
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ "${1:-}" = transient ] || wineserver -p
  wine cmd /c exit >/dev/null 2>&1 || true
  # The windows open on a desktop of wine's own, which activates and
  # focuses them itself as Windows does: the display has no window manager.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1 || true
}

stop_prefix() {
  wineserver -k 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && rm -rf "$WINEPREFIX"
}
