#!/usr/bin/env bash
# Builds the Debian package, installs it with apt into a throw-away Debian 12 root, starts the
# installed program there under Xvfb with a fresh data root and waits for its main window.
# The root is made once with debootstrap and kept under the build folder for later runs.
# Needs root (debootstrap, chroot, mounts). Usage: scripts/check-package.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/package}
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

say() { printf '== %s\n' "$*"; }

./scripts/setup-deps.sh
for tool in debootstrap dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { apt-get install -y -qq --no-install-recommends debootstrap dpkg-dev >/dev/null; break; }
done

say "building the package in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target package >/dev/null
DEB=$(ls -t "$BUILD"/korvella305_*_amd64.deb | head -n 1)
say "package: $DEB ($(du -h "$DEB" | cut -f1))"
dpkg-deb --field "$DEB" Package Version Architecture Depends Recommends
dpkg-deb --contents "$DEB" | awk '{print $6}' | grep -vE '/$' | sed 's/^\./  /'

ROOT="$BUILD/debian12-root"
if [ ! -x "$ROOT/usr/bin/apt-get" ]; then
  say "making a Debian 12 root in $ROOT (once)"
  rm -rf "$ROOT"
  debootstrap --variant=minbase bookworm "$ROOT" "$MIRROR" >/dev/null
  chroot "$ROOT" apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils >/dev/null
fi

cleanup() {
  umount "$ROOT/proc" 2>/dev/null || true
  umount "$ROOT/dev" 2>/dev/null || true
}
trap cleanup EXIT
mount -t proc proc "$ROOT/proc"
mount --bind /dev "$ROOT/dev"

say "installing with apt"
cp "$DEB" "$ROOT/tmp/"
chroot "$ROOT" apt-get purge -y -qq korvella305 >/dev/null 2>&1 || true
chroot "$ROOT" apt-get install -y -qq "/tmp/$(basename "$DEB")" >/dev/null
chroot "$ROOT" sh -c 'ls -l /usr/bin/korvella305 /usr/share/applications/korvella305.desktop \
  /usr/share/metainfo/*.xml /usr/share/icons/hicolor/scalable/apps/korvella305.svg; ls /usr/share/korvella305/assets'

say "starting the installed program with a fresh data root"
# A configuration is laid down first so that the program goes straight to its main window
# instead of the first-run dialog.
chroot "$ROOT" sh -c 'rm -rf /tmp/k305 && mkdir -p /tmp/k305/config && cat > /tmp/k305/config/farm.json' <<'JSON'
{
  "language": "ru",
  "farm_name": "Проверка пакета",
  "responsible_name": "",
  "farm_uid": "00000000-0000-4000-8000-000000000305",
  "device_id": "package-check",
  "farm_name_locked": false
}
JSON
status=0
chroot "$ROOT" env KORVELLA_DATA_ROOT=/tmp/k305 HOME=/root sh -c '
  xvfb-run -a -s "-screen 0 1600x1000x24" sh -c "
    korvella305 >/tmp/k305/stdout.txt 2>&1 & pid=\$!
    for i in \$(seq 1 60); do
      if xwininfo -root -tree | grep -q \"Korvella 305 v\"; then
        xwininfo -root -tree | grep \"Korvella 305 v\" | head -n 1
        echo \"main window after about \$((i / 2)) s\"
        kill \$pid; wait \$pid 2>/dev/null; exit 0
      fi
      kill -0 \$pid 2>/dev/null || { echo \"the program ended early\"; cat /tmp/k305/stdout.txt; exit 1; }
      sleep 0.5
    done
    echo \"no main window within 30 s\"; cat /tmp/k305/stdout.txt; kill \$pid; exit 1
  "' || status=$?
chroot "$ROOT" sh -c 'ls /tmp/k305; tail -n 3 /tmp/k305/logs/korvella305.log'
[ $status -eq 0 ] && say "package check passed" || say "package check FAILED"
exit $status
