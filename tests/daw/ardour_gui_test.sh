#!/usr/bin/env bash
# Tarn6's window in Ardour 7's GUI, on a private X server and Ardour's dummy
# audio backend (a noise source monitored through the track).
#
#   ardour_gui_test.sh <Tarn6.vst3> <tarn6-triage> <artefact folder> <Tarn6.lv2> [<tarn6_demo_wav>]
#
# Run 0: a session with four instances whose windows stay closed starts no
#   web engine while Ardour's GUI loads it and shows the mixer.
# Run 1, with JUCE's own file dialog (zenity and kdialog kept off PATH):
#   the window is opened from the mixer strip with the transport rolling; its
#   page must paint and follow the transport. It is hidden and shown 5 times,
#   its editor destroyed and recreated 3 times (generic controls and back; the
#   new editor takes over the web view the old one left),
#   the log exported (cancelled, saved, EXPORT pressed twice), the plug-in
#   removed while rolling, and Ardour quit.
# Run 2, with zenity on PATH: the same exports through zenity, and the editor
#   destroyed while the dialog is open.
# Run 3, the LV2 Tarn6 (its X11 window embedded by Ardour): the page paints
#   and follows the transport, hides and shows, and Ardour quits.
# Run 4, the LV2 again: Ardour is killed with the window open.
# Run 5, not in the default runs (CTest daw.ardour-export): tarn6-triage's demo
#   mix on a track and Tarn6 on the master bus. The session is exported
#   through Ardour's own export (freewheeling) with the window open; the
#   page's EXPORT report must then agree with tarn6-triage's report on the
#   exported file (reportmatch.py). Then, at Ardour's buffer of 1,024, the
#   page's footer is photographed every 20 ms for 10 s of playback and must
#   read "GATE: ACTIVE" in every picture.
# Ardour must not crash, its working directory must stay where it was, and no
# helper process (web view, zenity) or temporary file may outlive it, whether
# it quits or is killed.
# TARN6_ARDOUR_GUI_RUNS (say "3 4") runs only the runs it names. The run
# "cpu", never run by default, is a benchmark: the CPU time of the window's
# processes playing, stopped and hidden; with TARN6_ARDOUR_DEVICE="Sine Sweep"
# the dummy backend's input drifts, so flags are logged and the alert shows.
# Exit 77 (skipped) only when Ardour itself cannot start.
#
# Ardour's windows are found by name; its mixer and transport are driven by
# its own key bindings (Alt+M, Space, Delete, Ctrl+S, Ctrl+Q). The plug-in in
# the strip's processor box is found by Ardour's colour for a pre-fader
# plug-in, and the page's EXPORT button and transport readout by their place
# on the page, which scales with the window.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/session_lua.sh"
COMMON="$HERE/../common"
BUNDLE="${1:?usage: ardour_gui_test.sh <Tarn6.vst3> <tarn6-triage> <artefact folder> <Tarn6.lv2>}"
TRIAGE="${2:?}"
LV2_BUNDLE="${4:?}"
DEMO_WAV_TOOL="${5:-}" # run 5 only
RUNS="${TARN6_ARDOUR_GUI_RUNS:-0 1 2 3 4}"
ARTEFACTS="${3:?}/daw-ardour-gui"
[ "$RUNS" = 5 ] && ARTEFACTS="$3/daw-ardour-export" # a CTest of its own
wanted() { [[ " $RUNS " == *" $1 "* ]]; }
SKIP=77

