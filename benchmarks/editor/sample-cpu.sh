#!/usr/bin/env bash
# Runs one host command, waits SETTLE seconds, then prints the CPU use of the
# host and of its helper processes over MEASURE seconds (percent of one core):
# host, web-view helper, WebKit web process, WebKit network process, all.
#   sample-cpu.sh SETTLE MEASURE COMMAND...
# or measures a host that is already running, and leaves it running:
#   sample-cpu.sh --pid PID MEASURE
set -uo pipefail
if [ "$1" = --pid ]; then
  host="$2" MEASURE="$3" started=0
else
  SETTLE="$1" MEASURE="$2" started=1
  shift 2
  "$@" > /dev/null 2>&1 &
  host=$!
  sleep "$SETTLE"
fi

tree() { echo "$1"; for c in $(ps -o pid= --ppid "$1"); do tree "$c"; done; }
ticks() { awk '{ sub(/^[0-9]+ \(.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
kind() {
  local cmd
  cmd="$(tr '\0' ' ' < "/proc/$1/cmdline" 2>/dev/null)"
  case "$cmd" in
    *WebKitWebProcess*) echo web ;;
    *WebKitNetworkProcess*) echo network ;;
    *juce_linux_subprocess* | *juce-gtkwebkitfork-child*) echo helper ;;
    *) [ "$1" = "$host" ] && echo host || echo other ;;
  esac
}

pids="$(tree "$host")"
declare -A start kinds
for p in $pids; do start[$p]=$(ticks "$p"); kinds[$p]=$(kind "$p"); done
sleep "$MEASURE"
declare -A used=([host]=0 [helper]=0 [web]=0 [network]=0 [other]=0)
for p in $pids; do
  k=${kinds[$p]}
  used[$k]=$((used[$k] + $(ticks "$p") - start[$p]))
done
if [ "$started" = 1 ]; then
  kill "$host" 2>/dev/null
  wait "$host" 2>/dev/null
fi
hz=$(getconf CLK_TCK)
all=$((used[host] + used[helper] + used[web] + used[network] + used[other]))
for k in host helper web network; do
  awk -v u="${used[$k]}" -v hz="$hz" -v s="$MEASURE" 'BEGIN { printf "%7.1f ", 100 * u / hz / s }'
done
awk -v u="$all" -v hz="$hz" -v s="$MEASURE" 'BEGIN { printf "%7.1f\n", 100 * u / hz / s }'
