#!/usr/bin/env bash
# What an LV2 host sees of Tarn6.lv2, through lilv (lv2ls, lv2info), with the
# bundle alone on a private LV2_PATH: the URI, the name and maker (and no
# invented e-mail address), the stereo audio ports, the window, the nine
# parameters the plug-in writes and reads with their names, ranges and
# defaults (those of the VST3), and its latency port.
#
#   lilv_check.sh <folder holding Tarn6.lv2>
set -uo pipefail
SOURCE="${1:?usage: lilv_check.sh <folder holding Tarn6.lv2>}"
URI="urn:pellu:tarn6"
for tool in lv2ls lv2info; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs lilv-utils)"; exit 1; }
done
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarn6-lv2.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cp -a "$SOURCE/Tarn6.lv2" "$WORK/"
export LV2_PATH="$WORK"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(lv2ls)" = "$URI" ] || fail "lv2ls lists '$(lv2ls | tr '\n' ' ')' instead of $URI alone"

info="$(lv2info "$URI" 2>&1)" || fail "lv2info failed: $info"
# lilv's own description of the plug-in, as Turtle.
lv2info -p "$WORK/description.ttl" "$URI" >/dev/null 2>&1 || fail "lv2info -p failed"
field() { sed -n "s/^\t$1: *//p" <<<"$info" | head -n1; }
[ "$(field Name)" = Tarn6 ] || fail "name '$(field Name)'"
[ "$(field Author)" = Pellu ] || fail "maker '$(field Author)'"
[ "$(field 'Author Homepage')" = https://pellu.audio ] || fail "maker's homepage '$(field 'Author Homepage')'"
grep -q "Author Email" <<<"$info" && fail "an e-mail address was invented: $(grep 'Author Email' <<<"$info")"
grep -q "ui#X11UI" <<<"$info" || fail "no X11 window (UI) declared"

# Ports: two audio inputs and two outputs, left and right.
ports="$(awk '/^\tPort [0-9]+:/ { port = $2 } /lv2core#AudioPort/ { audio[port] = 1 }
             /lv2core#InputPort/ { dir[port] = "in" } /lv2core#OutputPort/ { dir[port] = "out" }
             /Designation:/ { s = $2; sub(/.*#/, "", s); side[port] = s }
             END { for (p in audio) print dir[p], side[p] }' <<<"$info" | sort | tr '\n' ' ')"
[ "$ports" = "in left in right out left out right " ] || fail "audio ports: $ports"

# The value on it (none) comes from the running plug-in; lilv sees the port.
grep -q "Has latency: *yes" <<<"$info" || fail "no latency port"

# The nine parameters: written and read through patch messages.
flat="$(tr -d '\n\t ' <"$WORK/description.ttl")"
for kind in writable readable; do
  segment="${flat#*patch#$kind>}"
  segment="${segment%%;*}"
  listed="$(grep -o 'urn:pellu:tarn6:[A-Za-z]*' <<<"$segment" | sed 's/.*://' | sort | tr '\n' ' ')"
  [ "$listed" = "refMode threshAir threshMid threshMud threshPres threshSub thresholdDb widthTolerance windowBars " ] \
    || fail "$kind parameters: $listed"
done

# Their names, ranges and defaults, as the bundle's data declares them.
# id | name | minimum | maximum | default
expected="thresholdDb|Global EQ Threshold|1|9|3
threshSub|SUB Threshold Override|0|9|0
threshMud|MUD Threshold Override|0|9|0
threshMid|MID Threshold Override|0|9|0
threshPres|PRES Threshold Override|0|9|0
threshAir|AIR Threshold Override|0|9|0
widthTolerance|Stereo Width Tolerance|5|40|15
windowBars|Window (Bars)|0|4|2
refMode|Reference Mode|0|1|0"
declared="$(awk '
  /^plug:[A-Za-z]+$/ { id = substr($1, 6); next }
  id && /rdfs:label/ && !inpoint { sub(/^[^"]*"/, ""); sub(/".*/, ""); name[id] = $0 }
  id && /lv2:minimum/ { v = $2; sub(/[;\t ]+$/, "", v); min[id] = v }
  id && /lv2:maximum/ { v = $2; sub(/[;\t ]+$/, "", v); max[id] = v }
  id && /lv2:default/ { v = $2; sub(/[;\t ]+$/, "", v); def[id] = v }
  /lv2:scalePoint/ { inpoint = 1 }
  /\.$/ { if (id) order[++n] = id; id = ""; inpoint = 0 }
  END { for (i = 1; i <= n; i++) { k = order[i]; print k "|" name[k] "|" min[k] "|" max[k] "|" def[k] } }' \
  "$WORK/Tarn6.lv2/dsp.ttl")"
[ "$declared" = "$expected" ] || fail "parameters declared:
$declared
expected:
$expected"

if [ "$failures" -gt 0 ]; then
  echo "lv2info said:"; echo "$info"
  exit 1
fi
echo "PASS: lilv sees $URI with its ports, window and nine parameters"
