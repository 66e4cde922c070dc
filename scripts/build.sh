#!/usr/bin/env bash
# Configures and builds everything (plug-in, tools, tests, benchmarks) in
# build/ (or $TARN6_BUILD_DIR). The first configure builds JUCE's juceaide.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN6_BUILD_DIR:-$ROOT/build}"
JOBS="${TARN6_JOBS:-$(nproc)}"

# Let ccache share results between checkouts in different folders (CI builds
# a fresh clone each time): paths below the root are hashed as relative.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD" -j "$JOBS" "$@"
