#!/usr/bin/env bash
# Makes the README's pictures again from a build of this repository:
#   window-demo-mix.png   the plug-in window in the test host, the demo mix of
#                         `tarn6-triage --demo` played into it until near its end
#   page-alert.png        the page in Chromium in its alert state, showing the
#                         demo mix's final analysis (`tarn6-triage --demo --json`)
#   triage-demo-plot.png  the drift picture of `tarn6-triage --demo --plot`
#
#   bash scripts/screenshots.sh [BUILD] [OUT]
#
# TARN6_SCREENSHOTS="plot page window" (the default) chooses which to make.
#
# BUILD is a build folder (default build/, or $TARN6_BUILD_DIR), or a folder
# holding Tarn6.vst3, tarn6_host and tarn6-triage side by side. OUT defaults to
# docs/images. Needs the tarn6_host, Tarn6_VST3 and tarn6-triage targets built,
# and what scripts/setup.sh installs (Xvfb, ImageMagick, pngquant, Chromium,
# playwright-core). Every picture is an indexed PNG under 300 KB.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-${TARN6_BUILD_DIR:-$ROOT/build}}"
OUT="${2:-$ROOT/docs/images}"
MAX_BYTES=$((300 * 1024))

# The build folder's layout, or the three side by side.
pick() { # name path-in-a-build-folder
  if [ -e "$BUILD/$1" ]; then echo "$BUILD/$1"; else echo "$BUILD/$2"; fi
}
BUNDLE="$(pick Tarn6.vst3 source/Tarn6_artefacts/Release/VST3/Tarn6.vst3)"
HOST="$(pick tarn6_host tests/host/tarn6_host_artefacts/Release/tarn6_host)"
TRIAGE="$(pick tarn6-triage tools/tarn6-triage)"
WANTED=" ${TARN6_SCREENSHOTS:-plot page window} "
wanted() { [[ "$WANTED" == *" $1 "* ]]; }
needed=("$TRIAGE")
if wanted window; then needed+=("$BUNDLE" "$HOST"); fi
for file in "${needed[@]}"; do
  [ -e "$file" ] || { echo "screenshots: $file is missing: build it first" >&2; exit 1; }
done
for tool in Xvfb import pngquant node; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$OUT"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarn6-screenshots.XXXXXX")"
XVFB_PID=""
HOST_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Quantised to at most 256 colours (or fewer: the window's grain is noise,
# which PNG cannot squeeze), without visible banding.
shrink() { # picture [colours]
  # 98 and 99: the quantised picture would be larger or worse, so the original stays.
  pngquant --force --skip-if-larger --strip --quality 70-100 --output "$1" "${2:-256}" -- "$1" || {
    local code=$?
    [ "$code" = 98 ] || [ "$code" = 99 ] || exit "$code"
  }
  local bytes
  bytes="$(stat -c %s "$1")"
  echo "screenshots: $(basename "$1"): $bytes bytes"
  [ "$bytes" -le "$MAX_BYTES" ] || { echo "screenshots: $1 is over $MAX_BYTES bytes" >&2; exit 1; }
}

# --- the drift picture and the demo mix's final analysis ----------------------
# The demo mix drifts on purpose, so its verdict is WARN (exit status 1).
PLOT="$WORK/triage-demo-plot.png"
if wanted plot; then PLOT="$OUT/triage-demo-plot.png"; fi
status=0
"$TRIAGE" --demo --quiet --plot "$PLOT" --plot-size 1200x675 --json "$WORK/demo.json" || status=$?
[ "$status" -le 1 ] || { echo "screenshots: tarn6-triage --demo failed ($status)" >&2; exit 1; }
if wanted plot; then shrink "$PLOT"; fi

# --- the page's alert state in Chromium -----------------------------------------
# The page's left column: Pellu on alert above the prescription card.
if wanted page; then
  node "$ROOT/scripts/screenshot-page.mjs" "$WORK/demo.json" "$OUT/page-alert.png" 16,62,246,596
  shrink "$OUT/page-alert.png"
fi
wanted window || exit 0

# --- the window in the test host, on a private X server ---------------------------
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1400x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "screenshots: Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"

# The demo mix is 28 bars at 120 BPM (56 s); the host plays it in real time
# from when the window opens and stops the transport 50 s in, at bar 26, so
# the picture shows the whole song's flags and timeline and nothing moves.
STOP_AFTER=50
TARN6_VST3="$BUNDLE" "$HOST" --hold-editor --song --stop-after "$STOP_AFTER" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
sleep $((STOP_AFTER + 4))
kill -0 "$HOST_PID" 2>/dev/null || { echo "screenshots: the test host ended early" >&2; cat "$WORK/host.log" >&2; exit 1; }
# The test host puts its window's top-left corner at (40, 40), without a frame.
# Shown at three quarters of its size, with 128 colours, to stay under the limit.
import -window root -crop 1280x700+40+40 +repage -resize 960x525 "$OUT/window-demo-mix.png"
shrink "$OUT/window-demo-mix.png" 128
