#!/usr/bin/env bash
# Compiles the Windows-only sources and every file with a Windows branch with mingw-w64, syntax
# only, so that code this machine never builds cannot rot unseen. The outside headers (Qt,
# OpenSSL, nlohmann-json) are the Debian ones, searched after the Windows headers.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${CXX_WIN:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX" >/dev/null || CXX=x86_64-w64-mingw32-g++
if ! command -v "$CXX" >/dev/null; then
  echo "check-windows: $CXX is missing (scripts/setup-deps.sh installs it)" >&2
  exit 1
fi

QT=/usr/include/x86_64-linux-gnu/qt6
FLAGS=(-fsyntax-only -std=c++20 -Wall -Wextra -Wpedantic -Werror -DUNICODE -D_UNICODE
       -Isrc -idirafter "$QT" -idirafter "$QT/QtCore" -idirafter "$QT/QtGui" -idirafter "$QT/QtWidgets"
       -idirafter /usr/include/x86_64-linux-gnu -idirafter /usr/include)

mapfile -t files < <({ ls src/platform/*_win.cpp; grep -rl --include='*.cpp' '_WIN32' src; } | sort -u)
failed=0
for f in "${files[@]}"; do
  if "$CXX" "${FLAGS[@]}" "$f" 2>/tmp/check-windows.$$; then
    echo "ok   $f"
  else
    echo "FAIL $f"; sed 's/^/     /' /tmp/check-windows.$$ | head -n 40
    failed=1
  fi
done
rm -f /tmp/check-windows.$$
echo "check-windows: ${#files[@]} files, $([ $failed -eq 0 ] && echo 'all compile' || echo 'errors above')"
exit $failed
