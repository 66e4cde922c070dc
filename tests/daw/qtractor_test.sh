#!/usr/bin/env bash
# Tarn6's LV2 in Qtractor, on a private X server and a private JACK server
# (dummy driver).
#
#   qtractor_test.sh <Tarn6.lv2> <artefact folder>
#   (TARN6_ALSA_SEQ_STANDIN: the stand-in sequencer library, see below)
#
# Qtractor's engine needs the JACK server and the kernel's ALSA sequencer
# (/dev/snd/seq) for its MIDI side, and does not start without either. Where
# there is no sequencer (containers, CI), Qtractor runs with a stand-in
# preloaded (alsa_seq_standin.c): a sequencer with no other clients, so the
# MIDI side is empty while the audio runs on JACK for real. The test says so.
#
# 0. A session with one stereo audio track and no plug-in (the control):
#    when Qtractor shows its engine error there, the test is skipped (77)
#    with Qtractor's own message.
# 1. The same session with Tarn6 on the track opens without an error window,
#    and Qtractor's save (SIGUSR1, the session managers' save) writes Tarn6's
#    state with its nine parameters at their defaults.
# 2. The known signal into the track's bus comes back bit for bit.
# 3. Double-clicking Tarn6 in the track opens its window in Qtractor: the page
#    paints, repaints while audio plays, follows Qtractor's tempo (changed
#    while stopped) and bars (the transport rolled), is hidden and shown, and
#    closed and opened again.
# 4. Two values set on the page (window 1 bar, absolute dB) are in the state
#    Qtractor saves; then Tarn6 is removed from the track while the transport
#    rolls and audio runs:
#    its window and helpers go, Qtractor keeps passing audio; Qtractor quits.
# 5. The saved session reopened: the window paints and Qtractor saves the
#    same values again; then Qtractor is killed (SIGKILL) while audio runs.
# After the quit and after the kill no web view helper, WebKit process or
# temporary file may remain.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LV2_BUNDLE="${1:?usage: qtractor_test.sh <Tarn6.lv2> <artefact folder>}"
ARTEFACTS="${2:?}/daw-qtractor"
command -v qtractor >/dev/null || { echo "FAIL: qtractor is missing (scripts/setup.sh installs it)"; exit 1; }
source "$HERE/lv2host_common.sh"
START=$(date +%s)
STANDIN=""
if [ ! -e /dev/snd/seq ]; then
  STANDIN="${TARN6_ALSA_SEQ_STANDIN:-}"
  [ -n "$STANDIN" ] && STANDIN="$(readlink -f "$STANDIN")" # Qtractor starts in another folder
  [ -f "$STANDIN" ] || { echo "FAIL: no /dev/snd/seq here and no stand-in sequencer library (TARN6_ALSA_SEQ_STANDIN=$STANDIN)"; exit 1; }
  note "no ALSA sequencer on this machine (/dev/snd/seq): Qtractor runs with a stand-in sequencer that has no other clients ($(basename "$STANDIN")); its MIDI side is empty, its audio is real JACK"
fi
start_jack

# Qtractor's messages to its standard error, not only its Messages panel.
mkdir -p "$XDG_CONFIG_HOME/rncbc.org"
printf '[Options]\nStdoutCapture=false\n' >"$XDG_CONFIG_HOME/rncbc.org/Qtractor.conf"
# Qt puts its runtime folder into TMPDIR without it.
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

EXPECTED_DEFAULTS="PARAM refMode 0.0000
PARAM threshAir 0.0000
PARAM threshMid 0.0000
PARAM threshMud 0.0000
PARAM threshPres 0.0000
PARAM threshSub 0.0000
PARAM thresholdDb 3.0000
PARAM widthTolerance 15.0000
PARAM windowBars 2.0000"
# Window "1" (the first of the bars choices) and reference mode "absolute dB".
EXPECTED_SET="$(sed -e 's/^PARAM refMode .*/PARAM refMode 1.0000/' -e 's/^PARAM windowBars .*/PARAM windowBars 0.0000/' <<<"$EXPECTED_DEFAULTS")"

