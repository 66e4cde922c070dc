#!/usr/bin/env python3
"""A small JACK client for the LV2 host tests: plays a known stereo signal
into a host's inputs and records what comes back from its outputs.

  jackpass.py check SECONDS IN_L IN_R OUT_L OUT_R
      plays SECONDS of the signal into the ports IN_L, IN_R and records
      OUT_L, OUT_R; the recording must hold the signal bit for bit, both
      channels at the same delay (a graph with a loop in it, as this client
      feeding itself through the host, adds a period or so)
  jackpass.py feed SECONDS IN_L IN_R
      only plays the signal, looped, for SECONDS (audio running under a test)

The server is JACK's default or $JACK_DEFAULT_SERVER; it is never started.
Exit status: 0 identical, 1 a JACK error, 3 silent, 4 different.
"""
import array
import ctypes
import ctypes.util
import math
import sys
import time

AUDIO = b"32 bit float mono audio"
IS_INPUT, IS_OUTPUT = 0x1, 0x2
NO_START_SERVER = 0x01

PROCESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_uint32, ctypes.c_void_p)


def signal(frames, channel):
    # A tone and a deterministic noise, never zero at the start: every value
    # is a float32 that passes a host untouched or not at all.
    out = array.array("f", bytes(4 * frames))
    state = 12345 + 777 * channel
    for i in range(frames):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = 0.3 * math.sin(0.021 * (i + 1) * (1 + channel)) + 0.05 * (state / 0x7FFFFFFF - 0.5) + 0.01
    return out


class Client:
    def __init__(self, name):
        jack = ctypes.cdll.LoadLibrary(ctypes.util.find_library("jack") or "libjack.so.0")
        jack.jack_client_open.restype = ctypes.c_void_p
        jack.jack_port_register.restype = ctypes.c_void_p
        jack.jack_port_register.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                                            ctypes.c_ulong]
        jack.jack_port_get_buffer.restype = ctypes.c_void_p
        jack.jack_port_get_buffer.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        jack.jack_port_name.restype = ctypes.c_char_p
        jack.jack_port_name.argtypes = [ctypes.c_void_p]
        for f in ("jack_activate", "jack_deactivate", "jack_client_close", "jack_get_sample_rate"):
            getattr(jack, f).argtypes = [ctypes.c_void_p]
        jack.jack_set_process_callback.argtypes = [ctypes.c_void_p, PROCESS, ctypes.c_void_p]
        jack.jack_connect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        self.jack = jack
        status = ctypes.c_int(0)
        self.client = jack.jack_client_open(name.encode(), NO_START_SERVER, ctypes.byref(status))
        if not self.client:
            raise SystemExit(f"jackpass: no JACK server to connect to (status 0x{status.value:x})")

    def port(self, name, flags):
        p = self.jack.jack_port_register(self.client, name.encode(), AUDIO, flags, 0)
        if not p:
            raise SystemExit(f"jackpass: port {name} not registered")
        return p

    def buffer(self, port, frames):
        return self.jack.jack_port_get_buffer(port, frames)

    def connect(self, source, destination):
        if self.jack.jack_connect(self.client, source, destination) not in (0, 17):  # 17: already connected
            raise SystemExit(f"jackpass: could not connect {source.decode()} to {destination.decode()}")


def run(mode, seconds, ports):
    client = Client("tarn6-" + mode)
    jack = client.jack
    rate = jack.jack_get_sample_rate(client.client)
    frames = int(seconds * rate)
    # Fed audio loops a few seconds of the signal.
    played = [signal(min(frames, 8 * rate) if mode == "feed" else frames, c) for c in range(2)]
    length = len(played[0])
    outs = [client.port(f"play_{c + 1}", IS_OUTPUT) for c in range(2)]
    ins = [client.port(f"rec_{c + 1}", IS_INPUT) for c in range(2)] if mode == "check" else []
    # Recorded well past the signal's end, so the delayed signal fits.
    recorded = [array.array("f", bytes(4 * (frames + rate))) for _ in ins]
    position = [0]
    started = [False]  # set once the ports are connected

    def process(nframes, _arg):
        if not started[0]:
            for port in outs:
                ctypes.memset(client.buffer(port, nframes), 0, 4 * nframes)
            return 0
        pos = position[0]
        for c in range(2):
            buf = client.buffer(outs[c], nframes)
            if mode == "feed":
                n, at = nframes, 0
                while n > 0:
                    start = (pos + at) % length
                    take = min(n, length - start)
                    ctypes.memmove(buf + 4 * at, played[c].buffer_info()[0] + 4 * start, 4 * take)
                    at, n = at + take, n - take
            else:
                take = max(0, min(nframes, frames - pos))
                ctypes.memset(buf, 0, 4 * nframes)
                if take:
                    ctypes.memmove(buf, played[c].buffer_info()[0] + 4 * pos, 4 * take)
        for c, port in enumerate(ins):
            take = max(0, min(nframes, len(recorded[c]) - pos))
            if take:
                ctypes.memmove(recorded[c].buffer_info()[0] + 4 * pos, client.buffer(port, nframes), 4 * take)
        position[0] = pos + nframes
        return 0

    callback = PROCESS(process)
    jack.jack_set_process_callback(client.client, callback, None)
    if jack.jack_activate(client.client) != 0:
        raise SystemExit("jackpass: could not activate the client")
    names = [jack.jack_port_name(p) for p in outs + ins]
    for c in range(2):
        client.connect(names[c], ports[c].encode())
        if mode == "check":
            client.connect(ports[2 + c].encode(), names[2 + c])
    started[0] = True
    if mode == "feed":
        print("jackpass: connected", flush=True)  # start_feed waits for it
    # Wall time bounds the wait: a stalled server must not hang the test.
    deadline = time.monotonic() + seconds * 3 + 20
    total = frames if mode == "feed" else frames + rate
    while position[0] < total and time.monotonic() < deadline:
        time.sleep(0.05)
    jack.jack_deactivate(client.client)
    jack.jack_client_close(client.client)
    if mode == "feed":
        return 0
    if position[0] < total:
        print(f"jackpass: the server ran {position[0]} of {total} frames in the time allowed")
        return 1
    return compare(played, recorded, frames)


def compare(played, recorded, frames):
    if all(v == 0 for r in recorded for v in r):
        print("jackpass: the recording is silent")
        return 3
    delays = []
    for c in range(2):
        first = played[c][0]
        rec = recorded[c]
        delay = next((i for i in range(len(rec) - frames + 1) if rec[i] == first and rec[i:i + 64] == played[c][:64]),
                     None)
        if delay is None:
            print(f"jackpass: channel {c + 1}: the signal's start is nowhere in the recording")
            return 4
        got = rec[delay:delay + frames]
        if got != played[c]:
            bad = [i for i in range(frames) if got[i] != played[c][i]]
            print(f"jackpass: channel {c + 1}: {len(bad)} of {frames} frames differ (first at {bad[0]}: "
                  f"{got[bad[0]]!r} for {played[c][bad[0]]!r}) at delay {delay}")
            return 4
        delays.append(delay)
    if delays[0] != delays[1]:
        print(f"jackpass: the channels came back at different delays: {delays}")
        return 4
    print(f"jackpass: {frames} frames a channel identical, delay {delays[0]} frames")
    return 0


def main():
    if len(sys.argv) == 7 and sys.argv[1] == "check":
        sys.exit(run("check", float(sys.argv[2]), sys.argv[3:7]))
    if len(sys.argv) == 5 and sys.argv[1] == "feed":
        sys.exit(run("feed", float(sys.argv[2]), sys.argv[3:5] + [None, None]))
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
