#!/usr/bin/env bash
# CPU use of the plug-in window in a JUCE host (the test host) inside a
# private X server, in five situations:
#   playing  the demo mix plays in real time with a rolling transport
#   stopped  the same song played, then the transport stopped: nothing changes
#            (after SETTLE seconds: with the default, before the first flag)
#   flagged  the same, stopped at 35 s, once the song has logged its first
#            flags: the mascot's alert animations run
#   hidden   the song plays and the host has hidden the window (editor alive)
#   closed   the song plays and the host has deleted the editor (the plug-in
#            may keep its web view for the next window)
# For each, the host is started, left to settle, then the CPU time of the host
# process and of each of its helper processes (the web-view helper, WebKit's
# web and network processes) is sampled over the measuring period. Figures are
# percent of one core.
#
#   benchmarks/editor/editor-cpu.sh [build-dir] [settle-seconds] [measure-seconds]
#
# TARN6_SITUATIONS="flagged hidden" measures only those.
#
# With TARN6_BASE_VST3=<bundle>, every situation is measured for that bundle
# too, by turns with the built one, so that both see the same machine load.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
SETTLE="${2:-10}"
MEASURE="${3:-20}"
source "$ROOT/benchmarks/editor/bundles.sh"

printf '%-8s %-5s %7s %7s %7s %7s %7s\n' situation build host helper web network all
for situation in ${TARN6_SITUATIONS:-playing stopped flagged hidden closed}; do
  start=$((SETTLE + 5))
  case $situation in
    playing) args=(--song) ;;
    stopped) args=(--song --stop-after "$SETTLE") ;;
    # The demo mix logs its first flag at 25 s.
    flagged) args=(--song --stop-after 35); start=40 ;;
    hidden) args=(--song --hide-after "$SETTLE") ;;
    closed) args=(--song --close-after "$SETTLE") ;;
  esac
  for entry in "${bundles[@]}"; do
    name="${entry%%=*}"
    # Stopping, hiding and closing happen after SETTLE seconds; measure from SETTLE + 5.
    row="$(TARN6_VST3="${entry#*=}" xvfb-run -a -s "-screen 0 1600x1000x24" \
      bash "$ROOT/benchmarks/editor/sample-cpu.sh" "$start" "$MEASURE" "$HOST" --hold-editor "${args[@]}")"
    printf '%-8s %-5s %s\n' "$situation" "$name" "$row"
  done
done