for tool in ardour ardour7-lua; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done
for tool in Xvfb xdotool import convert compare python3 zenity; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
for b in "$BUNDLE" "$LV2_BUNDLE"; do [ -d "$b" ] || { echo "FAIL: no plug-in bundle at $b"; exit 1; }; done
BUNDLE="$(cd "$BUNDLE" && pwd)"
rm -rf "$ARTEFACTS" && mkdir -p "$ARTEFACTS"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarn6-ardour-gui.XXXXXX")"
XVFB_PID=""
ARDOUR_PID=""
cleanup() {
  [ -n "$ARDOUR_PID" ] && kill -9 "$ARDOUR_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "${TARN6_KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
stop() { echo "FAIL: $*"; shot "failure"; exit 1; } # nothing after it can run
note() { echo "-- $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
SAVE_CLICKED_MS=0

# --- private home, plug-in scan, session -------------------------------------
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache"
export XDG_DATA_HOME="$WORK/home/.local/share" TMPDIR="$WORK/tmp"
unset LV2_PATH # Ardour looks in ~/.lv2 then
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/Desktop" "$XDG_CONFIG_HOME/ardour7" "$TMPDIR" "$WORK/cwd"
cp -a "$BUNDLE" "$HOME/.vst3/"
cp -a "$LV2_BUNDLE" "$HOME/.lv2/"
DESKTOP="$HOME/Desktop"

SCANNER=/usr/lib/ardour7/ardour-vst3-scanner
if [ -x "$SCANNER" ]; then
  if ! LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$SCANNER" -f -v "$HOME/.vst3/$(basename "$BUNDLE")" >"$WORK/scan.log" 2>&1 \
    || ! grep -q "Found Plugin: Tarn6" "$WORK/scan.log"; then
    echo "FAIL: Ardour's VST3 scanner did not index Tarn6"; cat "$WORK/scan.log"; exit 1
  fi
fi

# No first-run wizard (.a7), and the dummy backend started without asking.
DEVICE="${TARN6_ARDOUR_DEVICE:-Pink Noise}"
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="" device="$DEVICE" input-device="$DEVICE" output-device="$DEVICE" sample-rate="48000" buffer-size="1024" n-periods="2" input-latency="0" output-latency="0" input-channels="0" output-channels="0" active="1" use-buffered-io="0" midi-option="" lru="1700000000"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

NAME=tarn6
SESSION="$WORK/$NAME"
FOUR_SESSION="$WORK/four"
LV2_SESSION="$WORK/lv2"
# Runs 0 to 4 and cpu share three sessions, made together.
first_sessions_wanted() { local r; for r in 0 1 2 3 4 cpu; do wanted "$r" && return 0; done; return 1; }
if first_sessions_wanted; then
{ new_session_lua "$DEVICE" "$SESSION" "$NAME"
  cat <<LUA
-- The backend's noise reaches the plug-in through input monitoring. The
-- control takes its value in a process cycle: a session saved before then
-- would hear nothing.
function monitor_input(t)
  t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  for _ = 1, 50 do
    if t:monitoring_control():get_value() == ARDOUR.MonitorChoice.MonitorInput then return end
    sleep(0.1)
  end
  error("input monitoring not set")
end
monitor_input(t)
local p = ARDOUR.LuaAPI.new_plugin(s, "Tarn6", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "Tarn6 not found by Ardour's VST3 scan")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "Tarn6 could not be inserted")
s:save_state("", false, false, false, false, false)
print("SESSION READY")
close_session()
-- A second session: four instances on one track, whose windows stay closed.
s = create_session("$FOUR_SESSION", "four", 48000)
assert(s, "session not created")
local four = s:new_audio_track(2, 2, nil, 1, "Four", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
for i = 0, 3 do
  local q = ARDOUR.LuaAPI.new_plugin(s, "Tarn6", ARDOUR.PluginType.VST3, "")
  assert(not q:isnil(), "Tarn6 not found by Ardour's VST3 scan")
  assert(four:add_processor_by_index(q, i, nil, true) == 0, "Tarn6 could not be inserted")
end
s:save_state("", false, false, false, false, false)
print("FOUR READY")
close_session()
-- A third: the LV2 Tarn6, monitoring the noise as in the first.
s = create_session("$LV2_SESSION", "lv2", 48000)
assert(s, "session not created")
t = new_mix_track(s)
monitor_input(t)
p = ARDOUR.LuaAPI.new_plugin(s, "urn:pellu:tarn6", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "the LV2 Tarn6 not found by Ardour")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "the LV2 Tarn6 could not be inserted")
s:save_state("", false, false, false, false, false)
print("LV2 READY")
close_session()
quit()
LUA
} >"$WORK/make.lua"
if ! timeout 180 ardour7-lua "$WORK/make.lua" >"$WORK/make.log" 2>&1 || ! grep -q "LV2 READY" "$WORK/make.log"; then
  if grep -q "Tarn6" "$WORK/make.log"; then
    echo "FAIL: Ardour did not take Tarn6 into the session:"; tail -n 5 "$WORK/make.log"; exit 1
  fi
  echo "SKIP: Ardour could not make the session headless:"; tail -n 5 "$WORK/make.log"; exit $SKIP
fi
# The headless tool names the backend differently; without the hint the GUI
# does not stop to warn about a changed audio device.
sed -i '/<EngineHints/d' "$SESSION/$NAME.ardour" "$FOUR_SESSION/four.ardour" "$LV2_SESSION/lv2.ardour"
cp -a "$SESSION" "$WORK/pristine-tarn6"
cp -a "$LV2_SESSION" "$WORK/pristine-lv2"
fi

# Run 5's session: tarn6-triage's demo mix on a track, played from disk, and
# Tarn6 on the master bus. Ardour's headless tool cannot import a file, so a
# short take is recorded and its files replaced by the demo mix's channels;
# the region and the session's range are then stretched to the song.
DEMO_SESSION="$WORK/demo"
make_demo_session() {
  [ -x "$DEMO_WAV_TOOL" ] || { echo "FAIL: run 5 needs tarn6_demo_wav (the fifth argument)"; exit 1; }
  "$DEMO_WAV_TOOL" "$WORK/demo-mix.wav" || { echo "FAIL: tarn6_demo_wav wrote no demo mix"; exit 1; }
  { new_session_lua "Silence" "$DEMO_SESSION" demo
    cat <<LUA
t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
s:maybe_enable_record(false)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
s:disable_record(false, false)
t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
s:save_state("", false, false, false, false, false)
print("TAKE REGIONS", t:playlist():region_list():size())
close_session()
quit()
LUA
  } >"$WORK/demo-take.lua"
  local take_dir="$DEMO_SESSION/interchange/demo/audiofiles" left right frames
  if ! timeout 180 ardour7-lua "$WORK/demo-take.lua" >"$WORK/demo-take.log" 2>&1 || ! grep -q "TAKE REGIONS 1" "$WORK/demo-take.log"; then
    echo "SKIP: Ardour could not record the demo session's take headless:"; tail -n 5 "$WORK/demo-take.log"; exit $SKIP
  fi
  left="$(ls "$take_dir"/*%L.wav | head -n1)" right="$(ls "$take_dir"/*%R.wav | head -n1)"
  python3 "$HERE/wavtool.py" put "$left" "$WORK/demo-mix.wav" 0 && python3 "$HERE/wavtool.py" put "$right" "$WORK/demo-mix.wav" 1 \
    || { echo "FAIL: the demo mix could not be put into the take"; exit 1; }
  rm -rf "$DEMO_SESSION/peaks"
  frames=$((($(stat -c %s "$left") - 44) / 4)) # a plain mono float WAV
  cat >"$WORK/demo-fill.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$DEMO_SESSION", "demo")
assert(s, "session not loaded")
local t = s:route_by_name("Mix"):to_track()
for r in t:playlist():region_list():iter() do
  r:trim_to(Temporal.timepos_t(0), Temporal.timecnt_t($frames))
  r:to_audioregion():set_fade_in_active(false)
  r:to_audioregion():set_fade_out_active(false)
  print("REGION", r:position():samples(), r:start():samples(), r:length():samples())
end
s:locations():session_range_location():set_end(Temporal.timepos_t($frames), false)
-- Nothing but the song reaches the master bus: the track plays its disk, unpanned.
t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
for route in s:get_routes():iter() do route:panner_shell():set_bypassed(true) end
local p = ARDOUR.LuaAPI.new_plugin(s, "Tarn6", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "Tarn6 not found by Ardour's VST3 scan")
assert(s:master_out():add_processor_by_index(p, 0, nil, true) == 0, "Tarn6 could not be inserted on the master bus")
s:save_state("", false, false, false, false, false)
print("DEMO READY")
close_session()
quit()
LUA
  if ! timeout 180 ardour7-lua "$WORK/demo-fill.lua" >"$WORK/demo-fill.log" 2>&1 || ! grep -q "DEMO READY" "$WORK/demo-fill.log" \
    || ! grep -q "^REGION 0 0 $frames\$" "$WORK/demo-fill.log"; then
    echo "FAIL: the demo session could not be made:"; grep -v "^$" "$WORK/demo-fill.log" | tail -n 5; exit 1
  fi
  sed -i '/<EngineHints/d' "$DEMO_SESSION/demo.ardour"
  cp -a "$DEMO_SESSION" "$WORK/pristine-demo"
}
if wanted 5; then make_demo_session; fi
cp -a "$XDG_CONFIG_HOME/ardour7" "$WORK/pristine-config"
# A run that needs it starts from one of the sessions and Ardour's
# configuration as they were made (Ardour saves its window layout and the
# session's changes when it quits).
fresh_start() { # session name: tarn6 or lv2
  NAME="$1" SESSION="$WORK/$1"
  rm -rf "$SESSION" "$XDG_CONFIG_HOME/ardour7"
  cp -a "$WORK/pristine-$1" "$SESSION"
  cp -a "$WORK/pristine-config" "$XDG_CONFIG_HOME/ardour7"
}

# --- X server and window helpers -----------------------------------------------
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 2400x1200x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "FAIL: Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
DISPLAY=":$(head -n1 "$WORK/display")"
export DISPLAY

shot_count=0
shot() { # label: the whole screen into the artefacts
  shot_count=$((shot_count + 1))
  import -window root "$ARTEFACTS/$(printf %02d "$shot_count")-$1.png" 2>/dev/null
}

wait_for() { # seconds command...: polls every 0.2 s
  local tries=$(($1 * 5)); shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.2; done
  return 1
}

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_visible_window() { [ -n "$(visible_window "$1")" ]; }
no_visible_window() { [ -z "$(visible_window "$1")" ]; }
PLUGIN_WINDOW='^Mix: Tarn6 \(by Pellu\)'
DIALOG_WINDOW='^Export Tarn6 Section'

# The editor's web view: the largest visible window of JUCE's helper.
VIEW_X=0 VIEW_Y=0 VIEW_W=0 VIEW_H=0
find_view() {
  local w geometry best=0
  for w in $(xdotool search --onlyvisible --name 'juce_linux_subprocess' 2>/dev/null); do
    geometry="$(xdotool getwindowgeometry --shell "$w")" || continue
    eval "$geometry"
    if [ $((WIDTH * HEIGHT)) -gt $best ]; then
      best=$((WIDTH * HEIGHT)); VIEW_X=$X VIEW_Y=$Y VIEW_W=$WIDTH VIEW_H=$HEIGHT
    fi
  done
  [ $best -gt 100000 ]
}

# Page places, measured on the 1280 x 700 page; the page scales with the view.
view_px() { echo $(($1 * VIEW_W / 1280)) $(($2 * VIEW_H / 700)); }
crop_of() { # x y w h (page units) -> an ImageMagick crop of the screen
  local x y w h
  read -r x y <<<"$(view_px "$1" "$2")"; read -r w h <<<"$(view_px "$3" "$4")"
  echo "${w}x${h}+$((VIEW_X + x))+$((VIEW_Y + y))"
}
PILL="775 18 220 32"            # "BAR 012 | 00:21 | 120 BPM", top right
EXPORT_BUTTON="1185 459 62 21"  # EXPORT in the correction log's title
grab() { # region file: part of the screen
  # shellcheck disable=SC2086
  import -window root -crop "$(crop_of $1)" +repage "$2" 2>/dev/null
}
grab_view() { import -window root -crop "${VIEW_W}x${VIEW_H}+${VIEW_X}+${VIEW_Y}" +repage "$1" 2>/dev/null; }
pixels_differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# Whether the page repaints (the noise on its meters) within 15 s: Ardour may
# take a few seconds after rolling before audio reaches the plug-in. A still
# page leaves its two pictures and the screen in the artefacts.
page_repaints() { # label
  local first="$WORK/$1-first.png" last="$WORK/$1-last.png"
  grab_view "$first"
  for _ in $(seq 30); do
    sleep 0.5
    grab_view "$last"
    [ "$(pixels_differing "$first" "$last")" -gt 2000 ] && return 0
  done
  cp "$first" "$ARTEFACTS/$1-still-first.png"; cp "$last" "$ARTEFACTS/$1-still-last.png"; shot "$1-still"
  return 1
}

click_page() { # x y (page units)
  local x y
  read -r x y <<<"$(view_px "$1" "$2")"
  xdotool mousemove $((VIEW_X + x)) $((VIEW_Y + y)) click 1
  xdotool mousemove 5 1190 # away, so no hover or tooltip stays on the page
}

export_click() { click_page 1215 469; } # the page's EXPORT

# "SAVED ✓" fills the button green.
saved_shown() {
  grab "$EXPORT_BUTTON" "$WORK/button.png"
  local green
  green="$(convert "$WORK/button.png" -fuzz 12% -fill black +opaque 'srgb(48,215,163)' -fill white -opaque 'srgb(48,215,163)' \
    -format '%[fx:int(mean*w*h)]' info: 2>/dev/null)"
  [ "${green:-0}" -gt 200 ]
}
saved_seen_within() { wait_for "$1" saved_shown; }

main_window() { visible_window "^\\*?$NAME - Ardour\$"; } # "*tarn6 - Ardour" while unsaved
has_main_window() { [ -n "$(main_window)" ]; }
ardour_key() { # keys for Ardour's main window
  local w; w="$(main_window)"
  [ -n "$w" ] || return 1
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --clearmodifiers "$@"
}

# The plug-in's entry in the processor box: Ardour's pre-fader plug-in colour.
PROC_X="" PROC_Y=""
find_processor() {
  # The pointer away first: a hovered entry is drawn lighter.
  xdotool mousemove 5 1190
  sleep 0.3
  import -window root "$WORK/screen.png" 2>/dev/null || return 1
  local box
  box="$(convert "$WORK/screen.png" -crop 1400x800+0+0 +repage -fuzz 3% -fill black +opaque 'srgb(102,48,48)' -trim \
    -format '%w %h %X %Y' info: 2>/dev/null)" || return 1
  local w h x y
  read -r w h x y <<<"$box"
  [ "${w:-0}" -ge 40 ] && [ "${w:-0}" -le 200 ] && [ "${h:-0}" -ge 8 ] && [ "${h:-0}" -le 40 ] || return 1
  PROC_X=$((x + w / 2)) PROC_Y=$((y + h / 2))
}
processor_gone() { ! find_processor; }

double_click_processor() { # [alt]
  find_processor || return 1
  if [ "${1:-}" = alt ]; then
    xdotool mousemove "$PROC_X" "$PROC_Y" keydown alt click --repeat 2 --delay 80 1 keyup alt
  else
    xdotool mousemove "$PROC_X" "$PROC_Y" click --repeat 2 --delay 80 1
  fi
}

# Helper processes of this Ardour: JUCE's web view helper (named after our
# private home's bundle) and its WebKit children; zenity is its own child.
# Every one seen is checked again once Ardour has quit.
helper_pids() {
  local p
  for p in $(pgrep -f "juce_linux_subprocess $HOME/"); do
    echo "$p"; pgrep -P "$p"
  done
}
record_helpers() { helper_pids >>"$WORK/helpers-seen"; }
webview_pid() { pgrep -f "juce_linux_subprocess $HOME/" | head -n1; }
zenity_children() { ps -o pid=,stat=,comm= --ppid "$ARDOUR_PID" 2>/dev/null | awk '$3 == "zenity"'; }
zenity_zombies() { zenity_children | awk '$2 ~ /^Z/'; }
ardour_cwd() { readlink "/proc/$ARDOUR_PID/cwd"; }

# Shows the plug-in window out of the strip's way: at (700, 250).
show_plugin_window() { # [alt]
  local w
  double_click_processor "$@" || return 1
  wait_for 20 has_visible_window "$PLUGIN_WINDOW" || return 1
  w="$(visible_window "$PLUGIN_WINDOW")"
  xdotool windowmove --sync "$w" 700 250 2>/dev/null || xdotool windowmove "$w" 700 250
  sleep 0.5
}
hide_plugin_window() {
  local w; w="$(visible_window "$PLUGIN_WINDOW")"
  [ -n "$w" ] || return 1
  python3 "$HERE/xclose.py" "$w"
  wait_for 10 no_visible_window "$PLUGIN_WINDOW"
}
# The page is up once the view shows more than its background.
page_painted() {
  find_view || return 1
  grab_view "$WORK/view.png"
  local spread
  spread="$(convert "$WORK/view.png" -colorspace gray -format '%[fx:int(standard_deviation*1000)]' info: 2>/dev/null)"
  [[ "$spread" =~ ^[0-9]+$ ]] && [ "$spread" -gt 30 ]
}
show_editor() { show_plugin_window && wait_for 30 page_painted && sleep 1 && find_view; }

start_ardour() { # label, with PATH as it should be for Ardour
  (cd "$WORK/cwd" && exec ardour -n -a "$SESSION/$NAME.ardour") >"$WORK/ardour-$1.log" 2>&1 &
  ARDOUR_PID=$!
  if ! wait_for 120 has_main_window; then
    shot "no-ardour-window"
    if ! kill -0 "$ARDOUR_PID" 2>/dev/null; then
      echo "SKIP: Ardour did not start:"; tail -n 15 "$WORK/ardour-$1.log"; exit $SKIP
    fi
    echo "SKIP: Ardour's editor window never opened on the session:"; tail -n 15 "$WORK/ardour-$1.log"; exit $SKIP
  fi
  sleep 2
  CWD_BEFORE="$(ardour_cwd)"
  find_processor || ardour_key alt+m || stop "no Ardour main window to show the mixer in"
  wait_for 20 find_processor || stop "Tarn6 not found in the mixer strip's processor box"
}

quit_ardour() { # label
  ardour_key ctrl+s
  sleep 1
  ardour_key ctrl+q
  # Ardour asks when the session changed since the save; Return is its
  # default answer, "Save and quit".
  if wait_for 5 has_visible_window '^Unsaved Session$'; then
    xdotool windowfocus --sync "$(visible_window '^Unsaved Session$')" 2>/dev/null
    xdotool key Return
  fi
  local status
  if wait_for 60 bash -c "! kill -0 $ARDOUR_PID 2>/dev/null"; then
    wait "$ARDOUR_PID"; status=$?
    if [ "$status" -ge 128 ]; then
      fail "$1: Ardour died of signal $((status - 128))"; tail -n 20 "$WORK/ardour-$1.log"
    elif [ "$status" != 0 ]; then
      fail "$1: Ardour exited with status $status"; tail -n 20 "$WORK/ardour-$1.log"
    fi
  else
    shot "$1-quit-hangs"
    fail "$1: Ardour did not quit within 60 s"
    if command -v gdb >/dev/null; then # where it hangs, for the artefacts
      timeout 120 gdb -p "$ARDOUR_PID" -batch -ex "thread apply all bt" >"$ARTEFACTS/$1-quit-hang-stacks.txt" 2>&1
    fi
    kill -9 "$ARDOUR_PID" 2>/dev/null
  fi
  ARDOUR_PID=""
}

# Stopped, the transport readout stands still; rolling, it moves and so does
# the rest of the page (the noise on its meters). Starts the transport.
check_follows_transport() { # label
  grab "$PILL" "$WORK/pill-0.png"; sleep 1.5; grab "$PILL" "$WORK/pill-1.png"
  [ "$(pixels_differing "$WORK/pill-0.png" "$WORK/pill-1.png")" = 0 ] || fail "$1: the transport readout changes while stopped"
  ardour_key space
  sleep 3
  grab "$PILL" "$WORK/pill-2.png"; grab_view "$WORK/view-2.png"
  sleep 2.5
  grab "$PILL" "$WORK/pill-3.png"; grab_view "$WORK/view-3.png"
  cp "$WORK/view-2.png" "$ARTEFACTS/$1-page-rolling-1.png"; cp "$WORK/view-3.png" "$ARTEFACTS/$1-page-rolling-2.png"
  convert "$WORK/pill-1.png" "$WORK/pill-2.png" "$WORK/pill-3.png" -append "$ARTEFACTS/$1-transport-readouts.png"
  [ "$(pixels_differing "$WORK/pill-1.png" "$WORK/pill-2.png")" -gt 0 ] || fail "$1: the transport readout did not move when the transport rolled"
  [ "$(pixels_differing "$WORK/pill-2.png" "$WORK/pill-3.png")" -gt 0 ] || fail "$1: the transport readout stopped following the rolling transport"
  page_repaints "$1-rolling" || fail "$1: the page did not repaint within 15 s while the transport rolled"
}

# Nothing of this Ardour may remain: helpers, temp files.
helpers_gone() {
  local p
  for p in $(sort -u "$WORK/helpers-seen" 2>/dev/null); do kill -0 "$p" 2>/dev/null && return 1; done
  return 0
}
check_leftovers() { # label
  local p left=""
  # The helpers end when their pipe to Ardour closes: give them a moment.
  wait_for 5 helpers_gone
  for p in $(sort -u "$WORK/helpers-seen" 2>/dev/null); do
    kill -0 "$p" 2>/dev/null && left="$left $p($(cat "/proc/$p/comm" 2>/dev/null))"
  done
  [ -z "$left" ] || fail "$1: helper processes outlived Ardour:$left"
  left="$(pgrep -a -f -- "$HOME/" | cut -c1-160)"
  [ -z "$left" ] || fail "$1: processes started from the test's home outlived Ardour: $left"
  local files
  files="$(find "$TMPDIR" -mindepth 1 2>/dev/null | head -n 20)"
  [ -z "$files" ] || fail "$1: temporary files left behind: $files"
  : >"$WORK/helpers-seen"
}

desktop_files() { find "$DESKTOP" -mindepth 1 | sort; }
check_one_new_file() { # label, files before
  local after new
  after="$(desktop_files)"
  new="$(comm -13 <(echo "$2") <(echo "$after"))"
  if [ "$(echo "$new" | grep -c .)" != 1 ]; then
    fail "$1: expected one new file on the Desktop, found: ${new:-none}"; return 1
  fi
  case "$(basename "$new")" in
    Tarn6_TriageLog_20[0-9][0-9]-[01][0-9]-[0-3][0-9]_[0-2][0-9][0-5][0-9][0-5][0-9].txt) ;;
    *) fail "$1: the file is named $(basename "$new")" ;;
  esac
  note "$1: the file was written $(($(stat -c %.3Y "$new" | tr -d .) - SAVE_CLICKED_MS)) ms after Save"
  python3 "$HERE/reportlayout.py" "$new" "$WORK/reference.txt" || fail "$1: the file is not a triage report as tarn6-triage writes it"
  cp "$new" "$ARTEFACTS/$1.txt"
}
check_no_new_file() { # label, files before
  [ "$(desktop_files)" = "$2" ] || fail "$1: the Desktop changed: $(comm -13 <(echo "$2") <(desktop_files) | tr '\n' ' ')"
}
check_cwd() { # label
  local now; now="$(ardour_cwd)"
  [ "$now" = "$CWD_BEFORE" ] || fail "$1: Ardour's working directory moved from $CWD_BEFORE to $now"
}

