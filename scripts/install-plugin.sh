#!/usr/bin/env bash
# Copies a built plug-in bundle where Linux hosts look for it:
#   install-plugin.sh vst3   # Tarn6.vst3 into ~/.vst3
#   install-plugin.sh lv2    # Tarn6.lv2 into ~/.lv2
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN6_BUILD_DIR:-$ROOT/build}"
case "${1:-}" in
  vst3) SRC="$BUILD/source/Tarn6_artefacts/Release/VST3/Tarn6.vst3" DEST="$HOME/.vst3" ;;
  lv2) SRC="$BUILD/source/Tarn6_artefacts/Release/LV2/Tarn6.lv2" DEST="$HOME/.lv2" ;;
  *) echo "usage: install-plugin.sh vst3|lv2" >&2; exit 64 ;;
esac
[ -d "$SRC" ] || { echo "install-plugin: $SRC not built" >&2; exit 1; }
mkdir -p "$DEST"
rm -rf "${DEST:?}/$(basename "$SRC")"
cp -R "$SRC" "$DEST/"
echo "Installed $DEST/$(basename "$SRC")"
