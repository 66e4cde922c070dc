#!/usr/bin/env bash
# Builds the Debian package of Tarn6.vst3, Tarn6.lv2 and tarn6-triage from build/ (or
# $TARN6_BUILD_DIR) and checks it with lintian. The package installs into
# /usr whatever the build folder's own install prefix is.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN6_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/build.sh" --target Tarn6_VST3 Tarn6_LV2 tarn6-triage
(cd "$BUILD" && cpack -G DEB)

deb="$(ls -t "$BUILD"/tarn6_*.deb | head -n 1)"
echo "Built $deb"
dpkg-deb --contents "$deb"
# Errors fail the script; warnings and notes are shown.
lintian --fail-on error "$deb"
