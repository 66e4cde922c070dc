#!/usr/bin/env bash
# Tarn6's LV2 in Audacity, on a private X server with a private home.
#
#   audacity_test.sh <Tarn6.lv2> <artefact folder>
#
# Audacity is started three times, driven as a user drives it: its menus with
# the mouse, its dialogs with the keyboard, and its mod-script-pipe module
# (enabled in its config, as Audacity records a module the user allowed) for
# what a user types into its dialogs (import, select, export, save, open).
#
# 1. Found: Audacity scans ~/.lv2 and the system's LV2 folders when it first
#    starts, loads each plug-in once and records it in its plugin registry
#    (pluginregistry.cfg): Tarn6 must be valid there, named Tarn6 by Pellu.
#    The LV2 plug-ins of Debian's packages in /usr/lib/lv2 are the control:
#    when none of them is valid, Audacity's LV2 support itself does not work
#    here, and the test is skipped. Audacity quits (Ctrl+Q).
# 2. Audio untouched: a known stereo signal in a 32-bit float WAV is imported,
#    all of it selected, and exported as it is (the control: what Audacity
#    itself does to samples with no plug-in; float export, so no dither), then
#    with Tarn6 applied from the Effect menu's dialog (Audacity renders the
#    effect offline; its Edit menu then offers "Undo Tarn6"), then with Tarn6
#    added to the track's realtime effects (the export renders it; Tarn6.so
#    must be mapped in Audacity meanwhile). Each export must be the control
#    bit for bit.
# 3. The window: Audacity's Tarn6 dialog must open, close (as a window
#    manager closes it) and open again with Tarn6 loaded. If it shows Tarn6's
#    page (the web view), the page must paint each time; if it shows
#    Audacity's own controls instead, that is recorded with what Audacity did.
# 4. Values: Audacity keeps an LV2 effect's settings as its control ports'
#    values (its scripting, presets and the project's realtime effects); what
#    it lists and keeps for Tarn6 is recorded. The project must hold Tarn6 as
#    the track's realtime effect; opened in the next Audacity, it is exported
#    through Tarn6 bit for bit again.
# 5. Nothing left behind after Audacity quits, and after it is killed with the
#    Tarn6 dialog open: no web view helper, WebKit process or temporary file.
# 6. The applied effect's report is taken with the page's EXPORT: with no page
#    in the dialog there is none, which is recorded (a page that shows is
#    checked for painting only, and the missing EXPORT check noted).
# Screenshots go to the artefact folder.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LV2_BUNDLE="${1:?usage: audacity_test.sh <Tarn6.lv2> <artefact folder>}"
ARTEFACTS="${2:?}/daw-audacity"
command -v audacity >/dev/null || { echo "FAIL: audacity is missing (scripts/setup.sh installs it)"; exit 1; }
source "$HERE/lv2host_common.sh"
VERSION="$(dpkg-query -W -f='${Version}' audacity 2>/dev/null)"
MODULE=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$MODULE" ] || { echo "FAIL: Audacity's mod-script-pipe module is missing ($MODULE)"; exit 1; }
START=$(date +%s)

