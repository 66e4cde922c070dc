#!/usr/bin/env bash
# Tarn6 in a real DAW that is not built on JUCE: Ardour 7, headless, on its
# dummy audio backend.
#
#   ardour_session_test.sh <Tarn6.vst3 | Tarn6.lv2>
#
# The bundle's extension picks the format Ardour loads.
#
# 1. A session with one stereo track is made and a take recorded on it; the
#    take's files are then overwritten with a known signal.
# 2. Control: the session exported through the master bus with no plug-in
#    must equal the known signal bit for bit. If it does not, the harness
#    (Ardour, its dummy backend, a loaded machine) is at fault, not Tarn6:
#    the pipeline is retried, and if it never comes out right the test is
#    reported as skipped (exit 77) with the reason.
# 3. Tarn6 is inserted on the track with non-default parameter values, the
#    session saved, the transport rolled, and the export must equal the
#    control's bit for bit. A difference is exported again and fails the
#    test when it comes back in every attempt; an export that aborts or comes
#    out silent is checked against the control pipeline run again.
# 4. A fresh Ardour process loads the saved session and must find Tarn6 with
#    the same parameter values. Ardour reads a VST3's values back through
#    its controls; an LV2 Tarn6's parameters are patch properties whose
#    values Ardour does not read back from the plug-in, so there the values
#    are those the plug-in writes into its own saved state, before and after
#    the reload.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/session_lua.sh"
BUNDLE="${1:?usage: ardour_session_test.sh <Tarn6.vst3 | Tarn6.lv2>}"
ATTEMPTS="${TARN6_ARDOUR_ATTEMPTS:-3}"
SKIP=77

for tool in ardour7-lua ardour7-export python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done
[ -d "$BUNDLE" ] || { echo "FAIL: no plug-in bundle at $BUNDLE"; exit 1; }
BUNDLE="$(cd "$BUNDLE" && pwd)" # the build passes it as .../Contents/x86_64-linux/../..
case "$BUNDLE" in
  *.vst3) FORMAT=vst3 ;;
  *.lv2) FORMAT=lv2 ;;
  *) echo "FAIL: $BUNDLE is neither a .vst3 nor a .lv2 bundle"; exit 1 ;;
esac

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarn6-ardour.XXXXXX")"
[ -n "${TARN6_KEEP_WORK:-}" ] || trap 'rm -rf "$WORK"' EXIT
# A private home: Ardour's configuration and plug-in cache, and the one
# place it looks for the plug-in under test.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache"
unset LV2_PATH
mkdir -p "$HOME/.$FORMAT"
cp -a "$BUNDLE" "$HOME/.$FORMAT/"

# Ardour's own VST3 scanner indexes the bundle into its cache, as the DAW does
# when it finds a new plug-in; a scan failure is Tarn6's.
SCANNER=/usr/lib/ardour7/ardour-vst3-scanner
if [ "$FORMAT" = vst3 ] && [ -x "$SCANNER" ]; then
  if ! LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$SCANNER" -f -v "$HOME/.vst3/$(basename "$BUNDLE")" >"$WORK/scan.log" 2>&1 \
    || ! grep -q "Found Plugin: Tarn6" "$WORK/scan.log"; then
    echo "FAIL: Ardour's VST3 scanner did not index Tarn6"; cat "$WORK/scan.log"; exit 1
  fi
fi

NAME=tarn6
SESSION="$WORK/$NAME"
TAKE_DIR="$SESSION/interchange/$NAME/audiofiles"

run_lua() { # script-file log-file
  timeout 180 ardour7-lua "$1" >"$2" 2>&1
}

make_session() {
  rm -rf "$SESSION"
  { new_session_lua "Sine Wave" "$SESSION" "$NAME"
    cat <<LUA
t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
s:maybe_enable_record(false)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(3)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
s:disable_record(false, false)
t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
-- Nothing but Tarn6 may touch the audio: no region fades, no panning.
for r in t:playlist():region_list():iter() do
  local ar = r:to_audioregion()
  ar:set_fade_in_active(false)
  ar:set_fade_out_active(false)
end
for route in s:get_routes():iter() do route:panner_shell():set_bypassed(true) end
s:save_state("", false, false, false, false, false)
print("TAKE REGIONS", t:playlist():region_list():size())
close_session()
quit()
LUA
  } >"$WORK/make.lua"
  run_lua "$WORK/make.lua" "$WORK/make.log" || { cat "$WORK/make.log"; return 1; }
  grep -q "TAKE REGIONS 1" "$WORK/make.log" || { cat "$WORK/make.log"; return 1; }
  LEFT="$(ls "$TAKE_DIR"/*%L.wav 2>/dev/null | head -n1)"
  RIGHT="$(ls "$TAKE_DIR"/*%R.wav 2>/dev/null | head -n1)"
  [ -n "$LEFT" ] && [ -n "$RIGHT" ] || { echo "no take files in $TAKE_DIR"; return 1; }
  python3 "$HERE/wavtool.py" fill "$LEFT" 1 && python3 "$HERE/wavtool.py" fill "$RIGHT" 2
  rm -rf "$SESSION/peaks"
}