# Its exit status tells whether the demo raised flags (it does); the report is what counts.
"$TRIAGE" --demo --report "$WORK/reference.txt" >/dev/null 2>&1
[ -s "$WORK/reference.txt" ] || { echo "FAIL: tarn6-triage could not write its reference report"; exit 1; }
: >"$WORK/helpers-seen"

# Run 2 puts the file dialogs back on PATH.
bash "$COMMON/without_file_dialogs.sh" --make "$WORK/bin"
PATH_WITH_DIALOGS="$PATH"

# =============================================================================
# Run 0: a session with four instances whose windows are never opened
# =============================================================================
if wanted 0; then
# Ardour makes each plug-in's editor when it loads the session; no web engine
# may start for an editor nobody sees.
NAME=four # Ardour's main window is named after the session
(cd "$WORK/cwd" && exec ardour -n -a "$FOUR_SESSION/four.ardour") >"$WORK/ardour-four.log" 2>&1 &
ARDOUR_PID=$!
wait_for 120 has_main_window || stop "Ardour's editor window never opened on the session with four instances"
ardour_key alt+m
sleep 5
shot "four-unopened"
instances="$(grep -c '<Processor [^>]*name="Tarn6' "$FOUR_SESSION/four.ardour")"
[ "$instances" = 4 ] || fail "four unopened: the session holds $instances Tarn6 instances"
record_helpers
[ -z "$(helper_pids)" ] || fail "four unopened: web view processes started with no Tarn6 window shown:$(helper_pids | tr '\n' ' ')"
quit_ardour four
check_leftovers four
NAME=tarn6
# Ardour's configuration as it was before this run (which saved its own).
rm -rf "$XDG_CONFIG_HOME/ardour7"
cp -a "$WORK/pristine-config" "$XDG_CONFIG_HOME/ardour7"