# The scripting module enabled; exports in 32-bit float (libsndfile's
# SF_FORMAT_WAV 0x10000 with SF_FORMAT_FLOAT 6), so Audacity neither converts
# nor dithers; Audacity's own temporary projects kept out of TMPDIR, which is
# checked for what the plug-in leaves.
CONFIG="$XDG_CONFIG_HOME/audacity"
AUDACITY_TEMP="$WORK/audacity-temp"
mkdir -p "$CONFIG" "$AUDACITY_TEMP"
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
[Directories]
TempDir=$AUDACITY_TEMP
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
CFG
REGISTRY="$CONFIG/pluginregistry.cfg"
PLUGIN_SO="$HOME/.lv2/$(basename "$LV2_BUNDLE")/Tarn6.so"
# The scripting module's two pipes have fixed names in /tmp and stay after
# Audacity quits: removed at the end when this test made them.
PIPES=("/tmp/audacity_script_pipe.to.$(id -u)" "/tmp/audacity_script_pipe.from.$(id -u)")
OWN_PIPES=()
for p in "${PIPES[@]}"; do [ -e "$p" ] || OWN_PIPES+=("$p"); done
remove_own_pipes() { [ ${#OWN_PIPES[@]} = 0 ] || rm -f "${OWN_PIPES[@]}"; cleanup; }
trap remove_own_pipes EXIT

# --- Audacity ------------------------------------------------------------------------
MAIN_TITLE='^Audacity$' # the main window is named after its project
start_audacity() { # label
  (cd "$WORK/cwd" && exec audacity) >"$WORK/audacity-$1.log" 2>&1 &
  HOST_PID=$!
  MAIN_TITLE='^Audacity$'
  wait_for 90 window_or_gone
  if ! kill -0 "$HOST_PID" 2>/dev/null; then
    wait "$HOST_PID"
    local status=$?
    HOST_PID=""
    # Audacity 3.2 hands its command line to an Audacity it finds running
    # (through SysV IPC keyed on its data folder) and exits.
    stop "$1: Audacity exited (status $status) before showing a window: $(grep -v -e '^$' -e Gdk-CRITICAL "$WORK/audacity-$1.log" | tail -n 3 | tr '\n' ' ')(other Audacity processes: $(pgrep -x audacity | tr '\n' ' '))"
  fi
  has_visible_window "$MAIN_TITLE" || stop "$1: Audacity showed no main window within 90 s: $(grep -v -e '^$' -e Gdk-CRITICAL "$WORK/audacity-$1.log" | tail -n 3 | tr '\n' ' ')"
}
window_or_gone() { has_visible_window "$MAIN_TITLE" || ! kill -0 "$HOST_PID" 2>/dev/null; }
# Its start-up windows answered with their default button (Return).
answer_startup_windows() {
  local title w
  for title in '^New Plugins$' '^Welcome to Audacity!$' '^Automatic Crash Recovery$'; do
    w="$(visible_window "$title")"
    [ -n "$w" ] || continue
    xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key Return
    wait_for 5 no_visible_window "$title" || { xdotool key Escape; wait_for 5 no_visible_window "$title"; } || note "Audacity's window \"$title\" did not close with Return"
  done
}
main_window() { visible_window "$MAIN_TITLE"; }
# Ctrl+Q; a "Save changes" question is answered No (Alt+N).
quit_audacity() { # label
  local w
  w="$(main_window)"
  xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key ctrl+q
  if wait_for 5 has_visible_window '^Save changes'; then
    xdotool windowfocus --sync "$(visible_window '^Save changes')" 2>/dev/null; xdotool key alt+n
  fi
  if ! wait_exit 30; then
    fail "$1: Audacity did not quit within 30 s of Ctrl+Q"; shot "$1-quit-hangs"
    kill -9 "$HOST_PID" 2>/dev/null; wait "$HOST_PID" 2>/dev/null; HOST_PID=""
  elif [ "$HOST_STATUS" != 0 ]; then
    fail "$1: Audacity exited with status $HOST_STATUS: $(grep -v -e '^$' -e Gdk-CRITICAL "$WORK/audacity-$1.log" | tail -n 3 | tr '\n' ' ')"
  fi
}
# Commands through mod-script-pipe; Audacity's answers go to script.log.
# With --watch, the answer ends in whether Tarn6.so was mapped meanwhile.
script() { # [--watch] timeout command...
  local watch=()
  [ "$1" = --watch ] && { watch=(--watch "$HOST_PID" "$PLUGIN_SO"); shift; }
  python3 "$HERE/audpipe.py" "${watch[@]}" /tmp "$@" >"$WORK/answer.txt" 2>&1
  local status=$?
  cat "$WORK/answer.txt" >>"$WORK/script.log"
  return $status
}
answer() { grep -v -e '^BatchCommand finished' -e '^$' "$WORK/answer.txt" | tail -n 3 | tr '\n' ' '; }
tarn6_loaded() { grep -qF "$PLUGIN_SO" "/proc/$HOST_PID/maps" 2>/dev/null; }
# Effect > Tarn6...: the Effect menu opened with the mouse at its place in the
# main window's menu bar; Tarn6, the only plug-in by Pellu, is its last item
# after the group of Debian's LV2 plug-ins (Ardour Community).
EFFECT_MENU_X=419 EFFECT_MENU_Y=12
open_tarn6_dialog() { # label
  local X Y WIDTH HEIGHT WINDOW SCREEN menu="" w
  eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
  local mx=$((X + EFFECT_MENU_X)) my=$((Y + EFFECT_MENU_Y))
  xdotool mousemove "$mx" "$my" click 1
  for _ in $(seq 25); do
    for w in $(xdotool search --onlyvisible --name '^audacity$' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      [ "$HEIGHT" -gt 200 ] && [ $((X - mx)) -lt 100 ] && [ $((mx - X)) -lt 100 ] && menu="$X $Y $HEIGHT"
    done
    [ -n "$menu" ] && break
    sleep 0.2
  done
  [ -n "$menu" ] || { fail "$1: Audacity's Effect menu did not open"; shot "$1-no-effect-menu"; return 1; }
  read -r X Y HEIGHT <<<"$menu"
  xdotool mousemove $((X + 50)) $((Y + HEIGHT - 12)) click 1
  xdotool mousemove 1590 990
  wait_for 30 has_visible_window '^Tarn6$' || { fail "$1: Effect > Tarn6... opened no Tarn6 dialog"; shot "$1-no-dialog"; return 1; }
}
# Audacity's own controls or Tarn6's page in the dialog: what it shows.
DIALOG_SHOWS=""
look_at_dialog() { # label
  tarn6_loaded || fail "$1: the Tarn6 dialog is open, but Audacity has not loaded $PLUGIN_SO"
  # Audacity embeds an X11 UI through suil's X11-in-GTK3 wrapper, which it
  # loads while it builds the dialog: without it no page can show.
  local suil=loaded
  grep -q 'libsuil_x11_in_gtk3' "/proc/$HOST_PID/maps" 2>/dev/null || suil="not loaded"
  if [ "$suil" = loaded ] && wait_for 20 page_painted; then
    DIALOG_SHOWS=page
    record_helpers
    grab_view "$ARTEFACTS/$1-page.png"
  else
    DIALOG_SHOWS=controls
    [ -z "$(helper_pids)" ] || fail "$1: a web view helper runs although the dialog shows no page"
    note "$1: Audacity's Tarn6 dialog shows Audacity's own controls (Latency, Free Wheeling, Enabled), not Tarn6's window; suil's X11-in-GTK3 wrapper is $suil in Audacity"
  fi
  shot "$1-dialog"
}
apply_in_dialog() { # label: Return is the dialog's Apply
  local w; w="$(visible_window '^Tarn6$')"
  xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key Return
  wait_for 60 no_visible_window '^Tarn6$' || { fail "$1: the Tarn6 dialog did not close with Return (Apply)"; shot "$1-dialog-stays"; return 1; }
}
compare_export() { # label file
  local verdict
  verdict="$(python3 "$HERE/wavtool.py" identical "$2" "$REFERENCE" 2>&1)" \
    || { fail "$1: the export is not the control bit for bit: $verdict"; cp "$2" "$ARTEFACTS/$1.wav"; return 1; }
  note "$1: $verdict"
}
export_to() { # label file [--watch]
  script ${3:-} 60 "Export2: Filename=$2 NumChannels=2" && [ -s "$2" ] && return 0
  # A crash shows Audacity's "Debug report" window, and nothing more answers.
  has_visible_window '^Debug report' && stop "$1: Audacity crashed during its Export2 (its Debug report window is open)"
  fail "$1: Audacity's Export2 wrote no $2: $(answer)"
  shot "$1-no-export"
  return 1
}
# Exported with Tarn6 as a realtime effect of the track: Audacity loads it
# for the export only.
export_through_tarn6() { # label file
  export_to "$1" "$2" --watch || return 1
  grep -q "^audpipe: .* mapped$" "$WORK/answer.txt" && ! grep -q "not mapped$" "$WORK/answer.txt" \
    || fail "$1: Audacity exported without loading Tarn6, its track's realtime effect"
  compare_export "$1" "$2"
}
# Tarn6 added to the track's realtime effects: the track's Effects button
# opens the panel, its "Add effect" button a menu of publishers (Ardour
# Community, then Pellu), each a submenu, walked with the keyboard.
TRACK_EFFECTS_X=51 TRACK_EFFECTS_Y=166 ADD_EFFECT_X=126 ADD_EFFECT_Y=145
add_realtime_tarn6() {
  local X Y WIDTH HEIGHT WINDOW SCREEN menu="" w ax ay
  eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
  ax=$((X + ADD_EFFECT_X)) ay=$((Y + ADD_EFFECT_Y))
  xdotool mousemove $((X + TRACK_EFFECTS_X)) $((Y + TRACK_EFFECTS_Y)) click 1
  sleep 1
  xdotool mousemove "$ax" "$ay" click 1
  for _ in $(seq 25); do
    for w in $(xdotool search --onlyvisible --name '^audacity$' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      [ "$HEIGHT" -gt 40 ] && [ $((X - ax)) -lt 150 ] && [ $((ax - X)) -lt 150 ] && [ "$Y" -ge "$ay" ] && menu=1
    done
    [ -n "$menu" ] && break
    sleep 0.2
  done
  [ -n "$menu" ] || { fail "realtime: the realtime effects panel's Add effect menu did not open"; shot "realtime-no-menu"; return 1; }
  xdotool key Down; sleep 0.2; xdotool key Down; sleep 0.2; xdotool key Right; sleep 0.5; xdotool key Return
  xdotool mousemove 1590 990
  sleep 1
  shot "realtime-effects"
}

# =====================================================================================
# 1. The scan: Tarn6 in the registry
# =====================================================================================
start_audacity scan
# The scan is done when Audacity has written its registry.
wait_for 60 grep -q '^Path=urn:pellu:tarn6$' "$REGISTRY" 2>/dev/null
sleep 2
shot "audacity-started"
record_helpers

# One registry entry's field.
registry_field() { # plug-in path, field
  awk -v path="Path=$1" -v key="$2=" '$0 == path { found = 1; next } found && /^\[/ { exit }
    found && index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$REGISTRY" 2>/dev/null
}
valid_system=$(grep -c '^Path=urn:ardour:' "$REGISTRY" 2>/dev/null)
valid_ok=0
for p in $(grep '^Path=urn:ardour:' "$REGISTRY" 2>/dev/null | cut -d= -f2-); do
  [ "$(registry_field "$p" Valid)" = 1 ] && valid_ok=$((valid_ok + 1))
done
tarn6="$(registry_field urn:pellu:tarn6 Valid)"
incompatible=""
has_visible_window '^New Plugins$' && incompatible=" Audacity's \"Incompatible plugin(s) found\" window lists it;"
answer_startup_windows
quit_audacity scan
# Audacity keeps its own temporary folder, empty, after a clean quit: an
# empty one is not a leftover; anything in it is.
rmdir "$TMPDIR"/audacity-* 2>/dev/null
check_leftovers "Audacity quit after its scan"

if [ "$valid_ok" = 0 ]; then
  skip "Audacity $VERSION loads none of the system's LV2 plug-ins here ($valid_system found in /usr/lib/lv2), without Tarn6 too; screenshots in $ARTEFACTS"
fi
case "$tarn6" in
  1) ;;
  "") stop "Audacity $VERSION did not find Tarn6 in ~/.lv2 (no registry entry for urn:pellu:tarn6)" ;;
  *) stop "Audacity $VERSION found Tarn6 in ~/.lv2 but could not load it (its registry says Valid=$tarn6);$incompatible $valid_ok of the $valid_system LV2 plug-ins in /usr/lib/lv2 load in the same scan" ;;
esac
name="$(registry_field urn:pellu:tarn6 Name)" vendor="$(registry_field urn:pellu:tarn6 Vendor)"
[ "$name" = Tarn6 ] || fail "Audacity's registry names the plug-in \"$name\", not Tarn6"
[ "$vendor" = Pellu ] || fail "Audacity's registry gives the maker \"$vendor\", not Pellu"
note "found: Tarn6 by Pellu, Valid=1 ($valid_ok of the $valid_system LV2 plug-ins in /usr/lib/lv2 valid too)"

# =====================================================================================
# 2-4. The applied effect, the dialog, the project
# =====================================================================================
INPUT="$WORK/tarn6-input.wav"
python3 "$HERE/wavtool.py" stereo "$INPUT" 480000 # 10 s at 48 kHz
start_audacity effect
answer_startup_windows
script 90 "Import2: Filename=$INPUT" "SelectAll:" || stop "Audacity did not import $INPUT: $(answer)"
MAIN_TITLE='^tarn6-input$'
export_to control "$WORK/control.wav" || stop "Audacity cannot export here, without Tarn6 too"
if python3 "$HERE/wavtool.py" identical "$WORK/control.wav" "$INPUT" >"$WORK/control-verdict.txt" 2>&1; then
  REFERENCE="$INPUT"
  note "control: Audacity exports the imported signal bit for bit without a plug-in"
else
  REFERENCE="$WORK/control.wav"
  note "control: Audacity itself changes the samples without a plug-in ($(cat "$WORK/control-verdict.txt")): the exports are compared with its control"
fi

script 30 "SelectAll:"
# The Effect menu's dialog: opened, closed as a window manager closes it,
# opened again, and applied.
if open_tarn6_dialog dialog; then
  look_at_dialog tarn6
  python3 "$HERE/xclose.py" "$(visible_window '^Tarn6$')"
  wait_for 10 no_visible_window '^Tarn6$' || fail "the Tarn6 dialog did not close"
  kill -0 "$HOST_PID" 2>/dev/null || stop "Audacity ended when the Tarn6 dialog closed: $(grep -v -e '^$' -e Gdk-CRITICAL "$WORK/audacity-effect.log" | tail -n 3 | tr '\n' ' ')"
  if [ "$DIALOG_SHOWS" = page ]; then
    shot "tarn6-closed"
    record_helpers
  fi
  script 30 "SelectAll:"
  if open_tarn6_dialog reopened; then
    shown="$DIALOG_SHOWS"
    look_at_dialog tarn6-reopened
    [ "$DIALOG_SHOWS" = "$shown" ] || fail "the reopened Tarn6 dialog shows $DIALOG_SHOWS, the first showed $shown"
    if [ "$DIALOG_SHOWS" = page ]; then
      note "the page's EXPORT after the applied effect is not driven by this test yet"
    else
      note "the applied effect's report: Audacity shows no page, so there is no EXPORT to take it from"
    fi
    if apply_in_dialog applied; then
      script 30 "GetInfo: Type=Menus Format=Brief" && grep -q '"Undo Tarn6"' "$WORK/answer.txt" \
        || fail "applied: Audacity's Edit menu offers no \"Undo Tarn6\" after the dialog's Apply"
      export_to applied "$WORK/applied.wav" && compare_export applied "$WORK/applied.wav"
    fi
  fi
fi

# Tarn6 as the track's realtime effect, exported.
script 30 "SelectAll:"
add_realtime_tarn6 && export_through_tarn6 realtime "$WORK/realtime.wav"

# What Audacity lets a user set and keep of Tarn6.
if script 30 "Help: Command=Tarn6"; then
  keys="$(grep -o '"key":"[^"]*"' "$WORK/answer.txt" | cut -d'"' -f4 | tr '\n' ',' | sed 's/,$//')"
  note "values: Audacity's scripting lists ${keys:-no} parameters for Tarn6 (Audacity keeps an LV2 effect's control ports; Tarn6's nine parameters are LV2 parameters, patch:writable)"
fi
PROJECT="$WORK/tarn6-project.aup3"
script 120 "SaveProject2: Filename=$PROJECT" && [ -s "$PROJECT" ] || fail "Audacity did not save the project: $(answer)"
MAIN_TITLE='^tarn6-project$'
record_helpers
quit_audacity effect
rmdir "$TMPDIR"/audacity-* 2>/dev/null
check_leftovers "Audacity quit after the applied effect"
# Audacity's settings file names an effect's section by its id in base64.
section="$(printf %s Effect_LV2_Pellu_Tarn6 | base64 -w0 | tr -d =)"
kept="$(awk -v s="$section" '/^\[/ { inside = index($0, s) && /CurrentSettings\]$/; next }
  inside && /^Parameters=/ { print substr($0, 12) }' "$CONFIG/pluginsettings.cfg" 2>/dev/null)"
note "values: Audacity's settings for Tarn6 after the Apply: ${kept:-none}"
# The project keeps the track's realtime effects: Tarn6 by its id, then its
# version and the names of the settings Audacity keeps for it.
if python3 "$HERE/aup3strings.py" "$PROJECT" >"$WORK/project-strings.txt" 2>&1; then
  if grep -qx 'Effect_LV2_Pellu_Tarn6_urn:pellu:tarn6' "$WORK/project-strings.txt"; then
    kept="$(awk '$0 == "Effect_LV2_Pellu_Tarn6_urn:pellu:tarn6" { inside = 1; next }
      inside && /^[0-9.]+$/ { next } inside && /^[A-Z][A-Za-z_]*$/ { print; next } { inside = 0 }' \
      "$WORK/project-strings.txt" | tr '\n' ' ')"
    note "values: the project keeps Tarn6 as the track's realtime effect, with the settings: ${kept:-none}"
  else
    fail "the saved project does not hold Tarn6 as the track's realtime effect"
  fi
else
  fail "the saved project cannot be read: $(cat "$WORK/project-strings.txt")"
fi

# =====================================================================================
# The project reopened, then Audacity killed with the Tarn6 dialog open
# =====================================================================================
start_audacity reopened
answer_startup_windows
if script 120 "OpenProject2: Filename=$PROJECT"; then
  MAIN_TITLE='^tarn6-project$'
  export_through_tarn6 reopened "$WORK/reopened.wav"
else
  fail "Audacity did not open the saved project: $(answer)"
fi
script 30 "SelectAll:"
if open_tarn6_dialog killed; then
  look_at_dialog killed
  record_helpers
fi
kill -9 "$HOST_PID"; wait "$HOST_PID" 2>/dev/null; HOST_PID=""
rmdir "$TMPDIR"/audacity-* 2>/dev/null
check_leftovers "Audacity killed with the Tarn6 dialog open"

echo "-- $(($(date +%s) - START)) s"
if [ "$failures" -gt 0 ]; then echo "FAIL: $failures check(s) failed; screenshots in $ARTEFACTS"; exit 1; fi
echo "PASS: Tarn6 in Audacity $VERSION: found (Tarn6 by Pellu), applied from its Effect menu and as a realtime effect bit for bit, kept as the track's realtime effect through the project's save and reopen, nothing left after quit and kill; its dialog shows $([ "$DIALOG_SHOWS" = page ] && echo "Tarn6's page" || echo "Audacity's own controls, not Tarn6's window"); screenshots in $ARTEFACTS"
