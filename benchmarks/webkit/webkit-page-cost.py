#!/usr/bin/python3
# The page's running cost in WebKitGTK, the engine of the plug-in window on
# Linux, without a host: the page's five files loaded from a folder into a
# WebKitGTK web view set up as JUCE sets it (no hardware acceleration, so the
# web process paints on the CPU), a stand-in bridge feeding "analyzerUpdate"
# messages, and the CPU time of the web process and of this (UI) process over
# a measuring period, in percent of one core. Run it inside an X server:
#
#   xvfb-run -a -s "-screen 0 1600x1000x24" benchmarks/webkit/webkit-page-cost.py DIR SCENARIO [SETTLE MEASURE]
#
# DIR holds index.html, app.js, app.css and the portraits (webui/, or a copy
# with an experiment in it; not under /tmp, which WebKit's sandbox replaces
# with a private one for the web process, so the page would stay blank and
# measure almost nothing). SCENARIO is one or more of these words joined
# with "-", read by stand-in-bridge.js:
#   playing  levels, width and time change in every message (default: the
#            transport stops after 2 s and the messages repeat)
#   quiet    overall status PASS and an empty log (default: WARN, 20 flags,
#            so the mascot's alert animations run)
#   slow     5 messages a second instead of 30, so the web process is not
#            saturated and the cost per message shows
#   spotsN   N small marks spread over the page change with every message
#            (see stand-in-bridge.js)
# TARN6_WEBKIT_ACCELERATION=never|on-demand|always picks WebKit's hardware
# acceleration policy (default never, as JUCE sets it); with Xvfb the GL is
# Mesa's software renderer, so "always" composites layers on the CPU.
# TARN6_PAINT_RECTS=FILE also records the rectangles the web view repaints
# while measuring (one line per draw: x,y,w,h ...) and prints how many draws,
# rectangles per draw and how much of the view each draw covers.
# TARN6_FRAME_STEPS=1 also times the page's steps (frame-steps.js: script,
# style, layout, and WebKit's rendering update with its painting) and prints
# them with the X server's CPU; TARN6_PERF=FILE samples the web process and
# this process with perf meanwhile (see frame-profile.sh).
# A web process near 100 % is saturated: it paints fewer frames than asked
# for, and a cheaper page may then show the same figure. Compare with "slow".
import json
import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

folder, scenario = sys.argv[1], sys.argv[2]
if os.path.realpath(folder).startswith("/tmp/"):
    sys.exit(f"{folder}: the web process cannot read /tmp (WebKit's sandbox); copy the page elsewhere")
settle = float(sys.argv[3]) if len(sys.argv) > 3 else 6.0
measure = float(sys.argv[4]) if len(sys.argv) > 4 else 10.0
here = os.path.dirname(os.path.abspath(__file__))
bridge = open(os.path.join(here, "stand-in-bridge.js")).read().replace("__SCENARIO__", scenario)

settings = WebKit2.Settings()
policies = {"never": WebKit2.HardwareAccelerationPolicy.NEVER,
            "on-demand": WebKit2.HardwareAccelerationPolicy.ON_DEMAND,
            "always": WebKit2.HardwareAccelerationPolicy.ALWAYS}
policy = os.environ.get("TARN6_WEBKIT_ACCELERATION", "never")
settings.set_hardware_acceleration_policy(policies[policy])
settings.set_allow_file_access_from_file_urls(True)
content = WebKit2.UserContentManager()
frame_steps = bool(os.environ.get("TARN6_FRAME_STEPS"))
if frame_steps:
    steps_script = open(os.path.join(here, "frame-steps.js")).read()
    content.add_script(WebKit2.UserScript(steps_script, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                          WebKit2.UserScriptInjectionTime.START, None, None))
content.add_script(WebKit2.UserScript(bridge, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                      WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView(settings=settings, user_content_manager=content)
window = Gtk.Window()
window.set_default_size(1280, 700)
window.add(view)
window.show_all()
window.move(0, 0)
view.load_uri("file://" + os.path.abspath(folder) + "/index.html")


def ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def web_processes():
    children = subprocess.run(["pgrep", "-P", str(os.getpid())], capture_output=True, text=True).stdout.split()
    return [p for p in children if "WebKitWebProcess" in open(f"/proc/{p}/cmdline").read()]


start = {}
paint_log = os.environ.get("TARN6_PAINT_RECTS")
draws = []


def on_draw(widget, cr):
    if "web" in start:
        draws.append([tuple(int(v) for v in (r.x, r.y, r.width, r.height)) for r in cr.copy_clip_rectangle_list()])
    return False


if paint_log:
    view.connect("draw", on_draw)


def x_server():
    display = os.environ.get("DISPLAY", "").lstrip(":").split(".")[0]
    found = subprocess.run(["pgrep", "-f", f"^Xvfb :{display}( |$)"], capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def page_steps(then):
    def done(source, result):
        value = view.evaluate_javascript_finish(result)
        then(json.loads(value.to_json(0)))
    view.evaluate_javascript("window.__tarn6FrameSteps()", -1, None, None, None, done)


def begin():
    start["web"] = {p: ticks(p) for p in web_processes()}
    start["ui"] = ticks(os.getpid())
    start["x"] = x_server()
    if start["x"]:
        start["x_ticks"] = ticks(start["x"])
    perf_file = os.environ.get("TARN6_PERF")
    if perf_file:
        pids = ",".join(list(start["web"]) + [str(os.getpid())])
        start["perf"] = subprocess.Popen(["perf", "record", "-q", "-F", "1999", "-p", pids, "-o", perf_file,
                                          "--", "sleep", str(measure)], stdout=subprocess.DEVNULL)
    if frame_steps:
        page_steps(lambda steps: start.update(steps=steps))
    GLib.timeout_add(int(measure * 1000), finish)
    return False


def finish():
    hz = os.sysconf("SC_CLK_TCK")
    web = sum(ticks(p) - t for p, t in start["web"].items())
    ui = ticks(os.getpid()) - start["ui"]
    print(f"{scenario:16s} {policy:9s} web {100 * web / hz / measure:6.1f} %   ui {100 * ui / hz / measure:6.1f} %", flush=True)
    if start.get("x"):
        print(f"X server {100 * (ticks(start['x']) - start['x_ticks']) / hz / measure:.1f} %", flush=True)
    if paint_log:
        report_paints(view.get_allocated_width() * view.get_allocated_height())
    if "perf" in start:
        start["perf"].wait()
    if frame_steps:
        page_steps(report_steps)
    else:
        Gtk.main_quit()
    return False


def report_steps(steps):
    before = start.get("steps", {})
    per_second = {k: (v - before.get(k, 0)) / measure for k, v in steps.items()}
    frames = per_second.pop("frames")
    print(f"page steps: {frames:.1f} rendering updates a second; ms a second: " +
          ", ".join(f"{k} {v:.1f}" for k, v in per_second.items()), flush=True)
    Gtk.main_quit()


def report_paints(view_area):
    with open(paint_log, "w") as log:
        for rects in draws:
            log.write(" ".join(",".join(map(str, r)) for r in rects) + "\n")
    if not draws:
        print("paints: none", flush=True)
        return
    areas = [sum(w * h for _, _, w, h in rects) for rects in draws]
    counts = [len(rects) for rects in draws]
    print(f"paints: {len(draws) / measure:.1f} a second, {sum(counts) / len(draws):.1f} rectangles each, "
          f"{100 * sum(areas) / len(areas) / view_area:.1f} % of the view each (largest {100 * max(areas) / view_area:.1f} %)",
          flush=True)


GLib.timeout_add(int(settle * 1000), begin)
Gtk.main()
