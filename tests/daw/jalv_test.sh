#!/usr/bin/env bash
# Tarn6's LV2 in jalv (jalv.gtk3, the reference LV2 host), on a private X
# server and a private JACK server (dummy driver).
#
#   jalv_test.sh <Tarn6.lv2> <artefact folder>
#
# 1. jalv finds Tarn6 in ~/.lv2 of a private home: the console jalv lists its
#    nine parameters as controls; lilv, which jalv loads it through, reads
#    the name and the maker (jalv itself shows neither the maker nor a list).
# 2. jalv.gtk3 starts with three values set (-c): its window shows the page,
#    the known signal played through the JACK client comes back bit for bit,
#    the page repaints while it plays, and the window unmapped and mapped
#    again paints and repaints.
# 3. jalv's File > Save writes a state folder holding the three values; the
#    window is closed (as a window manager's close button does, which quits
#    jalv) while audio runs.
# 4. jalv.gtk3 is started again on the saved state (-l), paints, and saves
#    the same values again; then it is killed (SIGKILL) while audio runs.
# After the quit and after the kill no web view helper, WebKit process or
# temporary file may remain. jalv has one window: its close and reopen are
# jalv quit and started again, and removing the plug-in is jalv quitting.
# Exit 77 (skipped) when the private JACK server cannot start.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LV2_BUNDLE="${1:?usage: jalv_test.sh <Tarn6.lv2> <artefact folder>}"
ARTEFACTS="${2:?}/daw-jalv"
for tool in jalv jalv.gtk3 lv2info; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs jalv and lilv-utils)"; exit 1; }
done
source "$HERE/lv2host_common.sh"
URI=urn:pellu:tarn6
JALV_TITLE='^Tarn6$' # jalv names its window after the plug-in
SET=(pellu_tarn6_thresholdDb=5.5 pellu_tarn6_widthTolerance=30 pellu_tarn6_windowBars=0)
EXPECTED="PARAM refMode 0.0000
PARAM threshAir 0.0000
PARAM threshMid 0.0000
PARAM threshMud 0.0000
PARAM threshPres 0.0000
PARAM threshSub 0.0000
PARAM thresholdDb 5.5000
PARAM widthTolerance 30.0000
PARAM windowBars 0.0000"
START=$(date +%s)
start_jack

# --- 1. found, with its nine parameters --------------------------------------------
# The console jalv answers "controls" once the plug-in runs; its property
# controls are named after the parameter URIs.
(sleep 4; echo controls; sleep 2) | (cd "$WORK/cwd" && timeout 30 jalv -n tarn6-list "$URI") >"$WORK/list.log" 2>&1
controls="$(grep -o 'pellu_tarn6_[A-Za-z]* = ' "$WORK/list.log" | cut -d' ' -f1 | sort | tr '\n' ' ')"
want="pellu_tarn6_refMode pellu_tarn6_threshAir pellu_tarn6_threshMid pellu_tarn6_threshMud pellu_tarn6_threshPres pellu_tarn6_threshSub pellu_tarn6_thresholdDb pellu_tarn6_widthTolerance pellu_tarn6_windowBars "
if ! grep -q "^Plugin: *$URI" "$WORK/list.log"; then
  fail "the console jalv did not load $URI from ~/.lv2: $(grep -v '^$' "$WORK/list.log" | tail -n 3 | tr '\n' ' ')"
elif [ "$controls" != "$want" ]; then
  fail "jalv lists Tarn6's controls as [$controls], not the nine parameters [$want]"
fi
info="$(lv2info "$URI" 2>&1)"
grep -q "^[[:space:]]*Name:[[:space:]]*Tarn6$" <<<"$info" || fail "lilv does not read the name Tarn6 from ~/.lv2"
grep -q "^[[:space:]]*Author:[[:space:]]*Pellu$" <<<"$info" || fail "lilv does not read the maker Pellu from ~/.lv2"
check_leftovers "console jalv"

