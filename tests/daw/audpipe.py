#!/usr/bin/env python3
"""Sends scripting commands to Audacity through its mod-script-pipe module.

  audpipe.py FOLDER TIMEOUT COMMAND...
                                   each COMMAND in turn ("Select: Start=0 End=1")
                                   through the pipes in FOLDER (Audacity's /tmp)

Prints each answer as Audacity writes it, which ends with "BatchCommand
finished: OK" or "... Failed!". Exit 0 when every command finished OK,
1 when one failed (the rest are not sent), 2 when Audacity gave no whole
answer within TIMEOUT seconds."""
import os
import select
import signal
import sys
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


def main():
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
    sys.exit(0)


main()
