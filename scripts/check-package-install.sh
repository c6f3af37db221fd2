#!/usr/bin/env bash
# Installs the Debian packages into a fresh Debian 12 root and uses them
# there as a user would, then removes them:
#   1. debootstrap (minbase) of bookworm from this machine's apt mirror;
#   2. apt install ./zarvel_*.deb ./zarvel-server_*.deb (apt brings what
#      they depend on);
#   3. in a network namespace of its own (nothing but its loopback), as the
#      user nobody: zarvel-server started with /etc/zarvel/example.conf,
#      zarvel-cli joining it for two intervals with a tone, and the desktop
#      client (offscreen, driven by the test driver FXDRIVER) opening the
#      effects editor of a local channel with the installed module;
#   4. the root booted in a container (systemd-nspawn, a network of its
#      own): the room zarvel-server@example as a service, its user, rights,
#      users file, journal and restarts checked (scripts/service-check.sh);
#   5. dpkg -r: every installed file but the conffile is gone; dpkg --purge:
#      the conffile too.
# About a minute here, most of it the download and unpacking of the root
# and of the packages' dependencies.
#   bash scripts/check-package-install.sh [PACKAGE_DIR] [FXDRIVER]
# PACKAGE_DIR defaults to build-deb/packages (scripts/package.sh), FXDRIVER
# to build/tests/install/fxdriver.so (the plain build's). Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
PACKAGES=$(realpath "${1:-build-deb/packages}")
DRIVER=$(realpath "${2:-build/tests/install/fxdriver.so}")
MIRROR=${ZARVEL_DEBIAN_MIRROR:-$(sed -n 's/^URIs: *\([^ ]*\/debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)}
MIRROR=${MIRROR:-http://deb.debian.org/debian}

for f in "$PACKAGES"/zarvel_*.deb "$PACKAGES"/zarvel-server_*.deb "$DRIVER"; do
  [ -f "$f" ] || { echo "check-package-install: missing $f" >&2; exit 2; }
done
for tool in debootstrap systemd-nspawn unshare; do
  command -v "$tool" > /dev/null || { echo "check-package-install: needs $tool (scripts/setup.sh)" >&2; exit 2; }
done

root=$(mktemp -d /var/tmp/zarvel-root.XXXXXX)
chmod 755 "$root"  # apt's own user reads below it
cleanup() {
  umount "$root/proc" 2> /dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "== debootstrap bookworm from $MIRROR"
start=$SECONDS
# With the service manager, so that the root can boot in a container.
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$root" "$MIRROR" \
  > "$root.debootstrap.log" 2>&1 ||
  { tail -n 30 "$root.debootstrap.log"; rm -f "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
echo "root made in $((SECONDS - start)) s"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/zarvel"
debs=()
for deb in "$PACKAGES"/zarvel_*.deb "$PACKAGES"/zarvel-server_*.deb; do
  cp "$deb" "$root/tmp/zarvel/"
  debs+=("/tmp/zarvel/$(basename "$deb")")
done
cp "$DRIVER" "$root/tmp/zarvel/fxdriver.so"
before=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var \) -prune -o -print | sort)

echo "== apt install"
start=$SECONDS
in_root apt-get update -q > /dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${debs[@]}" > "$root/tmp/apt.log" 2>&1 ||
  { tail -n 30 "$root/tmp/apt.log"; exit 1; }
grep -E '^(Setting up|Unpacking) zarvel' "$root/tmp/apt.log" || true
echo "$(grep -c '^Setting up' "$root/tmp/apt.log") packages set up in $((SECONDS - start)) s"
installed=$(in_root dpkg-query -L zarvel zarvel-server | sort -u)
files=$(for f in $installed; do [ -f "$root$f" ] && [ ! -L "$root$f" ] && echo "$f"; done)
echo "the packages installed $(echo "$files" | wc -l) files:"
echo "$files" | sed 's/^/  /'
in_root ls -l /etc/zarvel

echo "== the programs, from their installed paths"
# Everything below runs in a network namespace of its own, with only its
# loopback, as nobody: the jam's port is no other program's business.
mkdir -p "$root/tmp/run"
chmod 1777 "$root/tmp/run"
cat > "$root/tmp/run/jam.sh" << 'EOF'
set -u
cd /tmp/run
export HOME=/tmp/run XDG_CONFIG_HOME=/tmp/run/config
for program in zarvel zarvel-cli zarvel-server; do command -v $program; done
zarvel-server --config /etc/zarvel/example.conf 2> server.log &
server=$!
for i in $(seq 50); do grep -q listening server.log 2> /dev/null && break; sleep 0.1; done
zarvel-cli --server 127.0.0.1 --anonymous bot --channel tone:440 --intervals 2 --record /tmp/run/rec \
  --write-log > cli.out 2> cli.err
cli=$?
echo "zarvel-cli ended with $cli"
sed 's/^/  cli: /' cli.out cli.err | head -n 20
grep -q 'Connected to 127.0.0.1 (bot@anon)' cli.out || cli=1
QT_QPA_PLATFORM=offscreen LD_PRELOAD=/tmp/zarvel/fxdriver.so timeout 60 zarvel > gui.out 2> gui.err
gui=$?
echo "zarvel ended with $gui"
sed 's/^/  zarvel: /' gui.out
# The channel's effect settings outlive the run, though the module's own
# folder is not this user's to write.
presets=$(find /tmp/run /usr/lib -name 'zarvel.p00' 2> /dev/null)
echo "  zarvel: channel 1's preset saved as: ${presets:-nothing}"
[ -n "$presets" ] || gui=1
kill -TERM $server
wait $server
echo "zarvel-server ended with $?"
sed 's/^/  server: /' server.log | head -n 20
find /tmp/run/rec -type f | sed 's/^/  recorded: /' | head -n 10
[ $cli -eq 0 ] && [ $gui -eq 0 ]
EOF
if unshare --net sh -c "ip link set lo up && chroot --userspec=nobody:nogroup '$root' env -i PATH=/usr/bin:/bin LANG=C.UTF-8 sh /tmp/run/jam.sh"; then
  echo "the installed programs ran"
else
  echo "FAIL: an installed program failed" >&2
  exit 1
fi

echo "== a room as a service: the root booted in a container (systemd-nspawn)"
# The check runs as a unit of the booted system, writes what it saw and
# powers the container off.
cp scripts/service-check.sh "$root/root/service-check.sh"
printf '%s\n' "[Unit]" "After=multi-user.target" "[Service]" "Type=oneshot" \
  "ExecStart=/bin/sh -c '/bin/sh /root/service-check.sh > /root/service-check.log 2>&1; echo \$? > /root/service-check.status'" \
  "ExecStopPost=/bin/systemctl --no-block poweroff" > "$root/etc/systemd/system/service-check.service"
ln -s /etc/systemd/system/service-check.service "$root/etc/systemd/system/multi-user.target.wants/service-check.service"
umount "$root/proc"
timeout 300 systemd-nspawn --quiet --keep-unit --register=no --private-network -D "$root" -b \
  > "$root/tmp/nspawn.log" 2>&1 || true
mount -t proc proc "$root/proc"
if [ ! -f "$root/root/service-check.log" ]; then
  # A machine that cannot boot a container (no cgroup delegation, a sandbox
  # refusing the namespaces) says nothing about the package: the check that
  # did run inside a booted root stays fatal.
  tail -n 30 "$root/tmp/nspawn.log"
  echo "SKIPPED: the container did not boot here, so the room was not run as a service" >&2
else
  sed 's/^/  /' "$root/root/service-check.log"
  [ "$(cat "$root/root/service-check.status" 2> /dev/null)" = 0 ] || { echo "FAIL: the service check failed" >&2; exit 1; }
fi
rm -f "$root/root/service-check.sh" "$root/root/service-check.log" "$root/root/service-check.status" \
  "$root/etc/systemd/system/service-check.service" "$root/etc/systemd/system/multi-user.target.wants/service-check.service"

echo "== dpkg -r"
# dpkg keeps a removed package's conffiles until it is purged.
conffiles=$(in_root dpkg-query -W -f='${Conffiles}\n' zarvel zarvel-server | awk 'NF { print $1 }' | sort)
echo "conffiles:" $conffiles
in_root dpkg -r zarvel zarvel-server > /dev/null
left=$(for f in $files; do [ -e "$root$f" ] && echo "$f"; done || true)
echo "left after dpkg -r:" ${left:-nothing}
[ "$left" = "$conffiles" ] || { echo "FAIL: dpkg -r left more than the conffiles ($conffiles)" >&2; exit 1; }
in_root dpkg --purge zarvel-server > /dev/null
left=$(for f in $files; do [ -e "$root$f" ] && echo "$f"; done || true)
echo "left after dpkg --purge:" ${left:-nothing}
[ -z "$left" ] || { echo "FAIL: dpkg --purge left files" >&2; exit 1; }
after=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var \) -prune -o -print | sort)
# What the dependencies brought stays; nothing of ours may.
ours=$(comm -13 <(echo "$before") <(echo "$after") | grep -i zarvel || true)
[ -z "$ours" ] || { echo "FAIL: left behind:" $ours >&2; exit 1; }
echo "check-package-install: installed, ran and removed cleanly"