fi # run 0

# =============================================================================
# Run 1: JUCE's own dialog
# =============================================================================
if wanted 1; then
PATH="$WORK/bin" start_ardour juce
shot "mixer"
# Ardour makes the plug-in's editor when it loads the session; until its
# window is shown, no web engine may start.
sleep 3
[ -z "$(helper_pids)" ] || fail "web view processes started before any Tarn6 window was shown:$(helper_pids | tr '\n' ' ')"

show_editor || stop "Tarn6's window did not open from the processor box with its page on it"
record_helpers
shot "editor-stopped"

check_follows_transport juce

# Hidden and shown: the same editor and web view go on. The transport rolls
# meanwhile, so the readout moves on: photographed every 10 ms, the window
# shown again must never show a readout it showed before it was hidden.
record_pill() { # duration (ms), file
  local x y w h
  read -r w h x y <<<"$(crop_of $PILL | tr 'x+' '  ')"
  python3 "$HERE/xrecord.py" "$x" "$y" "$w" "$h" 10 "$1" >"$2"
}
# Prints the time of the first picture in the second record that is one of
# the first record's pictures of the page (those of its last 500 ms, when the
# window was hidden, show what lies beneath).
first_old_picture() { # before, after
  awk 'NR == FNR { t[NR] = $1; h[NR] = $2; n = NR; next }
       FNR == 1 { for (i = 1; i <= n; i++) if (t[i] > t[n] - 500) hidden[h[i]] = 1
                  for (i = 1; i <= n; i++) if (t[i] <= t[n] - 500 && !(h[i] in hidden)) old[h[i]] = 1 }
       $2 in old { print $1; exit }' "$1" "$2"
}
view_before="$(webview_pid)"
for round in 1 2 3 4 5; do
  record_pill 2500 "$WORK/pill-before-$round.txt" & recorder=$!
  sleep 0.8
  hide_plugin_window || { fail "hide $round: the plug-in window did not hide"; break; }
  wait "$recorder"
  record_pill 6000 "$WORK/pill-after-$round.txt" & recorder=$!
  show_editor || { fail "show $round: the plug-in window did not come back with its page"; break; }
  wait "$recorder"
  old="$(first_old_picture "$WORK/pill-before-$round.txt" "$WORK/pill-after-$round.txt")"
  [ -z "$old" ] || fail "show $round: the window showed the transport readout from before it was hidden, $old ms after being asked to show"