# --- jalv.gtk3 and its window --------------------------------------------------------
start_jalv() { # label, options...
  local label="$1"; shift
  (cd "$WORK/cwd" && exec jalv.gtk3 "$@" "$URI") >"$WORK/jalv-$label.log" 2>&1 &
  HOST_PID=$!
  if ! wait_for 60 has_visible_window "$JALV_TITLE"; then
    kill -0 "$HOST_PID" 2>/dev/null || { echo "FAIL: $label: jalv.gtk3 ended:"; tail -n 10 "$WORK/jalv-$label.log"; exit 1; }
    stop "$label: jalv.gtk3 showed no window named Tarn6 within 60 s"
  fi
  JALV_WINDOW="$(visible_window "$JALV_TITLE")"
  wait_for 30 has_jack_port Tarn6:audio_in_1 || stop "$label: jalv registered no JACK port Tarn6:audio_in_1"
  wait_for 30 page_painted || stop "$label: jalv's window did not show the page within 30 s (a blank view)"
  record_helpers
}
jalv_window() { echo "$JALV_WINDOW"; }
# jalv's File menu, opened with the mouse: the web view takes the keyboard.
save_state() { # label folder
  local w X Y WIDTH HEIGHT WINDOW SCREEN dialog
  w="$(jalv_window)"; eval "$(xdotool getwindowgeometry --shell "$w")"
  xdotool mousemove $((X + 18)) $((Y + 12)) click 1
  sleep 0.5
  xdotool mousemove $((X + 45)) $((Y + 37)) click 1 # "Save"
  wait_for 15 has_visible_window '^Save State$' || { fail "$1: jalv's Save State dialog did not open"; return 1; }
  dialog="$(visible_window '^Save State$')"
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool type --delay 10 "$2"
  # The name field may take the first Return for its completion.
  for _ in 1 2 3; do
    xdotool key Return
    wait_for 5 test -f "$2/state.ttl" && break
  done
  [ -f "$2/state.ttl" ] || { fail "$1: jalv saved no state into $2"; shot "$1-no-state"; return 1; }
  wait_for 5 no_visible_window '^Save State$'
}
check_saved() { # label folder
  local got
  got="$(saved_params "$2/state.ttl" 2>&1)"
  [ "$got" = "$EXPECTED" ] || fail "$1: the state jalv saved holds other values than set:
$(diff <(echo "$EXPECTED") <(echo "$got") | grep '^[<>]')"
}
jack_ports_of_tarn6() { jack_lsp 2>/dev/null | grep '^Tarn6:audio_' | sort | tr '\n' ' '; }

# --- 2. the window, audio bit for bit ------------------------------------------------
controls=()
for c in "${SET[@]}"; do controls+=(-c "$c"); done
start_jalv first "${controls[@]}"
shot "jalv-window"
[ "$(jack_ports_of_tarn6)" = "Tarn6:audio_in_1 Tarn6:audio_in_2 Tarn6:audio_out_1 Tarn6:audio_out_2 " ] \
  || fail "jalv's JACK client has other audio ports: $(jack_ports_of_tarn6)"
check_passthrough "jalv" Tarn6:audio_in_1 Tarn6:audio_in_2 Tarn6:audio_out_1 Tarn6:audio_out_2
start_feed 600 Tarn6:audio_in_1 Tarn6:audio_in_2
page_repaints "jalv-playing" || fail "the page did not repaint within 20 s while audio played through jalv"
w="$(jalv_window)"
[ -n "$w" ] || stop "jalv's window is gone while audio plays: $(tail -n 5 "$WORK/jalv-first.log" | tr '\n' ' ')"
hide_and_show "$w" "jalv"
page_repaints "jalv-after-hide-show" || fail "after hiding and showing, the page no longer repaints"
record_helpers
[ -n "$(helper_pids)" ] || fail "no web view helper runs for jalv's open window"

# --- 3. saved, then closed while audio runs -------------------------------------------
save_state first "$WORK/state1" && check_saved "saved state" "$WORK/state1"
python3 "$HERE/xclose.py" "$(jalv_window)"
if ! wait_exit 30; then
  fail "jalv did not quit within 30 s of its window closing"; shot "jalv-quit-hangs"; kill -9 "$HOST_PID"; HOST_PID=""
elif [ "$HOST_STATUS" != 0 ]; then
  fail "jalv exited with status $HOST_STATUS on closing its window: $(tail -n 5 "$WORK/jalv-first.log" | tr '\n' ' ')"
fi
check_leftovers "jalv quit"

# --- 4. reopened on the saved state, then killed --------------------------------------
start_jalv reopened -l "$WORK/state1"
shot "jalv-reopened"
wait_for 10 has_jack_port Tarn6:audio_in_1 && start_feed 600 Tarn6:audio_in_1 Tarn6:audio_in_2
page_repaints "jalv-reopened-playing" || fail "the reopened window's page did not repaint while audio played"
save_state reopened "$WORK/state2" && check_saved "state saved after reopening" "$WORK/state2"
record_helpers
kill -9 "$HOST_PID"; wait "$HOST_PID" 2>/dev/null; HOST_PID=""
stop_feed
check_leftovers "jalv killed"

echo "-- $(($(date +%s) - START)) s"
if [ "$failures" -gt 0 ]; then echo "FAIL: $failures check(s) failed; screenshots in $ARTEFACTS"; exit 1; fi
echo "PASS: Tarn6 in jalv $(dpkg-query -W -f='${Version}' jalv 2>/dev/null): found with nine parameters, audio bit for bit, the page painted, hidden and shown, values kept through jalv's saved state, nothing left after quit and kill; screenshots in $ARTEFACTS"
