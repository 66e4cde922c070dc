#!/usr/bin/env bash
# Sets everything up, builds Tarn6, installs Tarn6.vst3 into ~/.vst3 and
# shows what a VST3 host sees when it scans the module.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN6_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
bash "$ROOT/scripts/install-vst3.sh"
"$BUILD/tests/host/tarn6_host_artefacts/Release/tarn6_host" --scan "$HOME/.vst3/Tarn6.vst3"
