#!/usr/bin/env bash
# Builds the Debian package with warnings as errors and checks it with lintian, installs it with
# apt into a fresh Debian 12 root that holds nothing but a minimal system, the package and the
# Depends it declares, starts the installed program there with a fresh data root and waits for its
# main window. The display is an Xvfb of this machine whose socket is lent
# to the root, so nothing for the test is installed into it.
# A pristine root is made once with debootstrap and kept under the build folder; every run works
# on a new copy of it, so what an earlier run installed cannot hide a missing Depends.
# Needs root (debootstrap, chroot, mounts). Usage: scripts/check-package.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/package-check}
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

say() { printf '== %s\n' "$*"; }

./scripts/setup-deps.sh debootstrap lintian x11-utils

say "building the package in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_TESTS=OFF -DKORVELLA_WERROR=ON >/dev/null
cmake --build "$BUILD" --target package >"$BUILD/package-build.log" 2>&1 || {
  tail -n 40 "$BUILD/package-build.log"; say "package check FAILED: the build"; exit 1; }
DEB=$(ls -t "$BUILD"/korvella305_*_amd64.deb | head -n 1)
say "package: $DEB ($(du -h "$DEB" | cut -f1))"
dpkg-deb --field "$DEB" Package Version Architecture Depends Recommends
dpkg-deb --contents "$DEB" | awk '{print $6}' | grep -vE '/$' | grep -v '/assets/' | sed 's/^\./  /'

say "lintian"
lint_status=0
lint=$(lintian --fail-on error,warning "$DEB" 2>&1) || lint_status=$?
# Lintian's own note that it runs as root says nothing about the package.
printf '%s\n' "$lint" | { grep -v -e 'running with root privileges' -e '^$' || true; }
[ $lint_status -eq 0 ] || { say "package check FAILED: lintian"; exit 1; }
echo "lintian: no errors, no warnings"

BASE="$BUILD/debian12-base"
ROOT="$BUILD/debian12-root"
if [ ! -x "$BASE/usr/bin/apt-get" ]; then
  say "making a minimal Debian 12 root in $BASE (once)"
  rm -rf "$BASE"
  debootstrap --variant=minbase bookworm "$BASE" "$MIRROR" >"$BUILD/debootstrap.log" 2>&1 || {
    tail -n 20 "$BUILD/debootstrap.log"; say "package check FAILED: debootstrap from $MIRROR"; exit 1; }
  # Packages installed into the root must not start services on this machine.
  printf '#!/bin/sh\nexit 101\n' >"$BASE/usr/sbin/policy-rc.d"
  chmod +x "$BASE/usr/sbin/policy-rc.d"
fi

XVFB_PID=""
cleanup() {
  for m in tmp/.X11-unix dev/pts dev proc; do umount "$ROOT/$m" 2>/dev/null || true; done
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
say "a fresh copy of the root in $ROOT"
cleanup
# Never delete through a mount that a broken earlier run left behind (/dev would go with it).
if grep -q " $(realpath -m "$ROOT")/" /proc/mounts; then
  say "package check FAILED: something is still mounted under $ROOT"; exit 1
fi
rm -rf "$ROOT"
cp -a "$BASE" "$ROOT"
mount -t proc proc "$ROOT/proc"
mount --bind /dev "$ROOT/dev"
mount --bind /dev/pts "$ROOT/dev/pts"

say "installing with apt (the package and its Depends, no Recommends)"
cp "$DEB" "$ROOT/tmp/"
chroot "$ROOT" apt-get update -qq
before=$(chroot "$ROOT" dpkg-query -W -f='${Package}\n' | wc -l)
DEBIAN_FRONTEND=noninteractive chroot "$ROOT" apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$DEB")" >"$BUILD/apt-install.log" 2>&1 || {
  tail -n 20 "$BUILD/apt-install.log"; say "package check FAILED: apt-get install"; exit 1; }
echo "installed korvella305 and $(($(chroot "$ROOT" dpkg-query -W -f='${Package}\n' | wc -l) - before - 1)) packages it depends on"
# What the program loads at run time, which no library scan sees.
PLUGINS=/usr/lib/x86_64-linux-gnu/qt6/plugins
missing=0
for f in $PLUGINS/platforms/libqxcb.so $PLUGINS/imageformats/libqsvg.so $PLUGINS/imageformats/libqjpeg.so \
         $PLUGINS/imageformats/libqwebp.so $PLUGINS/iconengines/libqsvgicon.so \
         /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/bin/xdg-open; do
  if [ -e "$ROOT$f" ]; then echo "  $f"; else echo "  MISSING $f"; missing=1; fi
done
[ $missing -eq 0 ] || { say "package check FAILED: a Depends is missing"; exit 1; }

say "starting the installed program with a fresh data root"
mkdir -p "$ROOT/tmp/.X11-unix"
DISPLAY_FD_FILE=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$DISPLAY_FD_FILE" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 50); do [ -s "$DISPLAY_FD_FILE" ] && break; sleep 0.1; done
DISPLAY_NUMBER=$(tr -d '\n' <"$DISPLAY_FD_FILE")
rm -f "$DISPLAY_FD_FILE"
[ -n "$DISPLAY_NUMBER" ] || { say "package check FAILED: Xvfb did not start"; exit 1; }
mount --bind /tmp/.X11-unix "$ROOT/tmp/.X11-unix"
# A configuration is laid down first so that the program goes straight to its main window
# instead of the first-run dialog.
chroot "$ROOT" sh -c 'rm -rf /tmp/k305 /tmp/k305-run && mkdir -m 700 /tmp/k305-run &&
  mkdir -p /tmp/k305/config && cat > /tmp/k305/config/farm.json' <<'JSON'
{
  "language": "ru",
  "farm_name": "Проверка пакета",
  "responsible_name": "",
  "farm_uid": "00000000-0000-4000-8000-000000000305",
  "device_id": "package-check",
  "farm_name_locked": false
}
JSON
chroot "$ROOT" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY=":$DISPLAY_NUMBER" \
  XDG_RUNTIME_DIR=/tmp/k305-run KORVELLA_DATA_ROOT=/tmp/k305 korvella305 >"$ROOT/tmp/k305/stdout.txt" 2>&1 &
PROGRAM_PID=$!
status=1
for i in $(seq 1 60); do
  if xwininfo -display ":$DISPLAY_NUMBER" -root -tree | grep -q 'Korvella 305 v'; then
    xwininfo -display ":$DISPLAY_NUMBER" -root -tree | grep 'Korvella 305 v' | head -n 1 | sed 's/^ */  /'
    echo "main window after about $((i / 2)) s"
    status=0
    break
  fi
  kill -0 "$PROGRAM_PID" 2>/dev/null || { echo "the program ended early"; break; }
  sleep 0.5
done
[ $status -eq 0 ] || echo "no main window within 30 s"
kill "$PROGRAM_PID" 2>/dev/null || true
wait "$PROGRAM_PID" 2>/dev/null || true
echo "the program's own output:"
sed 's/^/  /' "$ROOT/tmp/k305/stdout.txt"
echo "its data root and log:"
chroot "$ROOT" sh -c 'ls /tmp/k305; tail -n 5 /tmp/k305/logs/korvella305.log' | sed 's/^/  /'
[ $status -eq 0 ] && say "package check passed" || say "package check FAILED"
exit $status