session() { # name, with-plugin (0 or 1)
  local dir="$WORK/$1" plugin=""
  mkdir -p "$dir"
  [ "$2" = 1 ] && plugin='    <plugin type="LV2">
     <filename>urn:pellu:tarn6</filename>
     <index>0</index>
     <label>Tarn6</label>
     <activated>true</activated>
    </plugin>'
  cat >"$dir/$1.qtr" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="$1">
 <properties>
  <directory>$dir</directory>
  <sample-rate>48000</sample-rate>
  <tempo>90</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>3</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <devices>
  <audio-engine>
   <audio-bus name="Master" mode="duplex">
    <monitor>false</monitor>
    <channels>2</channels>
    <auto-connect>false</auto-connect>
   </audio-bus>
  </audio-engine>
 </devices>
 <tracks>
  <track name="Mix" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <mute>false</mute>
    <solo>false</solo>
    <record>false</record>
    <monitor>true</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <plugins>
$plugin
   </plugins>
  </track>
 </tracks>
</session>
XML
  echo "$dir/$1.qtr"
}

# Places in Qtractor 0.9.31's main window with its default layout, from the
# window's corner (it comes back where it was when Qtractor last quit).
PLUGIN_ITEM="178 180" # Tarn6 in the track's plug-in list
STOP_BUTTON="207 77"  # the transport's stop
PLAY_BUTTON="240 77"  # the transport's play
TEMPO_FIELD="510 77"  # the tempo and time signature, "90 3/4"
EDITOR_AT="300 300"   # where Tarn6's window is moved, clear of those
# The page's places (1280 x 700 units).
PILL="775 18 220 32"      # "BAR 001 | 00:00 | 90 BPM", top right
WINDOW_1_BAR="965 300"    # the first of the analysis window's bar choices
ABSOLUTE_DB="1170 358"    # reference mode: absolute dB
SETTINGS="805 225 290 110" # the window and reference mode choices
QPORTS=(Qtractor:Master/in_1 Qtractor:Master/in_2 Qtractor:Master/out_1 Qtractor:Master/out_2)

