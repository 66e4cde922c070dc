#!/usr/bin/env bash
# Sets everything up, builds Tarn6, installs Tarn6.vst3 into ~/.vst3 and
# Tarn6.lv2 into ~/.lv2, shows what a VST3 host sees when it scans the module
# and what an LV2 host sees through lilv, and runs the offline triage on the
# built-in demo mix.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN6_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
bash "$ROOT/scripts/install-plugin.sh" vst3
bash "$ROOT/scripts/install-plugin.sh" lv2

echo
echo "== What a VST3 host sees =="
"$BUILD/tests/host/tarn6_host_artefacts/Release/tarn6_host" --scan "$HOME/.vst3/Tarn6.vst3"

echo
echo "== What an LV2 host sees (lv2info urn:pellu:tarn6) =="
LV2_PATH="$HOME/.lv2" lv2info urn:pellu:tarn6

echo
echo "== tarn6-triage --demo =="
# The verdict is the exit status: 0 PASS, 1 WARN, 2 no baseline. The demo mix
# drifts on purpose, so WARN is the expected outcome here.
status=0
"$BUILD/tools/tarn6-triage" --demo "$@" || status=$?
if [ "$status" -gt 2 ]; then
  exit "$status"
fi
