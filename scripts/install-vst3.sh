#!/usr/bin/env bash
# Copies the built Tarn6.vst3 bundle into ~/.vst3, where Linux hosts look.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN6_BUILD_DIR:-$ROOT/build}"
SRC="$BUILD/source/Tarn6_artefacts/Release/VST3/Tarn6.vst3"
DEST="${HOME}/.vst3"
[ -d "$SRC" ] || { echo "install-vst3: $SRC not built" >&2; exit 1; }
mkdir -p "$DEST"
rm -rf "$DEST/Tarn6.vst3"
cp -R "$SRC" "$DEST/"
echo "Installed $DEST/Tarn6.vst3"