# Qtractor's windows: X's WM_NAME holds only the first part of the title
# ("Error" of "Error — Qtractor"), which xdotool's --name searches.
# The first window Qtractor shows is its main window.
qtractor_windows() { xdotool search --onlyvisible --class '^qtractor$' 2>/dev/null; }
has_main_window() { MAIN_WINDOW="$(qtractor_windows | head -n1)"; [ -n "$MAIN_WINDOW" ]; }
has_error_window() { has_visible_window '^Error$'; }
EDITOR_TITLE='^Tarn6 - Mix'
editor_window() { visible_window "$EDITOR_TITLE"; }
main_at() { # x y: the screen place of a place in the main window
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$MAIN_WINDOW")"
  echo $((X + $1)) $((Y + $2))
}
qclick() { # x y [button [count]]: in the main window
  # shellcheck disable=SC2046
  xdotool mousemove $(main_at "$1" "$2") click --repeat "${4:-1}" --delay 80 "${3:-1}"
}
# Opens a session; sets ENGINE_ERROR when Qtractor shows its error window.
open_qtractor() { # label session-file
  (cd "$WORK/cwd" && LD_PRELOAD="$STANDIN" exec qtractor "$2") >"$WORK/qtractor-$1.log" 2>&1 &
  HOST_PID=$!
  QTR_FILE="$2" QTR_LOG="$WORK/qtractor-$1.log"
  wait_for 60 has_main_window || stop "$1: Qtractor showed no main window within 60 s: $(tail -n 5 "$QTR_LOG")"
  ENGINE_ERROR=0
  # The error window comes while the session opens, the ports once it is open.
  if ! wait_for 30 has_jack_port Qtractor:Master/out_2; then
    has_error_window && ENGINE_ERROR=1
  elif wait_for 3 has_error_window; then
    ENGINE_ERROR=1
  fi
  shot "$1"
}
kill_qtractor() { kill -9 "$HOST_PID" 2>/dev/null; wait "$HOST_PID" 2>/dev/null; HOST_PID=""; }
# Qtractor's save as session managers ask for it (LADISH level 1): SIGUSR1.
save_session() { # label: the session file is written anew
  local before
  before="$(stat -c %Y.%s "$QTR_FILE" 2>/dev/null)"
  sleep 1.1 # a new modification time
  kill -USR1 "$HOST_PID"
  wait_for 20 bash -c "[ \"\$(stat -c %Y.%s '$QTR_FILE')\" != '$before' ] && grep -q '</session>' '$QTR_FILE'" \
    || { fail "$1: Qtractor did not save its session within 20 s of SIGUSR1"; return 1; }
  sleep 0.5 # the whole file
}
check_saved() { # label expected
  local got
  got="$(saved_params "$QTR_FILE" 2>&1)"
  [ "$got" = "$2" ] || fail "$1: Tarn6's state in the session Qtractor saved holds other values than expected:
$(diff <(echo "$2") <(echo "$got") | grep '^[<>]')"
}
# Tarn6's window, opened from its item in the track (double-click).
open_editor() { # label
  # shellcheck disable=SC2086
  qclick $PLUGIN_ITEM 1 2
  wait_for 30 has_visible_window "$EDITOR_TITLE" || { fail "$1: double-clicking Tarn6 in the track opened no window named \"Tarn6 - Mix\""; return 1; }
  # shellcheck disable=SC2086
  xdotool windowmove --sync "$(editor_window)" $EDITOR_AT
  wait_for 30 page_painted || { fail "$1: Tarn6's window in Qtractor did not show the page within 30 s (a blank view)"; shot "$1-blank"; return 1; }
  record_helpers
  shot "$1"
}
grab() { # region file
  local x y w h
  read -r x y w h <<<"$1"
  import -window root -crop "$((w * VIEW_W / 1280))x$((h * VIEW_H / 700))+$((VIEW_X + x * VIEW_W / 1280))+$((VIEW_Y + y * VIEW_H / 700))" +repage "$2" 2>/dev/null
}
pill_changes_within() { # seconds reference
  local deadline=$((SECONDS + $1))
  while [ $SECONDS -lt $deadline ]; do
    grab "$PILL" "$WORK/pill-now.png"
    [ "$(pixels_differing "$2" "$WORK/pill-now.png")" -gt 0 ] && return 0
    sleep 0.3
  done
  return 1
}

# --- 0. the control: Qtractor without the plug-in ------------------------------------
open_qtractor control "$(session control 0)"
if [ "$ENGINE_ERROR" = 1 ]; then
  alsa="$(grep -m1 'seq' "$QTR_LOG")"
  kill_qtractor
  skip "Qtractor $(dpkg-query -W -f='${Version}' qtractor 2>/dev/null) cannot start its engine here without any plug-in${STANDIN:+, with the stand-in sequencer}: its error window says \"The audio/MIDI engine could not be started. Make sure the JACK audio server (jackd) and the ALSA Sequencer kernel module (snd-seq-midi) are up and running\" (${alsa:-no message on its standard error}); screenshot in $ARTEFACTS"
fi
has_jack_port Qtractor:Master/out_2 || { kill_qtractor; skip "Qtractor registered no JACK ports without any plug-in: $(tail -n 5 "$QTR_LOG" | tr '\n' ' ')"; }
kill_qtractor

# --- 1. Tarn6's session opens; Qtractor saves its state ---------------------------------
open_qtractor tarn6 "$(session tarn6 1)"
[ "$ENGINE_ERROR" = 0 ] || stop "Qtractor shows an error window on the session with Tarn6 and none without it: $(tail -n 5 "$QTR_LOG" | tr '\n' ' ')"
has_jack_port Qtractor:Master/out_2 || stop "Qtractor registered no JACK ports on the session with Tarn6, and did without it"
save_session "first save" && check_saved "first save (defaults)" "$EXPECTED_DEFAULTS"

