#!/usr/bin/env python3
"""wavtool.py's verdict on two exports that may differ only in when Ardour's
ramp after the locate began."""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavtool  # noqa: E402

FRAMES, SETTLED, RAMP = 12000, 8192, 4000


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def write_float_wav(path, channels):
    frames = len(channels[0])
    samples = [ch[i] for i in range(frames) for ch in channels]
    data = struct.pack(f"<{len(samples)}f", *samples)
    fmt = struct.pack("<HHIIHH", 3, len(channels), 48000, 48000 * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def ramped(take, onset, gain=lambda x: min(1.0, x / RAMP)):
    return [0.0 if i < onset else f32(gain(i - onset) * v) for i, v in enumerate(take)]


class SameExports(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.takes = [[wavtool.known_sample(i, seed) for i in range(FRAMES)] for seed in (1, 2)]
        for name, take in zip(("L", "R"), self.takes):
            write_float_wav(self.path(name), [take])
        write_float_wav(self.path("control"), [ramped(t, 257) for t in self.takes])

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name + ".wav")

    def verdict(self, channels):
        write_float_wav(self.path("export"), channels)
        return wavtool.same(self.path("export"), self.path("control"), self.path("L"), self.path("R"), SETTLED)

    def test_verdicts(self):
        def touched(channel, index, factor):
            out = list(channel)
            out[index] = f32(out[index] * factor)
            return out

        left, right = self.takes
        cases = [
            ("the same export", [ramped(left, 257), ramped(right, 257)], 0),
            ("the ramp began 16 frames later", [ramped(left, 273), ramped(right, 273)], 0),
            ("the ramp began 64 frames earlier", [ramped(left, 193), ramped(right, 193)], 0),
            ("one channel's ramp began later", [ramped(left, 273), ramped(right, 257)], 4),
            ("one frame changed inside the ramp", [touched(ramped(left, 273), 2000, 0.999), ramped(right, 273)], 4),
            ("one frame changed after the ramp", [ramped(left, 257), touched(ramped(right, 257), 9000, 0.999)], 4),
            ("a slower fade-in of the plug-in's own",
             [ramped(left, 257, lambda x: min(1.0, x / (RAMP + 100))), ramped(right, 257, lambda x: min(1.0, x / (RAMP + 100)))], 4),
            ("silence", [[0.0] * FRAMES, [0.0] * FRAMES], 3),
        ]
        for name, channels, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.verdict(channels), expected)


class IdenticalFiles(unittest.TestCase):
    """The verdict on a host's export against the file it was given."""

    def test_verdicts(self):
        with tempfile.TemporaryDirectory() as folder:
            given, export = os.path.join(folder, "given.wav"), os.path.join(folder, "export.wav")
            wavtool.stereo(given, 1000)
            _, _, (left, right) = wavtool.floats(given)
            changed = list(left)
            changed[500] = 0.0
            negative_zero = [-0.0] + list(left[1:])
            cases = [  # name, given, exported, verdict
                ("the same samples", [left, right], [left, right], 0),
                ("one sample changed", [left, right], [changed, right], 4),
                ("0.0 where -0.0 was given", [negative_zero, right], [[0.0] + list(left[1:]), right], 4),
                ("a frame missing", [left, right], [left[:-1], right[:-1]], 4),
                ("the channels swapped", [left, right], [right, left], 4),
                ("one channel", [left, right], [left], 4),
            ]
            for name, given_channels, exported, expected in cases:
                with self.subTest(name):
                    write_float_wav(given, given_channels)
                    write_float_wav(export, exported)
                    self.assertEqual(wavtool.identical(export, given), expected)


if __name__ == "__main__":
    unittest.main()
