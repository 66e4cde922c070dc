#!/usr/bin/python3
# Where one frame's time goes in WebKitGTK without a GPU, step by step, for
# the page in a bare web view (webkit-page-cost.py). Debian's WebKitGTK has no
# symbols and no trace marks, so the steps come from two sources:
#   - the page's own clock (frame-steps.js): script, style, layout, and the
#     rest of WebKit's rendering update with its painting;
#   - perf samples of the web process and the UI process, by library and by
#     kernel function: the shared-memory bitmap's page faults and mappings,
#     the copies and clears of libc, task switches and messages, and the UI
#     process's drawing with cairo and pixman.
# Figures are ms per draw (the draws the UI process made while measuring).
# Run it inside an X server, as root or with perf allowed:
#
#   xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 benchmarks/webkit/frame-profile.py DIR SCENARIO [SETTLE MEASURE]
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
folder, scenario = sys.argv[1], sys.argv[2]
settle, measure = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else ("5", "8")

KERNEL_MEMORY = re.compile(r"fault|shmem|folio|page|pte|vma|mmap|munmap|zap|lru|memcg|truncate|alloc|free|slab|rmap|tlb|mm_")
KERNEL_SWITCH = re.compile(r"task_switch|schedule|futex|wake|idle|softirq|irq")


def category(process, dso, symbol):
    web = process == "web"
    if "javascriptcore" in dso or dso.startswith("[JIT]"):
        return "script engine (JavaScriptCore, JIT)" if web else "ui: other"
    if "kernel" in dso:
        kind = "bitmap pages" if KERNEL_MEMORY.search(symbol) else "switches, waits" if KERNEL_SWITCH.search(symbol) else "messages, other syscalls"
        return f"{'web' if web else 'ui'} kernel: {kind}"
    if dso.startswith("libc"):
        kind = "copies and clears" if re.search(r"mem(move|cpy|set)", symbol) else "allocation, other"
        return f"{'web' if web else 'ui'} libc: {kind}"
    if web:
        return "web: WebKit and Skia code" if "webkit2gtk" in dso else "web: other libraries"
    if re.search(r"cairo|pixman|libX|xcb", dso):
        return "ui: drawing (cairo, pixman, X)"
    return "ui: other"


def perf_shares(data, web_pids):
    report = subprocess.run(["perf", "report", "-i", data, "--sort", "pid,dso,sym", "--stdio", "-F", "overhead,pid,dso,sym"],
                            capture_output=True, text=True).stdout
    shares = {}
    for line in report.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+(\d+):\S*\s+(\S+)\s+\[.\]\s+(\S+)", line)
        if not m:
            continue
        share, tid, dso, symbol = float(m.group(1)), m.group(2), m.group(3), m.group(4)
        process = "web" if tid in web_pids else "ui"
        key = category(process, dso, symbol)
        shares[key] = shares.get(key, 0.0) + share
    return shares


def main():
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "perf.data")
        env = dict(os.environ, TARN6_FRAME_STEPS="1", TARN6_PERF=data, TARN6_PAINT_RECTS=os.path.join(scratch, "rects"))
        out = subprocess.run([sys.executable, os.path.join(here, "webkit-page-cost.py"), folder, scenario, settle, measure],
                             env=env, capture_output=True, text=True).stdout
        print(out, end="")
        cpu = re.search(r"web\s+([\d.]+) %\s+ui\s+([\d.]+) %", out)
        painted = re.search(r"paints: ([\d.]+) a second", out)
        draws = float(painted.group(1)) if painted else 0.0
        steps = dict((k, float(v)) for k, v in re.findall(r"(script|style|layout|render) ([\d.]+)", out))
        web_ms, ui_ms = float(cpu.group(1)) * 10, float(cpu.group(2)) * 10
        tids = subprocess.run(["perf", "report", "-i", data, "--sort", "pid", "--stdio", "-F", "pid"],
                              capture_output=True, text=True).stdout
        web_pids = {m.group(1) for m in re.finditer(r"(\d+):(\S+)", tids) if not m.group(2).startswith("python")}
        shares = perf_shares(data, web_pids)
    total_share = sum(shares.values()) or 1.0
    cpu_ms = web_ms + ui_ms
    if not draws:
        draws = 1.0
        print("\nNo draws: the figures below are per second.")
    print(f"\n{draws:.1f} draws a second; web process {web_ms / draws:.2f} ms and UI process {ui_ms / draws:.2f} ms of CPU a draw")
    print("\nThe page's clock, ms a draw (wall time on the web process's main thread):")
    for step in ("script", "style", "layout", "render"):
        print(f"  {step:8s} {steps.get(step, 0) / draws:6.2f}")
    print("\nperf samples of both processes, ms of CPU a draw and share:")
    for key, share in sorted(shares.items(), key=lambda kv: -kv[1]):
        print(f"  {key:42s} {cpu_ms * share / total_share / draws:6.2f}  {100 * share / total_share:5.1f} %")


main()
