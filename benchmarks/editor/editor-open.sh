#!/usr/bin/env bash
# Time from the creation of the plug-in's editor to its fully painted window
# (panel, portrait, canvases), in a JUCE host (the test host) inside a private
# X server. The host opens the window COUNT times with nothing playing: KIND
# "reopen" (the default) opens one instance's window again and again, "fresh"
# the first window of a new instance each time. A thread of its own takes a
# picture of the window's area every 10 ms, and an opening counts as painted
# from the first picture after which the picture no longer changes. Prints
# each opening, then the median and the worst of the openings and of the
# longest time the host's message thread was kept waiting (a 5 ms heartbeat
# timer in the host) while a window opened, closed and its web view was kept
# or ended.
#
#   benchmarks/editor/editor-open.sh [build-dir] [count] [reopen|fresh|process]
#
# "fresh" opens the first window of a new instance each time in one host
# process, the last instance living on until the new one exists (from the
# second opening on, another instance's window after one was shown);
# "process" the first window in a new host process each time.
#
# With TARN6_BASE_VST3=<bundle>, that bundle is timed too, by turns with the
# built one (half the openings each turn).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
COUNT="${2:-10}"
KIND="${3:-reopen}"
case "$KIND" in
  reopen) kind_args=() ;;
  fresh) kind_args=(--fresh-instances) ;;
  process) kind_args=() ;;
  *) echo "usage: editor-open.sh [build-dir] [count] [reopen|fresh|process]" >&2; exit 64 ;;
esac
source "$ROOT/benchmarks/editor/bundles.sh"
half=$(((COUNT + 1) / 2))
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for turn in 1 2; do
  for entry in "${bundles[@]}"; do
    echo "== ${entry%%=*}, turn $turn"
    # Each line is shown as it comes, and each opening's time kept. (A tee to
    # /dev/stderr would reopen a redirected output at its start and write
    # over it.)
    if [ "$KIND" = process ]; then runs=$half; openings=1; else runs=1; openings=$half; fi
    for ((run = 0; run < runs; run++)); do
      TARN6_VST3="${entry#*=}" xvfb-run -a -s "-screen 0 1600x1000x24" "$HOST" --time-openings "$openings" "${kind_args[@]}" \
        | while IFS= read -r line; do
          echo "$line"
          if [[ $line =~ ^opening\ [0-9]+:\ (-?[0-9]+)\ ms.*waited\ at\ most\ ([0-9]+)\ ms ]]; then
            echo "${entry%%=*} ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" >>"$log"
          elif [[ $line =~ ^opening\ [0-9]+:\ (-?[0-9]+)\ ms ]]; then
            echo "${entry%%=*} ${BASH_REMATCH[1]} -1" >>"$log"
          fi
        done
    done
  done
done
for entry in "${bundles[@]}"; do
  name="${entry%%=*}"
  awk -v n="$name" '$1 == n { print $2 }' "$log" | sort -n \
    | awk -v n="$name" '{ t[NR] = $1 } END { printf "%s: median %d ms, worst %d ms over %d openings\n", n, t[int((NR + 1) / 2)], t[NR], NR }'
  # A build without the heartbeat reports no wait (-1).
  awk -v n="$name" '$1 == n && $3 >= 0 { print $3 }' "$log" | sort -n \
    | awk -v n="$name" 'NR > 0 { t[NR] = $1 } END { if (NR > 0) printf "%s: host waited median %d ms, longest %d ms\n", n, t[int((NR + 1) / 2)], t[NR] }'
done
