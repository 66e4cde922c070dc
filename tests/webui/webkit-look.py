#!/usr/bin/python3
# Photographs the page in WebKitGTK, the engine of the plug-in window on
# Linux, set up as the plug-in sets it (no hardware acceleration), in a list
# of states. Run inside an X server with no window manager:
#
#   webkit-look.py URL STATES_JSON BRIDGE_JS OUT_DIR
#
# STATES_JSON is a list of {name, holdMs, sends: [[eventId, payload], ...]};
# BRIDGE_JS stands in for the plug-in's bridge object and offers
# window.__bench.dispatch, and the look test's window.__look.settle() and
# window.__look.hold(ms). For each state the events are dispatched in order,
# the page is settled, every animation is held at holdMs, and the 1280 x 700
# view is photographed from the screen into OUT_DIR/<name>.png.
# Exit 1 when the page does not come up or a state does not settle.
import json
import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

WIDTH, HEIGHT = 1280, 700
url, states_file, bridge_file, out_dir = sys.argv[1:5]
states = json.load(open(states_file))
bridge = open(bridge_file).read()

settings = WebKit2.Settings()
settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
content = WebKit2.UserContentManager()
content.add_script(WebKit2.UserScript(bridge, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                      WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView(settings=settings, user_content_manager=content)
window = Gtk.Window()
window.set_decorated(False)
window.set_default_size(WIDTH, HEIGHT)
window.add(view)
window.move(0, 0)
window.show_all()

# The same waits and holds as the Chromium look test: the page up and shown,
# then for each state the look test's own settle, two frames, its hold, two
# more frames.
READY = """(async () => {
  const until = async (test) => { while (!test()) await new Promise((r) => setTimeout(r, 50)); };
  await until(() => { const img = document.getElementById('pelluPortrait');
                      return img && img.getAttribute('src') && img.complete; });
  await until(() => !document.documentElement.classList.contains('awaiting-update'));
  document.title = 'ready';
})();"""

STATE = """(async () => {
  const state = %s;
  for (const [id, payload] of state.sends) window.__bench.dispatch(id, payload);
  await window.__look.settle(await import('./app.js'));
  const twoFrames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await twoFrames();
  window.__look.hold(state.holdMs);
  await twoFrames();
  document.title = 'shot:' + state.name;
})();"""

pending = list(states)
status = {"code": 1}


def run(script):
    view.evaluate_javascript(script, -1, None, None, None, None, None)


def next_state():
    if not pending:
        status["code"] = 0
        Gtk.main_quit()
        return False
    run(STATE % json.dumps(pending[0]))
    return False


def photograph():
    name = pending.pop(0)["name"]
    subprocess.run(["import", "-window", "root", "-crop", f"{WIDTH}x{HEIGHT}+0+0", "+repage",
                    "PNG24:" + os.path.join(out_dir, name + ".png")], check=True)
    next_state()
    return False


def on_title(*_):
    title = view.get_title() or ""
    if title == "ready":
        next_state()
    elif pending and title == "shot:" + pending[0]["name"]:
        # The web process has painted; give the view a moment to put it on screen.
        GLib.timeout_add(400, photograph)


def on_load(_view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        run(READY)


def give_up():
    print(f"webkit-look: the page did not settle (left: {[s['name'] for s in pending]})", file=sys.stderr)
    Gtk.main_quit()
    return False


view.connect("notify::title", on_title)
view.connect("load-changed", on_load)
view.load_uri(url)
GLib.timeout_add_seconds(30 + 10 * len(states), give_up)
Gtk.main()
sys.exit(status["code"])
