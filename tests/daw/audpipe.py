#!/usr/bin/env python3
"""Sends scripting commands to Audacity through its mod-script-pipe module.

  audpipe.py [--watch PID LIBRARY] FOLDER TIMEOUT COMMAND...
                                   each COMMAND in turn ("Select: Start=0 End=1")
                                   through the pipes in FOLDER (Audacity's /tmp)

With --watch, it also says whether LIBRARY (a path) was mapped in the process
PID at any time while the commands ran ("audpipe: LIBRARY mapped" or "...
not mapped"): Audacity loads an LV2 plug-in for the time it uses it.

Prints each answer as Audacity writes it, which ends with "BatchCommand
finished: OK" or "... Failed!". Exit 0 when every command finished OK,
1 when one failed (the rest are not sent), 2 when Audacity gave no whole
answer within TIMEOUT seconds."""
import os
import select
import signal
import sys
import threading
import time


def give_up(*_):
    raise TimeoutError


def answer(reader, deadline):
    text = b""
    while not (b"BatchCommand finished:" in text and text.endswith(b"\n\n")):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([reader], [], [], left)[0]:
            return None
        chunk = os.read(reader, 65536)
        if not chunk:
            return None
        text += chunk
    return text.decode("utf-8", "replace")


class Watch(threading.Thread):
    """Polls the process's memory map every 5 ms for the library."""

    def __init__(self, pid, library):
        super().__init__(daemon=True)
        self.maps, self.library = f"/proc/{pid}/maps", library
        self.seen, self.done = False, threading.Event()

    def run(self):
        while not self.done.is_set() and not self.seen:
            try:
                with open(self.maps) as maps:
                    self.seen = self.library in maps.read()
            except OSError:
                return
            time.sleep(0.005)

    def report(self):
        self.done.set()
        self.join()
        print(f"audpipe: {self.library} {'mapped' if self.seen else 'not mapped'}")


def main():
    watch = None
    if sys.argv[1] == "--watch":
        watch = Watch(sys.argv[2], sys.argv[3])
        del sys.argv[1:4]
        watch.start()
    folder, timeout = sys.argv[1], float(sys.argv[2])
    to_pipe = os.path.join(folder, f"audacity_script_pipe.to.{os.getuid()}")
    from_pipe = os.path.join(folder, f"audacity_script_pipe.from.{os.getuid()}")
    deadline = time.monotonic() + timeout
    # Audacity opens its end of the command pipe, then of the answer pipe;
    # each open waits for the other side's, so an Audacity that never opens
    # them is caught by the alarm.
    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(max(1, int(timeout)))
    try:
        writer = os.open(to_pipe, os.O_WRONLY)
        reader = os.open(from_pipe, os.O_RDONLY)
    except (TimeoutError, OSError) as error:
        print(f"audpipe: Audacity did not open its scripting pipes within {timeout:g} s ({error or 'timed out'})")
        sys.exit(2)
    signal.alarm(0)
    for command in sys.argv[3:]:
        os.write(writer, (command + "\n").encode())
        text = answer(reader, deadline)
        if text is None:
            print(f"audpipe: no answer to \"{command}\" within {timeout:g} s")
            sys.exit(2)
        sys.stdout.write(text.rstrip("\n") + "\n")
        if "BatchCommand finished: OK" not in text:
            sys.exit(1)
    if watch:
        watch.report()
    sys.exit(0)


main()
