# Shared by the LV2 host tests (jalv, Qtractor, Audacity): a private home
# with Tarn6 in ~/.lv2, a private X server, a private JACK server on the dummy
# driver, and the checks on Tarn6's window and what it leaves behind.
# Source it after setting ARTEFACTS (the screenshot folder) and LV2_BUNDLE;
# it sets WORK, HOME, TMPDIR, DISPLAY and, after start_jack, JACK_DEFAULT_SERVER.
# fail() counts a failure and goes on; stop() fails and ends the test.
LV2_COMMON_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SKIP=77
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
stop() { echo "FAIL: $*"; shot "failure"; exit 1; }
skip() { echo "SKIP: $*"; exit $SKIP; }
note() { echo "-- $*"; }

[ -d "$LV2_BUNDLE" ] || { echo "FAIL: no LV2 bundle at $LV2_BUNDLE"; exit 1; }
for tool in Xvfb xdotool import convert compare python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
rm -rf "$ARTEFACTS" && mkdir -p "$ARTEFACTS"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarn6-lv2host.XXXXXX")"
XVFB_PID="" JACKD_PID="" HOST_PID="" FEED_PID=""
cleanup() {
  [ -n "$FEED_PID" ] && kill "$FEED_PID" 2>/dev/null
  [ -n "$HOST_PID" ] && kill -9 "$HOST_PID" 2>/dev/null
  if [ -n "$JACKD_PID" ]; then # it may wait a minute on a client that died: not that long
    kill "$JACKD_PID" 2>/dev/null
    for _ in $(seq 25); do kill -0 "$JACKD_PID" 2>/dev/null || break; sleep 0.2; done
    # Its shared memory segments stay listed in JACK's registry, which the
    # next server reclaims: they are not removed here.
    kill -9 "$JACKD_PID" 2>/dev/null; wait "$JACKD_PID" 2>/dev/null
  fi
  # JACK leaves the semaphores of clients that were killed, and a killed
  # server its socket.
  [ -n "$JACKD_PID" ] && rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* /dev/shm/jack_"$JACK_DEFAULT_SERVER"_*
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "${TARN6_KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache"
export XDG_DATA_HOME="$WORK/home/.local/share" TMPDIR="$WORK/tmp"
unset LV2_PATH # the hosts look in ~/.lv2 then
mkdir -p "$HOME/.lv2" "$XDG_CONFIG_HOME" "$TMPDIR" "$WORK/cwd"
cp -a "$LV2_BUNDLE" "$HOME/.lv2/"

wait_for() { # seconds command...: polls every 0.2 s until the time is up
  local deadline=$((SECONDS + $1)); shift
  while :; do
    "$@" && return 0
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# --- X server --------------------------------------------------------------------
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
wait_for 10 test -s "$WORK/display" || { echo "FAIL: Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
DISPLAY=":$(head -n1 "$WORK/display")"
export DISPLAY

shot_count=0
shot() { # label: the whole screen into the artefacts
  shot_count=$((shot_count + 1))
  import -window root "$ARTEFACTS/$(printf %02d "$shot_count")-$1.png" 2>/dev/null
}
# xdotool's search gives up on an X error, as when another client's window
# goes while it looks (the web view's helper makes and drops windows): retried.
visible_window() {
  local w
  for _ in 1 2 3; do
    w="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)"
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}
has_visible_window() { [ -n "$(visible_window "$1")" ]; }
no_visible_window() { [ -z "$(visible_window "$1")" ]; }

# --- JACK: a private server on the dummy driver, never a sound card ------------------
# JACK's registry holds 8 servers a machine, and a server that is killed
# stays listed until a server of the same name starts. So the server's name
# is the first of a few that no running server has, never one of its own.
jack_server_up() { JACK_DEFAULT_SERVER="$1" jack_lsp >/dev/null 2>&1; }
start_jack() {
  command -v jackd >/dev/null || { echo "FAIL: jackd is missing (scripts/setup.sh installs jackd2)"; exit 1; }
  export JACK_NO_START_SERVER=1
  local n
  for n in 1 2 3 4 5 6; do
    export JACK_DEFAULT_SERVER="tarn6-test-$n"
    jack_server_up "$JACK_DEFAULT_SERVER" && continue # another test's
    # Synchronous, with a long client timeout: on a loaded machine a late
    # client makes the server wait rather than drop the cycle's audio.
    jackd --no-realtime -S -t 5000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 2048 >"$WORK/jackd.log" 2>&1 &
    JACKD_PID=$!
    # It ends at once when another test took the name meanwhile.
    wait_for 20 bash -c "! kill -0 $JACKD_PID 2>/dev/null || JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER jack_lsp >/dev/null 2>&1"
    kill -0 "$JACKD_PID" 2>/dev/null && jack_server_up "$JACK_DEFAULT_SERVER" && return 0
    grep -q "already active" "$WORK/jackd.log" || break
    wait "$JACKD_PID" 2>/dev/null
  done
  skip "the private JACK server (dummy driver) did not start: $(tail -n 3 "$WORK/jackd.log" | tr '\n' ' ')"
}
jack_ports() { jack_lsp 2>/dev/null; }
has_jack_port() { jack_lsp 2>/dev/null | grep -qx -- "$1"; }
# Audio running under a test: the known signal looped into two input ports.
start_feed() { # seconds in_l in_r (a feed still running from before ends first)
  stop_feed
  : >"$WORK/feed.log"
  python3 "$LV2_COMMON_HERE/jackpass.py" feed "$@" >"$WORK/feed.log" 2>&1 &
  FEED_PID=$!
  wait_for 20 grep -q "jackpass: connected" "$WORK/feed.log" || fail "the JACK client playing the signal did not connect: $(cat "$WORK/feed.log")"
}
# The known signal through a host's ports must come back bit for bit. A
# difference is tried again (a fault of the plug-in's comes back every time);
# when it comes back three times, the same check through jack_thru, a JACK
# client that copies its inputs to its outputs, tells whether the JACK server
# itself loses audio on this machine: then the test is skipped.
check_passthrough() { # label in_l in_r out_l out_r
  local label="$1" attempt; shift
  for attempt in 1 2 3; do
    if python3 "$LV2_COMMON_HERE/jackpass.py" check 4 "$@" >"$WORK/pass.log" 2>&1; then
      note "$label: $(cat "$WORK/pass.log")"; return 0
    fi
    note "$label, attempt $attempt: $(cat "$WORK/pass.log")"
  done
  jack_thru >"$WORK/thru.log" 2>&1 &
  local thru=$! control=0
  wait_for 10 has_jack_port jack_thru:input_1
  python3 "$LV2_COMMON_HERE/jackpass.py" check 4 jack_thru:input_1 jack_thru:input_2 jack_thru:output_1 jack_thru:output_2 \
    >"$WORK/control.log" 2>&1 || control=1
  kill "$thru" 2>/dev/null; wait "$thru" 2>/dev/null
  [ $control = 0 ] || skip "$label: JACK itself does not pass audio bit for bit on this machine, without the plug-in: $(cat "$WORK/control.log")"
  fail "$label: the audio through Tarn6 is not the signal played, in three attempts, while the same check through jack_thru passes: $(cat "$WORK/pass.log")"
}
stop_feed() { [ -n "$FEED_PID" ] && kill "$FEED_PID" 2>/dev/null; wait "$FEED_PID" 2>/dev/null; FEED_PID=""; }

# --- Tarn6's window ------------------------------------------------------------------
# The editor's web view: the largest visible window of JUCE's helper.
VIEW_X=0 VIEW_Y=0 VIEW_W=0 VIEW_H=0
find_view() {
  local w geometry best=0 X Y WIDTH HEIGHT WINDOW SCREEN
  for w in $(xdotool search --onlyvisible --name 'juce_linux_subprocess' 2>/dev/null); do
    geometry="$(xdotool getwindowgeometry --shell "$w")" || continue
    eval "$geometry"
    if [ $((WIDTH * HEIGHT)) -gt $best ]; then
      best=$((WIDTH * HEIGHT)); VIEW_X=$X VIEW_Y=$Y VIEW_W=$WIDTH VIEW_H=$HEIGHT
    fi
  done
  [ $best -gt 100000 ]
}
grab_view() { import -window root -crop "${VIEW_W}x${VIEW_H}+${VIEW_X}+${VIEW_Y}" +repage "$1" 2>/dev/null; }
pixels_differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# The page is up once the view shows more than a blank window's one colour.
page_painted() {
  find_view || return 1
  grab_view "$WORK/view.png"
  local spread
  spread="$(convert "$WORK/view.png" -colorspace gray -format '%[fx:int(standard_deviation*1000)]' info: 2>/dev/null)"
  [[ "$spread" =~ ^[0-9]+$ ]] && [ "$spread" -gt 30 ]
}
# Whether the page repaints (the signal on its meters) within 20 s.
page_repaints() { # label
  local first="$WORK/$1-first.png" last="$WORK/$1-last.png"
  local deadline=$((SECONDS + 20))
  grab_view "$first"
  while [ $SECONDS -lt $deadline ]; do
    sleep 0.5
    grab_view "$last"
    [ "$(pixels_differing "$first" "$last")" -gt 2000 ] && { cp "$last" "$ARTEFACTS/$1.png"; return 0; }
  done
  cp "$first" "$ARTEFACTS/$1-still-first.png"; cp "$last" "$ARTEFACTS/$1-still-last.png"
  [ -z "$FEED_PID" ] || kill -0 "$FEED_PID" 2>/dev/null || note "the JACK client playing the signal has ended: $(cat "$WORK/feed.log")"
  return 1
}
hide_and_show() { # window name: unmapped and mapped again, then the page painted anew
  xdotool windowunmap --sync "$1"
  wait_for 10 bash -c "! xwininfo -id $1 | grep -q IsViewable" || fail "$2's window did not hide"
  sleep 1
  xdotool windowmap --sync "$1"
  wait_for 10 bash -c "xwininfo -id $1 | grep -q IsViewable" || fail "$2's window did not show again"
  wait_for 30 page_painted || fail "after hiding and showing, $2's window shows no page"
}
click_page() { # x y in the page's 1280 x 700 units
  xdotool mousemove $((VIEW_X + $1 * VIEW_W / 1280)) $((VIEW_Y + $2 * VIEW_H / 700)) click 1
  xdotool mousemove 1590 990 # away, so no hover stays on the page
}

# --- what the host leaves behind ----------------------------------------------------
# JUCE's web view helper runs from the private home's bundle; its WebKit
# children are its own. Every one seen is checked again once the host is gone.
helper_pids() {
  local p
  for p in $(pgrep -f "juce_linux_subprocess $HOME/"); do
    echo "$p"; pgrep -P "$p"
  done
}
record_helpers() { helper_pids >>"$WORK/helpers-seen"; }
helpers_gone() {
  local p
  for p in $(sort -u "$WORK/helpers-seen" 2>/dev/null) $(helper_pids); do kill -0 "$p" 2>/dev/null && return 1; done
  return 0
}
check_leftovers() { # label
  local p left=""
  wait_for 10 helpers_gone # they end when their pipe to the host closes
  for p in $(sort -u "$WORK/helpers-seen" 2>/dev/null) $(helper_pids); do
    kill -0 "$p" 2>/dev/null && left="$left $p($(cat "/proc/$p/comm" 2>/dev/null))"
  done
  [ -z "$left" ] || fail "$1: helper processes outlived the host:$left"
  left="$(pgrep -a -f -- "$HOME/" | cut -c1-160)"
  [ -z "$left" ] || fail "$1: processes started from the test's home outlived the host: $left"
  local files
  files="$(find "$TMPDIR" -mindepth 1 2>/dev/null | head -n 20)"
  [ -z "$files" ] || fail "$1: temporary files left behind: $files"
  : >"$WORK/helpers-seen"
}
# The host process ends within the time; its exit status is printed.
wait_exit() { # seconds
  wait_for "$1" bash -c "! kill -0 $HOST_PID 2>/dev/null" || return 1
  wait "$HOST_PID"; HOST_STATUS=$?; HOST_PID=""
}

# The nine values Tarn6 saved in an LV2 state file, one "PARAM id value" a line.
saved_params() { python3 "$LV2_COMMON_HERE/lv2state.py" "$1"; }
