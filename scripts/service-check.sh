#!/bin/sh
# Run inside a booted Debian root that has the zarvel packages installed
# (scripts/check-package-install.sh boots one in a container): hosts the room
# "example" as a service and checks what the unit promises. Prints a line a
# check; exits 1 when one failed.
set -u
failed=0
check() {  # what, then a command that must succeed
  what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failed=1; fi
}
unit=zarvel-server@example.service
service_uid() {
  awk '/^Uid:/ { print $2 }' "/proc/$(systemctl show -p MainPID --value "$unit")/status"
}
work=$(mktemp -d)
cd "$work"

rm -f /etc/zarvel/example.users
check "the room starts with the example configuration and no users file" systemctl start "$unit"
sleep 1
status=/proc/$(systemctl show -p MainPID --value "$unit")/status
grep -E '^(Uid|CapEff|NoNewPrivs|Seccomp):' "$status" | sed 's/^/  /'
check "it runs as a user of its own" test "$(service_uid)" -ge 61184
check "with no capability" grep -q '^CapEff:[[:space:]]*0*$' "$status"
check "and no new privileges" grep -q '^NoNewPrivs:[[:space:]]*1$' "$status"
check "under a system call filter" grep -q '^Seccomp:[[:space:]]*2$' "$status"
# 65536, or as many as the service manager itself may have (a container's
# can be fewer); a service's default would be 1024.
ceiling=$(awk '/^Max open files/ { print $5 }' /proc/1/limits)
want=65536
[ "$ceiling" != unlimited ] && [ "$ceiling" -lt "$want" ] && want=$ceiling
grep '^Max open files' "${status%/status}/limits" | sed "s/^/  /; s/\$/ (the service manager's ceiling: $ceiling)/"
check "with $want descriptors" test "$(awk '/^Max open files/ { print $4 }' "${status%/status}/limits")" = "$want"
zarvel-cli --server 127.0.0.1 --anonymous guest --seconds 2 > cli.log 2>&1
check "an anonymous user joins" grep -q 'Connected to 127.0.0.1 (guest@anon)' cli.log

# Accounts as the example configuration tells.
touch /etc/zarvel/example.users
chmod 600 /etc/zarvel/example.users
printf 'secret\n' | zarvel-server --hash-user alice >> /etc/zarvel/example.users
check "the room restarts with the users file" systemctl restart "$unit"
sleep 1
uid=$(service_uid)
copy=/run/credentials/$unit/users
check "the server's copy of the users file is its user's alone" test "$(stat -c '%u %a' "$copy")" = "$uid 400"
check "the users file itself is not for the server's user" \
  sh -c "! setpriv --reuid=$uid --regid=$uid --clear-groups cat /etc/zarvel/example.users > /dev/null 2>&1"
printf 'secret\n' > right
printf 'wrong\n' > wrong
zarvel-cli --server 127.0.0.1 --user alice --password-file right --seconds 2 > cli.log 2>&1
check "alice joins with her password" grep -q 'Connected to 127.0.0.1 (alice)' cli.log
zarvel-cli --server 127.0.0.1 --user alice --password-file wrong --seconds 2 > cli.log 2>&1
check "and not with another" grep -q 'invalid login' cli.log
check "the server logs to the journal" sh -c "journalctl -u $unit | grep -q 'logged in as alice'"

systemctl kill -s SEGV "$unit"
sleep 4
check "a room that dies is restarted" test "$(systemctl show -p NRestarts --value "$unit")" = 1
check "and runs again" systemctl is-active --quiet "$unit"

printf 'bpm = 5000\n' > /etc/zarvel/broken.conf
systemctl start zarvel-server@broken.service 2> /dev/null
sleep 4
check "a room whose configuration is refused ends with status 2" \
  test "$(systemctl show -p ExecMainStatus --value zarvel-server@broken.service)" = 2
check "and is not restarted" test "$(systemctl show -p NRestarts --value zarvel-server@broken.service)" = 0
journalctl -u zarvel-server@broken.service | grep 'zarvel-server\[' | head -n 1 | sed 's/^/  /'

systemctl stop "$unit" zarvel-server@broken.service
rm -f /etc/zarvel/example.users /etc/zarvel/broken.conf
cd /
rm -rf "$work"
exit $failed
