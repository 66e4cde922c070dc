#!/usr/bin/env python3
"""Checks that two triage reports of the same audio agree: the plug-in's
export from a host and tarn6-triage's report of the host's rendered file.

  reportmatch.py PLUGIN_REPORT TRIAGE_REPORT TOLERANCE_SAMPLES SAMPLE_RATE

They must hold the same correction flags in the same order, each with the
same target, delta and action, and the same baseline (origin, bars and
reference values). A host stamps each frame with the block that completed
it, so a flag's time may differ by up to the tolerance, and its bar only
where a bar line lies within the tolerance. A report that says audio went
unanalysed never agrees. Prints the differences; exit 1 then."""
import re
import sys

FLAG = re.compile(r"^\s+B(\d+)\s+\|\s+(\d+):(\d\d):(\d\d\d)\s+\|\s+(\S+)\s+\|\s+(.+?)\s+\|\s+(.+?)\s*$")
BASELINE = re.compile(r"^Baseline: (.*)\(B(\d+)-B(\d+) \| (\d+):(\d\d):(\d\d\d) - (\d+):(\d\d):(\d\d\d)\)\s*$")


def seconds(minutes, secs, millis):
    return int(minutes) * 60 + int(secs) + int(millis) / 1000.0


def parse(path):
    text = open(path, encoding="utf-8").read().replace("\r\n", "\n")
    report = {"flags": [], "baseline": None, "refs": None, "tempo": None, "gap": None}
    in_flags = False
    for line in text.split("\n"):
        if line.startswith("Tempo:"):
            report["tempo"] = float(re.match(r"Tempo: ([\d.]+) BPM", line).group(1))
        elif line.startswith("Baseline Refs:"):
            report["refs"] = line.strip()
        elif (m := BASELINE.match(line)):
            report["baseline"] = (m.group(1).strip(), int(m.group(2)), int(m.group(3)),
                                  seconds(*m.group(4, 5, 6)), seconds(*m.group(7, 8, 9)))
        elif line.startswith("Baseline:"):
            report["baseline"] = (line.strip(),)
        elif "ANALYSIS GAP" in line:
            report["gap"] = line.strip()
        elif line.startswith("--- CHRONOLOGICAL CORRECTION FLAGS"):
            in_flags = True
        elif in_flags and (m := FLAG.match(line)):
            report["flags"].append((int(m.group(1)), seconds(*m.group(2, 3, 4)), m.group(5), m.group(6), m.group(7)))
    return report


def bar_at(time, bpm):
    return int(time / (240.0 / bpm) + 1e-9) + 1


def bars_agree(bar_a, bar_b, time_b, tolerance, bpm):
    return bar_a == bar_b or bar_a in (bar_at(max(0.0, time_b - tolerance), bpm), bar_at(time_b + tolerance, bpm))


def compare(plugin, triage, tolerance):
    problems = []
    bpm = triage["tempo"] or 120.0
    if plugin["tempo"] != triage["tempo"]:
        problems.append(f"tempo: plug-in {plugin['tempo']}, tarn6-triage {triage['tempo']}")
    if plugin["gap"]:
        problems.append(f"the plug-in's report says audio went unanalysed: {plugin['gap']}")
    a, b = plugin["baseline"], triage["baseline"]
    if a is None or b is None or len(a) != len(b) or len(a) == 1 and a != b:
        problems.append(f"baseline: plug-in {a}, tarn6-triage {b}")
    elif len(a) == 5:
        if a[0] != b[0] or not bars_agree(a[1], b[1], b[3], tolerance, bpm) \
                or not bars_agree(a[2], b[2], b[4], tolerance, bpm) \
                or abs(a[3] - b[3]) > tolerance or abs(a[4] - b[4]) > tolerance:
            problems.append(f"baseline: plug-in {a}, tarn6-triage {b}")
    if plugin["refs"] != triage["refs"]:
        problems.append(f"baseline references: plug-in '{plugin['refs']}', tarn6-triage '{triage['refs']}'")

    flags_a, flags_b = plugin["flags"], triage["flags"]
    if len(flags_a) != len(flags_b):
        problems.append(f"{len(flags_a)} flags in the plug-in's report, {len(flags_b)} in tarn6-triage's")
    worst = 0.0
    for i, (fa, fb) in enumerate(zip(flags_a, flags_b), 1):
        same_kind = fa[2:] == fb[2:]
        worst = max(worst, abs(fa[1] - fb[1]))
        if not same_kind or abs(fa[1] - fb[1]) > tolerance or not bars_agree(fa[0], fb[0], fb[1], tolerance, bpm):
            problems.append(f"flag {i}: plug-in B{fa[0]:03d} {fa[1]:.3f} s {' '.join(fa[2:])}; "
                            f"tarn6-triage B{fb[0]:03d} {fb[1]:.3f} s {' '.join(fb[2:])}")
    return problems, worst


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    plugin, triage = parse(sys.argv[1]), parse(sys.argv[2])
    tolerance = int(sys.argv[3]) / float(sys.argv[4])
    problems, worst = compare(plugin, triage, tolerance)
    if not triage["flags"]:
        problems.append("tarn6-triage raised no flags: the audio shows nothing to agree on")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"agree: {len(triage['flags'])} flags and the baseline; flag times differ by {worst * 1000:.0f} ms "
              f"at most (tolerance {tolerance * 1000:.1f} ms)")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