# Ardour ramps the master output in after the export's locate to the start,
# so the take is compared from this frame on. Exports are compared whole; on a
# loaded machine the ramp may begin some frames earlier or later in one of
# them, which wavtool.py accepts only when that shift explains every
# difference.
SETTLED=8192

# A 3-second take exports in a few seconds; an export that hangs (Ardour's
# dummy backend sometimes never finishes one) is given up on long before the
# test's own time runs out, and retried.
export_session() { # label; 5 when ardour7-export itself failed
  rm -f "$WORK/$1.wav"
  if ! timeout 60 ardour7-export -b float -o "$WORK/$1.wav" "$SESSION" "$NAME" >"$WORK/$1-export.log" 2>&1; then
    echo "$1: ardour7-export failed: $(tr '\r' '\n' <"$WORK/$1-export.log" | grep -v '^$' | tail -n 1)"
    return 5
  fi
  [ -f "$WORK/$1.wav" ] || { echo "$1: ardour7-export wrote nothing"; return 5; }
}

export_and_compare() { # label
  export_session "$1" || return $?
  python3 "$HERE/wavtool.py" compare "$WORK/$1.wav" "$LEFT" "$RIGHT" "$SETTLED"
}

# --- control: the same pipeline without the plug-in ---------------------
harness_ok=0
for attempt in $(seq 1 "$ATTEMPTS"); do
  if make_session && export_and_compare control; then harness_ok=1; break; fi
  echo "control run $attempt of $ATTEMPTS did not reproduce the take (a harness fault, not Tarn6's)"
done
if [ "$harness_ok" != 1 ]; then
  echo "SKIP: Ardour's own pipeline without the plug-in never reproduced the take; Tarn6 was not judged"
  exit $SKIP
fi

cp "$SESSION/$NAME.ardour" "$WORK/control.ardour"

# --- Tarn6 inserted with non-default values ------------------------------
# A 6.5 dB global threshold, a 4.5 dB SUB override, 22 % width tolerance, an
# 8-bar window and absolute mode. Ardour numbers a VST3's controls in the
# plug-in's order and sets them normalised to 0..1; an LV2's parameters are
# controls named after their property URIs, set in plain units.
set_values_lua() {
  if [ "$FORMAT" = vst3 ]; then
    cat <<LUA
local p = ARDOUR.LuaAPI.new_plugin(s, "Tarn6", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "Tarn6 not found by Ardour's VST3 scan")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "Tarn6 could not be inserted")
local values = { [0] = 0.6875, [1] = 0.5, [6] = 17.0 / 35.0, [7] = 0.75, [8] = 1.0 }
for index, value in pairs(values) do
  assert(ARDOUR.LuaAPI.set_processor_param(p, index, value), "parameter " .. index .. " not set")
end
for index = 0, 8 do
  print(string.format("PARAM %d %.4f", index, ARDOUR.LuaAPI.get_processor_param(p, index)))
end
LUA
  else
    cat <<LUA
local p = ARDOUR.LuaAPI.new_plugin(s, "urn:pellu:tarn6", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "Tarn6 not found by Ardour's LV2 discovery")
assert(t:add_processor_by_index(p, 0, nil, true) == 0, "Tarn6 could not be inserted")
local values = { thresholdDb = 6.5, threshSub = 4.5, widthTolerance = 22, windowBars = 3, refMode = 1 }
local a, set = p:to_automatable(), 0
for param in a:all_automatable_params():iter() do
  local c = a:automation_control(param, false)
  local id = c:name():match("^property%-urn:pellu:tarn6:(.+)$")
  if id and values[id] then
    c:set_value(values[id], PBD.GroupControlDisposition.NoGroup)
    set = set + 1
  end
end
assert(set == 5, "only " .. set .. " of Tarn6's LV2 parameters found")
-- The plug-in takes the values from its event input in its next cycles.
sleep(1)
print("SET " .. set)
LUA
  fi
}

# The values as Ardour reads them (VST3) or as the plug-in saved them (LV2).
saved_values() { # lua-log
  if [ "$FORMAT" = vst3 ]; then
    grep "^PARAM" "$1"
  else
    python3 "$HERE/lv2state.py" "$SESSION" "$NAME"
  fi
}

cat >"$WORK/insert.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$SESSION", "$NAME")
assert(s, "session not loaded")
local t = s:route_by_name("Mix")
$(set_values_lua)
s:save_state("", false, false, false, false, false)
close_session()
quit()
LUA
if ! run_lua "$WORK/insert.lua" "$WORK/insert.log" || ! grep -q "^PARAM 8\|^SET 5" "$WORK/insert.log"; then
  echo "FAIL: Tarn6 could not be inserted into the Ardour session"; cat "$WORK/insert.log"; exit 1
