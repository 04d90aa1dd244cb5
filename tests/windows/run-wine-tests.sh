#!/usr/bin/env bash
# Builds velkor.exe and velkor-report.exe with the windows preset and runs
# the whole-program tests against them under wine64. Needs cmake, g++,
# libgtest-dev, g++-mingw-w64-x86-64-posix and wine64; no display is used.
# Environment: VELKOR_WINE_JOBS (parallel tests, default 8).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

wine64=$(command -v wine64 || true)
if [[ -z $wine64 && -x /usr/lib/wine/wine64 ]]; then
  wine64=/usr/lib/wine/wine64
fi
if [[ -z $wine64 ]]; then
  echo "run-wine-tests.sh: wine64 not found (Debian package wine64)" >&2
  exit 1
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "run-wine-tests.sh: x86_64-w64-mingw32-g++-posix not found" \
    "(Debian package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

cmake --workflow --preset windows

build=build/wine-tests
prefix=$root/$build/wineprefix
cmake -S tests/windows -B "$build" \
  -DVELKOR_EXE="$root/build/windows/velkor.exe" \
  -DVELKOR_REPORT_EXE="$root/build/windows/velkor-report.exe" \
  -DVELKOR_WINE64="$wine64" -DVELKOR_WINEPREFIX="$prefix"
cmake --build "$build" -j8

status=0
ctest --test-dir "$build" -j"${VELKOR_WINE_JOBS:-8}" --output-on-failure \
  --no-tests=error </dev/null || status=$?

# The tests' wine server outlives them by a few seconds; wait for it here, so
# that nothing of this run goes on after it.
wineserver=$(dirname "$wine64")/wineserver
if [[ -x $wineserver ]]; then
  WINEPREFIX=$prefix "$wineserver" -w || true
fi
exit "$status"