# --- 2. audio bit for bit ------------------------------------------------------------------
check_passthrough "Qtractor's track with Tarn6" "${QPORTS[@]}"

# --- 3. Tarn6's window: painted, tempo and bars, hidden and shown, closed and reopened ----------
open_editor "editor" || stop "Tarn6's window did not open in Qtractor"
start_feed 600 "${QPORTS[0]}" "${QPORTS[1]}"
page_repaints "playing" || fail "the page did not repaint within 20 s while audio played through Qtractor"
# Tempo: the session's 90 BPM 3/4 changed to 140 BPM while stopped.
grab "$PILL" "$WORK/pill-90.png"
sleep 1.5
grab "$PILL" "$WORK/pill-90b.png"
[ "$(pixels_differing "$WORK/pill-90.png" "$WORK/pill-90b.png")" = 0 ] || fail "the transport readout changes while Qtractor is stopped"
# The keys go to Qtractor's field only once it has the focus, which a busy
# machine sometimes gives late: the entry is tried again, up to three times.
set_tempo() { # "bpm n/d"
  xdotool windowfocus --sync "$MAIN_WINDOW" 2>/dev/null
  # shellcheck disable=SC2086
  qclick $TEMPO_FIELD
  sleep 0.3
  xdotool key ctrl+a type --delay 40 "$1"
  xdotool key Return
}
tempo_followed=0
for _ in 1 2 3; do
  set_tempo "140 3/4"
  pill_changes_within 10 "$WORK/pill-90b.png" && { tempo_followed=1; break; }
done
[ $tempo_followed = 1 ] || { fail "the transport readout did not change when Qtractor's tempo was set from 90 to 140 BPM (three attempts)"; shot "tempo-not-followed"; }
grab "$PILL" "$WORK/pill-140.png"
# Bars: the transport rolled.
# shellcheck disable=SC2086
qclick $PLAY_BUTTON
pill_changes_within 10 "$WORK/pill-140.png" || fail "the transport readout did not move when Qtractor's transport rolled"
sleep 2.5
grab "$PILL" "$WORK/pill-rolling.png"
pill_changes_within 10 "$WORK/pill-rolling.png" || fail "the transport readout stopped following Qtractor's rolling transport"
shot "rolling"
convert "$WORK/pill-90b.png" "$WORK/pill-140.png" "$WORK/pill-rolling.png" "$WORK/pill-now.png" -append "$ARTEFACTS/transport-readouts.png"
# From here on the page is live when its transport readout follows the
# rolling transport: with the steady test signal the rest of it settles.
page_follows() { # label
  grab "$PILL" "$WORK/pill-$1.png"
  pill_changes_within 10 "$WORK/pill-$1.png" || { fail "$1: the page's transport readout no longer follows Qtractor's rolling transport"; shot "$1-still"; }
}
# Hidden and shown: the window unmapped and mapped again.
w="$(editor_window)"
hide_and_show "$w" "Tarn6"
page_follows "after hiding and showing"
# Closed (as a window manager's close button does) and opened again: the
# new window takes over the idle web view.
helpers_open="$(helper_pids | sort | tr '\n' ' ')"
python3 "$HERE/xclose.py" "$w"
wait_for 15 no_visible_window "$EDITOR_TITLE" || fail "Tarn6's window did not close on a close request"
kill -0 "$HOST_PID" 2>/dev/null || stop "Qtractor ended when Tarn6's window closed: $(tail -n 5 "$QTR_LOG" | tr '\n' ' ')"
open_editor "reopened-editor" || stop "Tarn6's window did not open again in Qtractor"
[ "$(helper_pids | sort | tr '\n' ' ')" = "$helpers_open" ] || fail "the reopened window runs web view processes [$(helper_pids | sort | tr '\n' ' ')] instead of taking over [$helpers_open]"
page_follows "reopened window"