fi
saved_values "$WORK/insert.log" >"$WORK/params-set.txt" || exit 1
if [ "$FORMAT" = lv2 ]; then
  # What the plug-in saved must be what Ardour was asked to set.
  if ! diff -u - "$WORK/params-set.txt" <<EOF
PARAM refMode 1.0000
PARAM threshAir 0.0000
PARAM threshMid 0.0000
PARAM threshMud 0.0000
PARAM threshPres 0.0000
PARAM threshSub 4.5000
PARAM thresholdDb 6.5000
PARAM widthTolerance 22.0000
PARAM windowBars 3.0000
EOF
  then
    echo "FAIL: the values Ardour set did not reach the LV2 Tarn6"; exit 1
  fi
fi

plugin_ok=0
blamed_on_tarn6=0
differed=0
for attempt in $(seq 1 "$ATTEMPTS"); do
  export_session tarn6; result=$?
  if [ $result = 0 ]; then
    python3 "$HERE/wavtool.py" same "$WORK/tarn6.wav" "$WORK/control.wav" "$LEFT" "$RIGHT" "$SETTLED"; result=$?
  fi
  if [ $result = 0 ]; then plugin_ok=1; break; fi
  # Tarn6 never writes to the audio it passes, so anything it got wrong would
  # come out wrong in every export; a loaded machine can also make Ardour's
  # own export come out wrong once (the control shows it too). So a
  # difference is exported again, and blamed on Tarn6 when it repeats.
  if [ $result = 4 ]; then
    differed=$((differed + 1))
    echo "export with Tarn6, attempt $attempt: differs from the control; exporting again"
    continue
  fi
  # An export that aborts or comes out silent is the harness's failure as
  # long as the control pipeline shows the same: run it again now, on the
  # same machine state, before blaming either side.
  echo "export with Tarn6, attempt $attempt: no usable export; checking the control pipeline again"
  mv "$SESSION/$NAME.ardour" "$WORK/with-tarn6.ardour"
  cp "$WORK/control.ardour" "$SESSION/$NAME.ardour"
  export_and_compare control-again; control=$?
  mv "$WORK/with-tarn6.ardour" "$SESSION/$NAME.ardour"
  if [ $control = 0 ] && [ $result = 3 ]; then
    echo "FAIL: the control exports correctly on this machine, but with Tarn6 the export is silent"
    exit 1
  fi
  [ $control = 0 ] && blamed_on_tarn6=$((blamed_on_tarn6 + 1))
done
if [ "$plugin_ok" != 1 ] && [ "$differed" = "$ATTEMPTS" ]; then
  echo "FAIL: with Tarn6 inserted the export differs from the same session's export without it, $ATTEMPTS times in a row"
  exit 1
fi
if [ "$plugin_ok" != 1 ] && [ $((blamed_on_tarn6 + differed)) = "$ATTEMPTS" ]; then
  echo "FAIL: no export with Tarn6 came out like the control's in $ATTEMPTS attempts, while the control succeeded each time it was checked"
  exit 1
fi
if [ "$plugin_ok" != 1 ]; then
  echo "SKIP: the export with Tarn6 never completed, and the control pipeline failed alongside it; see:"
  tail -n 5 "$WORK/tarn6-export.log"
  exit $SKIP
fi

# --- a fresh process reads the saved values back --------------------------
if [ "$FORMAT" = vst3 ]; then
  read_back='for index = 0, 8 do
  print(string.format("PARAM %d %.4f", index, ARDOUR.LuaAPI.get_processor_param(p, index)))
end'
else
  # Saving asks the reloaded plug-in for its state again.
  read_back='s:save_state("", false, false, false, false, false)'
fi
cat >"$WORK/reload.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$SESSION", "$NAME")
assert(s, "session not loaded")
local p = s:route_by_name("Mix"):nth_plugin(0)
assert(not p:isnil(), "no plug-in on the track after reload")
print("NAME " .. p:display_name())
$read_back
close_session()
quit()
LUA
run_lua "$WORK/reload.lua" "$WORK/reload.log"
saved_values "$WORK/reload.log" >"$WORK/params-reloaded.txt"
if ! grep -q "^NAME Tarn6" "$WORK/reload.log" || ! diff -u "$WORK/params-set.txt" "$WORK/params-reloaded.txt"; then
  echo "FAIL: the reloaded session does not hold Tarn6 with the saved values"; cat "$WORK/reload.log"; exit 1
fi
echo "PASS: bit-exact through Ardour with Tarn6 ($FORMAT) inserted; parameters restored in a fresh process"
cat "$WORK/params-set.txt"
