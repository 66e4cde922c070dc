#!/usr/bin/env bash
# CPU use of the plug-in window while audio plays: runs the test host with the
# editor open and audio running (tarn6_host --hold-editor) inside a private X
# server, lets the page settle, then samples the CPU time of the host process
# and of each of its helper processes (the web-view helper, WebKit's web and
# network processes) over a measuring period. Prints percent of one core.
#
#   benchmarks/editor/editor-cpu.sh [build-dir] [settle-seconds] [measure-seconds]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
SETTLE="${2:-8}"
MEASURE="${3:-20}"
HOST="$BUILD/tests/host/tarn6_host_artefacts/Release/tarn6_host"
[ -x "$HOST" ] || { echo "no test host at $HOST: build the tarn6_host target" >&2; exit 1; }

cat > /tmp/tarn6-editor-cpu.$$.sh <<INNER
#!/usr/bin/env bash
"$HOST" --hold-editor & host=\$!
sleep "$SETTLE"
tree() { echo \$1; for c in \$(ps -o pid= --ppid \$1); do tree \$c; done; }
ticks() { awk '{ sub(/^[0-9]+ \(.*\) /, ""); print \$12 + \$13 }' /proc/\$1/stat 2>/dev/null || echo 0; }
name() { tr '\0' ' ' < /proc/\$1/cmdline | cut -c1-60; }
pids=\$(tree \$host)
declare -A start
for p in \$pids; do start[\$p]=\$(ticks \$p); done
sleep "$MEASURE"
hz=\$(getconf CLK_TCK)
total=0
for p in \$pids; do
  used=\$(( \$(ticks \$p) - \${start[\$p]} ))
  total=\$(( total + used ))
  awk -v u=\$used -v hz=\$hz -v s=$MEASURE -v n="\$(name \$p)" 'BEGIN { printf "%6.1f %%  %s\\n", 100 * u / hz / s, n }' 
done
awk -v u=\$total -v hz=\$hz -v s=$MEASURE 'BEGIN { printf "%6.1f %%  all processes together\\n", 100 * u / hz / s }' 
kill \$host; wait \$host 2>/dev/null || true
INNER
chmod +x /tmp/tarn6-editor-cpu.$$.sh
xvfb-run -a -s "-screen 0 1600x1000x24" /tmp/tarn6-editor-cpu.$$.sh
rm -f /tmp/tarn6-editor-cpu.$$.sh