done
record_helpers
[ "$(webview_pid)" = "$view_before" ] || fail "hiding and showing replaced the web view (helper $view_before, now $(webview_pid))"
page_repaints "after-hide-show" || fail "after hiding and showing the page no longer repaints"
shot "editor-after-hide-show"

# Generic controls and back: the editor goes and comes. A closed editor
# leaves its web view for the next window, and the new editor takes it over
# with its page instead of starting another. Besides the window's own, one
# more web view is kept ready for the next window.
for round in 1 2 3; do
  old="$(webview_pid)"
  hide_plugin_window
  show_plugin_window alt || { fail "recreate $round: Ardour's generic controls did not show"; break; }
  hide_plugin_window
  show_editor || { fail "recreate $round: the editor did not come back with its page"; break; }
  record_helpers
  [ "$(webview_pid)" = "$old" ] || fail "recreate $round: the new editor started web view helper $(webview_pid) instead of taking over $old"
  [ "$(pgrep -c -f "juce_linux_subprocess $HOME/")" -le 2 ] || fail "recreate $round: $(pgrep -c -f "juce_linux_subprocess $HOME/") web view helpers run"
done
page_repaints "after-recreate" || fail "after recreating the editor the page no longer repaints"
shot "editor-recreated"

# Exports with JUCE's dialog. Its Cancel and Save buttons sit at the bottom
# right of its 600 x 500 window.
dialog_button() { # cancel|save
  local d x y
  d="$(visible_window "$DIALOG_WINDOW")"
  eval "$(xdotool getwindowgeometry --shell "$d")"
  y=$((Y + HEIGHT - 25)); x=$((X + WIDTH - 55))
  [ "$1" = cancel ] && x=$((X + WIDTH - 145))
  xdotool mousemove "$x" "$y" click 1
}

