#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the C++ suites under CTest
# (unit, engine, tool and VST3 host tests), the page tests in Chromium, then
# the sanitizer runs (ASan+UBSan with the fuzz targets, TSan) in build folders
# of their own. TARN6_SKIP_SANITIZERS=1 leaves the sanitizer runs out.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN6_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"

status=0
(cd "$BUILD" && ctest --output-on-failure -j 2 --timeout 900) || status=1

if [ -f "$ROOT/package.json" ]; then
  (cd "$ROOT" && npm test) || status=1
fi

if [ "${TARN6_SKIP_SANITIZERS:-0}" != 1 ]; then
  nice -n 5 bash "$ROOT/scripts/sanitize.sh" address || status=1
  nice -n 5 bash "$ROOT/scripts/sanitize.sh" thread || status=1
fi
exit $status
