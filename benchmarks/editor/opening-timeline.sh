#!/usr/bin/env bash
# Where the time of the first window in a new process goes: the editor's
# creation, the web view's helper process and WebKit's processes, the page's
# navigation, its load, its own steps (start, wear noise, reveal) and its
# first paints, in milliseconds from the editor's creation. RUNS times, each
# in a new process inside a private X server.
#
#   benchmarks/editor/opening-timeline.sh [build-dir] [runs] [first|fresh]
#
# "fresh" shows instead, after one instance's window, the page's own steps
# in other instances' first windows (a kept web view loading its page anew),
# TARN6_FRESH_OPENINGS of them (4) in each run, in milliseconds from each
# page's navigation. With TARN6_FRESH_NO_PICTURE=1 the stored wear pictures
# are removed before each of them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
RUNS="${2:-3}"
KIND="${3:-first}"
case "$KIND" in
  first) filter='OpeningTimeline.*FirstWindow*' ;;
  fresh) filter='OpeningTimeline.*AnotherInstance*' ;;
  *) echo "usage: opening-timeline.sh [build-dir] [runs] [first|fresh]" >&2; exit 64 ;;
esac
TESTS="$BUILD/tests/editor/tarn6_editor_tests"
[ -x "$TESTS" ] || { echo "no $TESTS: build the target tarn6_editor_tests first" >&2; exit 1; }
for ((run = 1; run <= RUNS; run++)); do
  echo "== run $run"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$TESTS" --gtest_also_run_disabled_tests \
    --gtest_filter="$filter" | grep -E '^ +-?[0-9]+ ms|^the first|^the wear|^another'
done