files="$(desktop_files)"
export_click
wait_for 10 has_visible_window "$DIALOG_WINDOW" || stop "EXPORT opened no dialog"
shot "juce-dialog"
dialog_button cancel
wait_for 10 no_visible_window "$DIALOG_WINDOW" || fail "juce: Cancel did not close the dialog"
saved_seen_within 2 && fail "juce: a cancelled export showed SAVED"
check_no_new_file "juce-cancel" "$files"

files="$(desktop_files)"
t0="$(now_ms)"
export_click
wait_for 10 has_visible_window "$DIALOG_WINDOW" || stop "EXPORT opened no dialog"
note "juce: the dialog showed $(($(now_ms) - t0)) ms after EXPORT"
first="$(visible_window "$DIALOG_WINDOW")"
export_click # a second EXPORT while the dialog is open
sleep 1
[ "$(xdotool search --onlyvisible --name "$DIALOG_WINDOW" | wc -l)" = 1 ] && [ "$(visible_window "$DIALOG_WINDOW")" = "$first" ] \
  || fail "juce: a second EXPORT replaced or doubled the open dialog"
saved_shown && fail "juce: the second EXPORT showed SAVED"
t0="$(now_ms)"; SAVE_CLICKED_MS=$t0
dialog_button save
# On a loaded machine a click on a dialog that has only just mapped can be
# lost; one more is harmless while the dialog still shows.
if ! wait_for 8 no_visible_window "$DIALOG_WINDOW"; then
  note "juce: the dialog still showed 8 s after Save; Save clicked again"
  dialog_button save
fi
if saved_seen_within 20; then
  note "juce: SAVED showed $(($(now_ms) - t0)) ms after Save"
  shot "juce-saved"
else shot "juce-no-saved"; fail "juce: the page did not show SAVED after the save"; fi
check_one_new_file "juce-save" "$files"
check_cwd "juce"

# The plug-in removed from the strip while the transport rolls.
hide_plugin_window
find_processor && xdotool mousemove "$PROC_X" "$PROC_Y" click 1 && sleep 0.5 && xdotool key Delete
wait_for 15 processor_gone || fail "the plug-in could not be removed with Delete"
# Ardour may hold the removed plug-in's hidden window (and so its editor) a
# while longer: the helpers are checked once Ardour has quit.
sleep 2
kill -0 "$ARDOUR_PID" 2>/dev/null || stop "Ardour crashed when the plug-in was removed"
shot "plugin-removed"
quit_ardour juce
check_leftovers juce

fi # run 1

# =============================================================================
# Run 2: zenity
# =============================================================================
if wanted 2; then
# Run 1 saved its window layout and removed the plug-in.
fresh_start tarn6
PATH="$PATH_WITH_DIALOGS" start_ardour zenity
show_editor || stop "zenity run: Tarn6's window did not open with its page"
record_helpers
ardour_key space
zenity_open() {
  zenity_children | awk '{print $1}' >>"$WORK/helpers-seen"
  [ -n "$(zenity_children | awk '$2 !~ /^Z/')" ] && has_visible_window "$DIALOG_WINDOW"
}
zenity_closed() { [ -z "$(zenity_children | awk '$2 !~ /^Z/')" ]; }
zenity_key() { local d; d="$(visible_window "$DIALOG_WINDOW")"; xdotool windowfocus --sync "$d" 2>/dev/null; xdotool key "$1"; }
check_no_zombie() { [ -z "$(zenity_zombies)" ] || fail "$1: zenity stayed behind as a zombie: $(zenity_zombies)"; }

files="$(desktop_files)"
export_click
wait_for 20 zenity_open || stop "zenity: EXPORT opened no zenity dialog"
shot "zenity-dialog"
check_cwd "zenity, dialog open"
zenity_key Escape
wait_for 10 zenity_closed || fail "zenity: Escape did not close the dialog"
saved_seen_within 2 && fail "zenity: a cancelled export showed SAVED"
check_no_new_file "zenity-cancel" "$files"
check_no_zombie "zenity cancel"

files="$(desktop_files)"
t0="$(now_ms)"
export_click
wait_for 20 zenity_open || stop "zenity: EXPORT opened no zenity dialog"
note "zenity: the dialog showed $(($(now_ms) - t0)) ms after EXPORT"
export_click # a second EXPORT while the dialog is open
sleep 1.5
[ "$(zenity_children | wc -l)" = 1 ] || fail "zenity: a second EXPORT started another dialog: $(zenity_children | tr '\n' ' ')"
saved_shown && fail "zenity: the second EXPORT showed SAVED"
t0="$(now_ms)"; SAVE_CLICKED_MS=$t0
zenity_key Return
if saved_seen_within 20; then
  note "zenity: SAVED showed $(($(now_ms) - t0)) ms after Save"
  shot "zenity-saved"
else shot "zenity-no-saved"; fail "zenity: the page did not show SAVED after the save"; fi
check_one_new_file "zenity-save" "$files"
check_no_zombie "zenity save"
check_cwd "zenity"

# The editor destroyed while the dialog is open: the dialog goes, nothing is written.
files="$(desktop_files)"
export_click
wait_for 20 zenity_open || stop "zenity: EXPORT opened no zenity dialog"
xdotool windowmove "$(visible_window "$DIALOG_WINDOW")" 1300 300 # off the mixer strip
hide_plugin_window
show_plugin_window alt || fail "zenity: Ardour's generic controls did not show"
wait_for 10 zenity_closed || fail "zenity: the dialog outlived the editor"
sleep 1
check_no_zombie "zenity, editor closed"
check_no_new_file "zenity-editor-closed" "$files"
check_cwd "zenity, editor closed"
shot "zenity-editor-closed"
quit_ardour zenity
check_leftovers zenity
fi # run 2

# =============================================================================
# Runs 3 and 4: the LV2
# =============================================================================
# Its window is the same editor, hosted through JUCE's LV2 UI, which Ardour
# embeds in a window of its own.
if wanted 3; then
fresh_start lv2
PATH="$WORK/bin" start_ardour lv2
sleep 3
[ -z "$(helper_pids)" ] || fail "lv2: web view processes started before the window was shown:$(helper_pids | tr '\n' ' ')"
show_editor || stop "lv2: the LV2 Tarn6's window did not open from the processor box with its page on it"
record_helpers
shot "lv2-editor"
check_follows_transport lv2
hide_plugin_window || fail "lv2: the window did not hide"
show_editor || fail "lv2: the window did not come back with its page"
record_helpers
page_repaints "lv2-after-hide-show" || fail "lv2: after hiding and showing the page no longer repaints"
shot "lv2-after-hide-show"
quit_ardour lv2
check_leftovers lv2
fi # run 3

