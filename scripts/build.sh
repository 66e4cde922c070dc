#!/usr/bin/env bash
# Configures and builds everything (plug-in, tools, tests, benchmarks) in
# build/ (or $TARN6_BUILD_DIR). The first configure builds JUCE's juceaide.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN6_BUILD_DIR:-$ROOT/build}"
JOBS="${TARN6_JOBS:-$(nproc)}"

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD" -j "$JOBS" "$@"