# --- 4. values set on the page, saved; Tarn6 removed while audio runs; Qtractor quits -------------
grab "$SETTINGS" "$WORK/settings-default.png"
# shellcheck disable=SC2086
click_page $WINDOW_1_BAR
sleep 0.5
# shellcheck disable=SC2086
click_page $ABSOLUTE_DB
sleep 1
grab "$SETTINGS" "$WORK/settings-set.png"
[ "$(pixels_differing "$WORK/settings-default.png" "$WORK/settings-set.png")" -gt 0 ] || fail "the page did not show the two choices clicked"
save_session "save with values set" && check_saved "values set on the page" "$EXPECTED_SET"
cp "$QTR_FILE" "$WORK/tarn6/reopen.qtr"
# shellcheck disable=SC2086
qclick $PLUGIN_ITEM 3 # the item's menu: "&Remove"
sleep 1
shot "plugin-menu"
xdotool key r
wait_for 15 no_visible_window "$EDITOR_TITLE" || fail "Tarn6's window stays after Tarn6 was removed from the track"
wait_for 15 helpers_gone || fail "Tarn6's web view helpers outlive its removal from the track"
kill -0 "$HOST_PID" 2>/dev/null || stop "Qtractor ended when Tarn6 was removed while audio ran: $(tail -n 5 "$QTR_LOG" | tr '\n' ' ')"
shot "removed"
# shellcheck disable=SC2086
qclick $STOP_BUTTON
stop_feed
check_passthrough "Qtractor's track after Tarn6's removal" "${QPORTS[@]}"
save_session "save after the removal" # no question on quitting
python3 "$HERE/xclose.py" "$MAIN_WINDOW"
if ! wait_exit 60; then
  fail "Qtractor did not quit within 60 s of its main window closing"; shot "quit-hangs"; kill_qtractor
elif [ "$HOST_STATUS" != 0 ]; then
  fail "Qtractor exited with status $HOST_STATUS on closing its window: $(tail -n 5 "$QTR_LOG" | tr '\n' ' ')"
fi
check_leftovers "Qtractor quit"

# --- 5. reopened, saved again, killed ----------------------------------------------------------
open_qtractor reopened "$WORK/tarn6/reopen.qtr"
[ "$ENGINE_ERROR" = 0 ] || stop "Qtractor shows an error window on reopening the saved session: $(tail -n 5 "$QTR_LOG" | tr '\n' ' ')"
open_editor "reopened-session" || stop "Tarn6's window did not open in the reopened session"
grab "$SETTINGS" "$WORK/settings-reopened.png"
# The page's glow and grain differ a little from one picture to the next.
[ "$(pixels_differing "$WORK/settings-set.png" "$WORK/settings-reopened.png")" -lt "$(pixels_differing "$WORK/settings-default.png" "$WORK/settings-reopened.png")" ] \
  || fail "the reopened page does not show the choices saved (closer to the defaults' picture than to the choices')"
convert "$WORK/settings-default.png" "$WORK/settings-set.png" "$WORK/settings-reopened.png" -append "$ARTEFACTS/settings-default-set-reopened.png"
start_feed 600 "${QPORTS[0]}" "${QPORTS[1]}"
page_repaints "reopened-session-playing" || fail "the page in the reopened session did not repaint while audio played"
save_session "save after reopening" && check_saved "values after Qtractor's save and reopen" "$EXPECTED_SET"
record_helpers
kill_qtractor
stop_feed
check_leftovers "Qtractor killed"

echo "-- $(($(date +%s) - START)) s"
if [ "$failures" -gt 0 ]; then echo "FAIL: $failures check(s) failed; screenshots in $ARTEFACTS"; exit 1; fi
echo "PASS: Tarn6 in Qtractor $(dpkg-query -W -f='${Version}' qtractor 2>/dev/null)${STANDIN:+ (with the stand-in ALSA sequencer)}: its state saved with nine parameters, audio bit for bit, the page painted in Qtractor's window, following Qtractor's tempo and transport, hidden and shown, closed and reopened, removed while audio ran, values kept through Qtractor's save and reopen, nothing left after quit and kill; screenshots in $ARTEFACTS"