if wanted 4; then
fresh_start lv2
PATH="$WORK/bin" start_ardour lv2-killed
show_editor || stop "lv2 killed: the LV2 Tarn6's window did not open with its page"
record_helpers
[ -n "$(helper_pids)" ] || fail "lv2 killed: no web view helper runs for the open window"
ardour_key space
page_repaints "lv2-before-kill" || fail "lv2 killed: the page did not repaint while the transport rolled"
kill -9 "$ARDOUR_PID"
wait "$ARDOUR_PID" 2>/dev/null
ARDOUR_PID=""
check_leftovers lv2-killed
fi # run 4

# =============================================================================
# Run 5: Ardour's own export of the demo mix, and the gate while it plays
# =============================================================================
# Ardour's GUI runs the Lua hooks in its configuration's ui_scripts file. This
# one looks for a request file every 0.1 s and then exports the session
# through Ardour's export (freewheeling: faster than real time, the plug-in
# told it renders offline) as a 32-bit float WAV at the session's rate, in the
# GUI thread, as Ardour's export dialog does. Its result goes to a file.
EXPORT_REQUEST="$WORK/export-request"
EXPORT_DONE="$WORK/export-done"
EXPORT_FOLDER="$WORK/export"
EXPORTED_WAV="$EXPORT_FOLDER/demo.wav"
PAGE_REPORT="$WORK/page-report.txt"
FLOAT_FORMAT_ID="5c0a4e1e-7a43-4c1b-9d6e-2b8f3a9d6c01"
FLOAT_PRESET_ID="5c0a4e1e-7a43-4c1b-9d6e-2b8f3a9d6c02"
# The hook's signal, LuaTimerDS: bit 47 of Ardour 7's 49 hook signals.
TIMER_SIGNAL="01$(printf '0%.0s' $(seq 47))"
install_export_hook() {
  local dir="$XDG_CONFIG_HOME/ardour7" factory state
  mkdir -p "$dir/export"
  # Ardour's own 32-bit float format, as a plain WAV under an id of ours.
  sed -e 's/ name="BWAV 32float Export" id="[^"]*"/ name="Tarn6 float WAV" id="'"$FLOAT_FORMAT_ID"'"/' \
      -e 's/ name="BWF" / name="WAV" /' \
      -e 's/"broadcast-info" value="true"/"broadcast-info" value="false"/' \
      "/usr/share/ardour7/export/BWAV 32float Export.format" >"$dir/export/tarn6-float.format"
  grep -q "id=\"$FLOAT_FORMAT_ID\"" "$dir/export/tarn6-float.format" \
    || stop "run 5: Ardour's 32-bit float export format is not where Ardour 7 keeps it"
  cat >"$dir/export/tarn6-float.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$FLOAT_PRESET_ID" name="Tarn6 float WAV">
  <ExportFormat id="$FLOAT_FORMAT_ID"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="timespan" enabled="1"/>
  </ExportFilename>
</ExportPreset>
XML
  factory="$(cat <<LUA
return function (signal, ref, ...)
  if tarn6_exporting then return end -- the export runs the GUI's loop, timers and all
  local request = io.open("$EXPORT_REQUEST")
  if not request then return end
  request:close()
  os.remove("$EXPORT_REQUEST")
  tarn6_exporting = true
  local ok, exported = pcall(function ()
    local e = Session:simple_export()
    assert(e:set_preset("$FLOAT_PRESET_ID"), "the float WAV preset is not known to Ardour")
    e:set_folder("$EXPORT_FOLDER")
    e:set_name("demo")
    return e:run_export()
  end)
  local done = io.open("$EXPORT_DONE.part", "w")
  done:write(ok and (exported and "EXPORTED" or "EXPORT FAILED") or ("LUA ERROR " .. tostring(exported)), "\n")
  done:close()
  os.rename("$EXPORT_DONE.part", "$EXPORT_DONE")
  tarn6_exporting = false
end
LUA
)"
  # The hook's saved state is a Lua chunk naming its factory, here as source.
  state="s = { [\"n\"] = \"tarn6 export\", [\"s\"] = \"\", [\"f\"] = [==[$factory]==], [\"a\"] = {} }"
  cat >"$dir/ui_scripts" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<UIScripts>
  <ActionHooks>
    <LuaCallback lua="Lua 5.3" id="970027" name="tarn6 export" signals="$TIMER_SIGNAL">$(printf %s "$state" | base64 -w0)</LuaCallback>
  </ActionHooks>
</UIScripts>
XML
}

# Stands in for zenity's save dialog: answers at once with the report's path.
make_fake_zenity() { # folder
  mkdir -p "$1"
  cat >"$1/zenity" <<SH
#!/bin/sh
case "\$*" in *--version*) echo 3.44.0; exit 0 ;; esac
echo "$PAGE_REPORT"
SH
  chmod +x "$1/zenity"
}

# The footer's right half, "GATE: ACTIVE // WIN 100% // CODE: HLVX" or
# "GATE: IDLE // ...": right-aligned, so "IDLE" starts its text two letters
# further right than "ACTIVE" does.
FOOTER="760 672 520 24"
record_footer() { # duration (ms), folder: every distinct picture of it
  local x y w h
  read -r w h x y <<<"$(crop_of $FOOTER | tr 'x+' '  ')"
  mkdir -p "$2"
  python3 "$HERE/xrecord.py" "$x" "$y" "$w" "$h" 20 "$1" "$2" >"$2/record.txt"
}
text_left() { # picture: where its text begins
  convert "$1" -colorspace gray -threshold 30% -format '%@' info: 2>/dev/null | sed 's/.*+\([0-9]*\)+[0-9]*$/\1/'
}

