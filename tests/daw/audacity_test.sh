#!/usr/bin/env bash
# Tarn6's LV2 in Audacity, on a private X server with a private home.
#
#   audacity_test.sh <Tarn6.lv2> <artefact folder>
#
# Audacity scans ~/.lv2 and the system's LV2 folders when it starts, loads
# each plug-in once, and records the result in its plugin registry
# (pluginregistry.cfg: Valid=1, or Valid=0 and the plug-in listed in its
# "Incompatible plugin(s) found" window). Tarn6 must be valid, as the LV2
# plug-ins of Debian's packages in /usr/lib/lv2 are in the same scan (the
# control: when none of them is valid, Audacity's LV2 support itself does not
# work here, and the test is skipped). Audacity quits (Ctrl+Q), and then no
# web view helper, WebKit process or temporary file may remain. Its
# mod-script-pipe module is enabled for the checks that follow; a script's
# commands wait behind Audacity's start-up windows, so they are answered
# with the keyboard.
# The checks of the applied effect, its window and the saved project follow
# once Audacity loads Tarn6.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LV2_BUNDLE="${1:?usage: audacity_test.sh <Tarn6.lv2> <artefact folder>}"
ARTEFACTS="${2:?}/daw-audacity"
command -v audacity >/dev/null || { echo "FAIL: audacity is missing (scripts/setup.sh installs it)"; exit 1; }
source "$HERE/lv2host_common.sh"
VERSION="$(dpkg-query -W -f='${Version}' audacity 2>/dev/null)"
MODULE=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$MODULE" ] || { echo "FAIL: Audacity's mod-script-pipe module is missing ($MODULE)"; exit 1; }

# The scripting module enabled, as Audacity records a module the user allowed.
CONFIG="$XDG_CONFIG_HOME/audacity"
mkdir -p "$CONFIG"
cat >"$CONFIG/audacity.cfg" <<CFG
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$MODULE
[ModuleDateTime]
mod-script-pipe=$(date -r "$MODULE" +%Y-%m-%dT%H:%M:%S)
[GUI]
ShowSplashScreen=0
[Update]
DefaultUpdatesChecking=0
UpdateNoticeShown=1
CFG
REGISTRY="$CONFIG/pluginregistry.cfg"
# The scripting module's two pipes have fixed names in /tmp and stay after
# Audacity quits: removed at the end when this test made them.
PIPES=(/tmp/audacity_script_pipe.to.$(id -u) /tmp/audacity_script_pipe.from.$(id -u))
OWN_PIPES=()
for p in "${PIPES[@]}"; do [ -e "$p" ] || OWN_PIPES+=("$p"); done
remove_own_pipes() { [ ${#OWN_PIPES[@]} = 0 ] || rm -f "${OWN_PIPES[@]}"; cleanup; }
trap remove_own_pipes EXIT

(cd "$WORK/cwd" && exec audacity) >"$WORK/audacity.log" 2>&1 &
HOST_PID=$!
wait_for 90 has_visible_window '^Audacity$' || stop "Audacity showed no main window within 90 s: $(grep -v '^$' "$WORK/audacity.log" | tail -n 3 | tr '\n' ' ')"
# The scan is done when Audacity has written its registry.
wait_for 60 grep -q '^Path=urn:pellu:tarn6$' "$REGISTRY" 2>/dev/null
sleep 2
shot "audacity-started"
record_helpers

# One registry entry: its Valid line.
validity() { # plug-in path
  awk -v path="Path=$1" '$0 == path { found = 1 } found && /^Valid=/ { print substr($0, 7); exit }' "$REGISTRY" 2>/dev/null
}
valid_system=$(grep -c '^Path=urn:ardour:' "$REGISTRY" 2>/dev/null)
valid_ok=0
for p in $(grep '^Path=urn:ardour:' "$REGISTRY" 2>/dev/null | cut -d= -f2-); do
  [ "$(validity "$p")" = 1 ] && valid_ok=$((valid_ok + 1))
done
tarn6="$(validity urn:pellu:tarn6)"
incompatible=""
has_visible_window '^New Plugins$' && incompatible=" Audacity's \"Incompatible plugin(s) found\" window lists it;"

# Its start-up windows answered with their default button (Return), then
# Audacity quit with its own key binding (Ctrl+Q).
for title in '^New Plugins$' '^Welcome to Audacity!$' '^Automatic Crash Recovery$'; do
  w="$(visible_window "$title")"
  [ -n "$w" ] || continue
  xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key Return
  wait_for 5 no_visible_window "$title" || { xdotool key Escape; wait_for 5 no_visible_window "$title"; } || note "Audacity's window \"$title\" did not close with Return"
done
w="$(visible_window '^Audacity$')"
xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key ctrl+q
if ! wait_exit 30; then
  fail "Audacity did not quit within 30 s of Ctrl+Q"; shot "audacity-quit-hangs"
  kill -9 "$HOST_PID" 2>/dev/null; wait "$HOST_PID" 2>/dev/null; HOST_PID=""
elif [ "$HOST_STATUS" != 0 ]; then
  fail "Audacity exited with status $HOST_STATUS: $(grep -v '^$' "$WORK/audacity.log" | tail -n 3 | tr '\n' ' ')"
fi
# Audacity keeps its own temporary folder, empty, after a clean quit: an
# empty one is not a leftover; anything in it is.
rmdir "$TMPDIR"/audacity-* 2>/dev/null
check_leftovers "Audacity quit"

if [ "$valid_ok" = 0 ]; then
  skip "Audacity $VERSION loads none of the system's LV2 plug-ins here ($valid_system found in /usr/lib/lv2), without Tarn6 too; screenshots in $ARTEFACTS"
fi
case "$tarn6" in
  1) ;;
  "") fail "Audacity $VERSION did not find Tarn6 in ~/.lv2 (no registry entry for urn:pellu:tarn6)" ;;
  *) fail "Audacity $VERSION found Tarn6 in ~/.lv2 but could not load it (its registry says Valid=$tarn6);$incompatible $valid_ok of the $valid_system LV2 plug-ins in /usr/lib/lv2 load in the same scan. Audacity 3.2.4 gives buf-size:maxBlockLength as an atom:Int of 8 bytes, and the LV2 wrapper's instantiate returns no instance when it cannot read that option" ;;
esac
[ "$failures" = 0 ] || { echo "FAIL: $failures check(s) failed; screenshots in $ARTEFACTS"; exit 1; }
skip "Audacity $VERSION loads Tarn6; the checks of its applied effect, window and saved project are not written yet"
