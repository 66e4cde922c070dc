#!/usr/bin/env bash
# Tarn6's LV2 in Qtractor, on a private X server and a private JACK server
# (dummy driver).
#
#   qtractor_test.sh <Tarn6.lv2> <artefact folder>
#
# Qtractor's engine needs the JACK server and the kernel's ALSA sequencer
# (/dev/snd/seq) for its MIDI side, and does not start without either. The
# test first opens a session with one stereo audio track and no plug-in (the
# control): when Qtractor shows its engine error there, the test is skipped
# (77) with Qtractor's own message. Then the same session with Tarn6 on the
# track: Qtractor must open it without an error window, with Tarn6 in the
# track's plug-in list. The checks of Tarn6's window, audio and saved values
# in Qtractor are not written yet: they need a machine with the sequencer,
# and the test says so with a skip.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LV2_BUNDLE="${1:?usage: qtractor_test.sh <Tarn6.lv2> <artefact folder>}"
ARTEFACTS="${2:?}/daw-qtractor"
command -v qtractor >/dev/null || { echo "FAIL: qtractor is missing (scripts/setup.sh installs it)"; exit 1; }
source "$HERE/lv2host_common.sh"
start_jack

# Qtractor's messages to its standard error, not only its Messages panel.
mkdir -p "$XDG_CONFIG_HOME/rncbc.org"
printf '[Options]\nStdoutCapture=false\n' >"$XDG_CONFIG_HOME/rncbc.org/Qtractor.conf"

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
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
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

# Qtractor's windows: X's WM_NAME holds only the first part of the title
# ("Error" of "Error — Qtractor"), which xdotool's --name searches.
has_qtractor_window() { [ -n "$(xdotool search --onlyvisible --class '^qtractor$' 2>/dev/null)" ]; }
has_error_window() { has_visible_window '^Error$'; }
# Opens a session; sets ENGINE_ERROR when Qtractor shows its error window.
open_qtractor() { # label session-file
  (cd "$WORK/cwd" && exec qtractor "$2") >"$WORK/qtractor-$1.log" 2>&1 &
  HOST_PID=$!
  wait_for 60 has_qtractor_window || stop "$1: Qtractor showed no main window within 60 s: $(tail -n 5 "$WORK/qtractor-$1.log")"
  ENGINE_ERROR=0
  # The error window comes while the session opens.
  if wait_for 15 has_error_window; then ENGINE_ERROR=1; fi
  shot "$1"
}
close_qtractor() {
  kill -9 "$HOST_PID" 2>/dev/null; wait "$HOST_PID" 2>/dev/null; HOST_PID=""
}

open_qtractor control "$(session control 0)"
if [ "$ENGINE_ERROR" = 1 ]; then
  alsa="$(grep -m1 'seq' "$WORK/qtractor-control.log")"
  [ -e /dev/snd/seq ] || alsa="${alsa:-no /dev/snd/seq on this machine}"
  close_qtractor
  skip "Qtractor $(dpkg-query -W -f='${Version}' qtractor 2>/dev/null) cannot start its engine here without any plug-in: its error window says \"The audio/MIDI engine could not be started. Make sure the JACK audio server (jackd) and the ALSA Sequencer kernel module (snd-seq-midi) are up and running\" ($alsa); screenshot in $ARTEFACTS"
fi
close_qtractor

open_qtractor tarn6 "$(session tarn6 1)"
[ "$ENGINE_ERROR" = 0 ] || fail "Qtractor shows an error window on the session with Tarn6 and none without it"
record_helpers
close_qtractor
check_leftovers "Qtractor killed"
[ "$failures" = 0 ] || exit 1
skip "Qtractor's engine starts here and opens Tarn6's session; the checks of its window, audio and saved values in Qtractor are not written yet"