if wanted 5; then
PLUGIN_WINDOW='^Master: Tarn6 \(by Pellu\)' # Ardour names it after the strip
make_fake_zenity "$WORK/fake-zenity"
export_done_or_ardour_gone() { [ -s "$EXPORT_DONE" ] || ! kill -0 "$ARDOUR_PID" 2>/dev/null; }
# --- Ardour's export: the page's report against tarn6-triage's of the file ---
# Debian 12's Ardour 7.3 sometimes dies of heap corruption in its own
# exporter, plug-in or not (see ardour_session_test.sh); such an attempt is
# started again from scratch, and the run fails when every attempt dies.
for attempt in 1 2 3; do
  fresh_start demo
  install_export_hook
  rm -rf "$EXPORT_DONE" "$EXPORT_REQUEST" "$PAGE_REPORT" "$EXPORT_FOLDER"
  PATH="$WORK/fake-zenity:$WORK/bin" start_ardour demo
  show_editor || show_editor || stop "run 5: Tarn6's window did not open with its page"
  record_helpers
  shot "demo-before-export"
  t0="$(now_ms)"
  touch "$EXPORT_REQUEST"
  wait_for 240 export_done_or_ardour_gone || stop "run 5: Ardour's export did not finish within 240 s$([ -e "$EXPORT_REQUEST" ] && echo ": the hook never took the request")"
  kill -0 "$ARDOUR_PID" 2>/dev/null && break
  wait "$ARDOUR_PID"
  note "run 5, attempt $attempt: Ardour died (status $?) during its export, $(($(now_ms) - t0)) ms after it was asked for; its log: ardour-export-died-$attempt.log"
  cp "$WORK/ardour-demo.log" "$ARTEFACTS/ardour-export-died-$attempt.log"
  ARDOUR_PID=""
  wait_for 10 helpers_gone
  rm -rf "${TMPDIR:?}"/*
  [ "$attempt" = 3 ] && stop "run 5: Ardour died during its export in all 3 attempts"
done
note "run 5: Ardour's export took $(($(now_ms) - t0)) ms: $(cat "$EXPORT_DONE")"
grep -q "^EXPORTED$" "$EXPORT_DONE" || stop "run 5: Ardour's export failed: $(cat "$EXPORT_DONE")"
# Ardour 7.3 ends a freewheel export (Session::stop_audio_export) by flushing
# every plug-in: in its next cycle each is deactivated and activated again,
# for a VST3 setActive(false) and setActive(true), so JUCE calls
# prepareToPlay. What the page holds now is what the plug-in kept of the
# export through that.
sleep 1 # the page's next message
shot "demo-after-export"
cp "$EXPORTED_WAV" "$ARTEFACTS/demo-export.wav" 2>/dev/null
export_click
saved_seen_within 20 || fail "run 5: the page did not show SAVED after EXPORT"
if [ -s "$PAGE_REPORT" ]; then
  cp "$PAGE_REPORT" "$ARTEFACTS/demo-page-report.txt"
  "$TRIAGE" --bpm 120 --report "$WORK/triage-report.txt" "$EXPORTED_WAV" >/dev/null 2>&1
  cp "$WORK/triage-report.txt" "$ARTEFACTS/demo-triage-report.txt"
  # A frame may be stamped a host block (Ardour's buffer, 1,024 samples)
  # or an analysis hop (2,048) away from tarn6-triage's.
  if verdict="$(python3 "$HERE/reportmatch.py" "$PAGE_REPORT" "$WORK/triage-report.txt" 2048 48000)"; then
    note "run 5: $verdict"
  else
    fail "run 5: the page's report after Ardour's export disagrees with tarn6-triage's on the exported file:"$'\n'"$verdict"
    grep -q "^Baseline: NOT CAPTURED" "$PAGE_REPORT" \
      && note "run 5: the page's report holds nothing of the export: the analysis restarted when Ardour reactivated the plug-in after it"
  fi
else
  fail "run 5: EXPORT wrote no report"
fi

# --- the gate while the song plays ---------------------------------------
ardour_key Home
ardour_key space
# After the locate the analysis window (4 bars, 8 s) fills again; from then
# on the footer reads "WIN 100%" and only the gate may change it.
sleep 10
record_footer 10000 "$WORK/footer-playing"
shot "demo-playing"
ardour_key space
sleep 2
record_footer 1000 "$WORK/footer-stopped"
shot "demo-stopped"
playing="$(cut -d' ' -f2 "$WORK/footer-playing/record.txt" | sort | uniq -c | sort -rn)"
stopped="$(cut -d' ' -f2 "$WORK/footer-stopped/record.txt" | sort -u)"
pictures="$(grep -c . "$WORK/footer-playing/record.txt")"
note "run 5: $pictures pictures of the footer while playing, as count and digest: $(echo "$playing" | tr -s ' \n' ' ')"
if [ "$pictures" -lt 100 ]; then
  fail "run 5: only $pictures pictures of the footer in 10 s"
elif [ "$(echo "$stopped" | wc -l)" != 1 ]; then
  fail "run 5: the footer changed while stopped: $(echo "$stopped" | tr '\n' ' ')"
else
  idle_left="$(text_left "$WORK/footer-stopped/$stopped.ppm")"
  cp "$WORK/footer-stopped/$stopped.ppm" "$ARTEFACTS/footer-stopped.ppm"
  # A letter's advance, from the idle footer's width: 36 letters.
  read -r idle_w <<<"$(convert "$WORK/footer-stopped/$stopped.ppm" -colorspace gray -threshold 30% -format '%@' info: | cut -dx -f1)"
  advance=$((idle_w / 36))
  while read -r count digest; do
    left="$(text_left "$WORK/footer-playing/$digest.ppm")"
    cp "$WORK/footer-playing/$digest.ppm" "$ARTEFACTS/footer-playing-$digest.ppm"
    shift_px=$((idle_left - left))
    if [ "$digest" = "$stopped" ] || [ $((shift_px - 2 * advance)) -gt $((advance / 2)) ] || [ $((2 * advance - shift_px)) -gt $((advance / 2)) ]; then
      fail "run 5: $count of the footer's pictures while playing do not read GATE: ACTIVE (text begins $shift_px px left of the idle footer's, ACTIVE's would begin $((2 * advance))): footer-playing-$digest.ppm"
    fi
  done <<<"$playing"
fi
quit_ardour demo
check_leftovers demo
PLUGIN_WINDOW='^Mix: Tarn6 \(by Pellu\)'
fi # run 5

# =============================================================================
# Run "cpu": a benchmark, only when asked for
# =============================================================================
# Percent of one core over 10 s for Ardour and the processes below it (the
# window's helper, WebKit's web and network processes, the spare view's).
cpu_sample() { # label
  echo "cpu $1: host helper web network all"
  echo "cpu $1: $(bash "$HERE/../../benchmarks/editor/sample-cpu.sh" --pid "$ARDOUR_PID" 10)"
}
if wanted cpu; then
fresh_start tarn6
start_ardour cpu
sleep 3
show_editor || show_editor || stop "cpu: Tarn6's window did not open with its page"
record_helpers
ardour_key space
sleep 25
shot "cpu-playing"
cpu_sample playing
ardour_key space
sleep 5
shot "cpu-stopped"
cpu_sample stopped
ardour_key space
sleep 3
hide_plugin_window || fail "cpu: the window did not hide"
sleep 5
cpu_sample hidden
quit_ardour cpu
check_leftovers cpu
fi # run cpu

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed; screenshots in $ARTEFACTS"
  exit 1
fi
if [ "$RUNS" = 5 ]; then
  echo "PASS: Ardour's export of the demo mix reported by the page as tarn6-triage reports the file; the gate active in every picture while playing; screenshots in $ARTEFACTS"
  exit 0
fi
echo "PASS: Tarn6's window in Ardour's GUI (painting, transport, hide/show, editor recreated, plug-in removed while rolling, exports with JUCE's dialog and zenity; the LV2's window, Ardour quit and killed); screenshots in $ARTEFACTS"
