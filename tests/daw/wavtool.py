#!/usr/bin/env python3
"""Small WAV helpers for the Ardour session test (IEEE float and PCM WAV).

  wavtool.py fill FILE SEED        overwrite FILE's samples with a known signal
  wavtool.py put TAKE SOURCE CHANNEL
                                   replace the mono take TAKE with channel
                                   CHANNEL (0 or 1) of the float WAV SOURCE
  wavtool.py compare EXPORT L R FROM
                                   EXPORT's two channels against the mono takes
                                   L and R from frame FROM on (Ardour ramps the
                                   first few thousand frames after a locate)
  wavtool.py same A B L R FROM     two exports, every frame; where they differ
                                   only in when Ardour's ramp began, A must be
                                   the takes L and R from FROM on and B's ramp
                                   shifted before it
  wavtool.py stereo FILE FRAMES    write a stereo float WAV (48 kHz) of the
                                   known signal, seeds 1 and 2
  wavtool.py identical A B         two float WAV files: the same rate, channels
                                   and frames, every sample bit for bit
Exit status of the comparisons: 0 identical, 3 silent, 4 different.
"""
import array
import math
import struct
import sys


def chunks(data):
    pos = 12
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        yield cid, pos + 8, size
        pos += 8 + size + (size & 1)


def read(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    fmt = None
    for cid, start, size in chunks(data):
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[start:start + 16])
        elif cid == b"data":
            return data, fmt, start, min(size, len(data) - start)
    raise SystemExit(f"{path}: no data chunk")


def floats(path):
    data, fmt, start, size = read(path)
    tag, channels, rate, _, _, bits = fmt
    if bits != 32:
        raise SystemExit(f"{path}: expected 32-bit float samples, found {bits}-bit")
    count = size // 4
    values = struct.unpack(f"<{count}f", data[start:start + count * 4])
    return channels, rate, [values[c::channels] for c in range(channels)]


def known_sample(index, seed):
    # A tone plus a deterministic pseudo-random component: every sample is a
    # float that survives the round trip exactly.
    noise = ((index * 1103515245 + seed * 12345) & 0x7FFFFFFF) / float(0x7FFFFFFF) - 0.5
    value = 0.4 * math.sin(index * (0.013 + 0.004 * seed)) + 0.1 * noise
    return struct.unpack("<f", struct.pack("<f", value))[0]


def fill(path, seed):
    data, fmt, start, size = read(path)
    if fmt[5] != 32 or fmt[1] != 1:
        raise SystemExit(f"{path}: expected a mono 32-bit float take")
    count = size // 4
    samples = struct.pack(f"<{count}f", *(known_sample(i, seed) for i in range(count)))
    with open(path, "r+b") as f:
        f.seek(start)
        f.write(samples)


def write_mono(path, rate, samples):
    data = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def put(take, source, channel):
    if read(take)[1][5] != 32:
        raise SystemExit(f"{take}: expected a 32-bit float take")
    data, fmt, start, size = read(source)
    channels, rate, bits = fmt[1], fmt[2], fmt[5]
    if bits != 32 or channel >= channels:
        raise SystemExit(f"{source}: expected 32-bit float samples with a channel {channel}")
    samples = array.array("f", data[start:start + size - size % (4 * channels)])
    write_mono(take, rate, samples[channel::channels])


def first_difference(name, got, want, start):
    if len(got) < len(want):
        return f"{name}: {len(got)} frames where {len(want)} were expected"
    for i in range(start, len(want)):
        if struct.pack("<f", got[i]) != struct.pack("<f", want[i]):
            return f"{name}: first difference at frame {i}: {got[i]!r} != {want[i]!r}"
    if any(v != 0.0 for v in got[len(want):]):
        return f"{name}: sound after the expected end"
    return None


def stereo_export(path):
    channels, _, got = floats(path)
    if channels != 2:
        raise SystemExit(f"{path}: {channels} channels, expected 2")
    return got


def is_silent(channels):
    return all(v == 0.0 for ch in channels for v in ch)


def compare(export, left, right, start):
    got = stereo_export(export)
    if is_silent(got):
        print(f"{export}: silent ({len(got[0])} frames)")
        return 3
    want = [floats(left)[2][0], floats(right)[2][0]]
    for name, g, w in (("left", got[0], want[0]), ("right", got[1], want[1])):
        problem = first_difference(name, g, w, start)
        if problem:
            print(problem)
            return 4
    print(f"identical to the take from frame {start} to {len(want[0])}")
    return 0


def first_sound(channel):
    return next((i for i, v in enumerate(channel) if v != 0.0), len(channel))


def ramp_shifted(got, want, take, start):
    """The frame count by which got's ramp began later than want's (negative:
    earlier), when the two differ in nothing else; None otherwise.

    Ardour's ramp after the export's locate begins a cycle's fraction early or
    late when the machine is loaded. Its gain, frame by frame, is export over
    take: the same curve shifted must explain every frame before start."""
    shift = first_sound(got[0]) - first_sound(want[0])
    if abs(shift) > start // 2:
        return None
    for g, w, t in zip(got, want, take):
        if first_sound(g) - first_sound(w) != shift:
            return None
        for i in range(max(0, shift), start):
            j = i - shift
            if abs(t[i]) < 1e-3 or abs(t[j]) < 1e-3:
                continue  # the gain is not measurable where the take is near silent
            if abs(g[i] / t[i] - w[j] / t[j]) > 1e-6:
                return None
    return shift


def same(a, b, left, right, start):
    got, want = stereo_export(a), stereo_export(b)
    if is_silent(got):
        print(f"{a}: silent ({len(got[0])} frames)")
        return 3
    problems = []
    for name, g, w in (("left", got[0], want[0]), ("right", got[1], want[1])):
        problem = first_difference(name, g, w, 0) if len(g) == len(w) else f"{name}: {len(g)} frames, not {len(w)}"
        if problem:
            problems.append(problem)
    if not problems:
        print(f"identical: {len(got[0])} frames on both channels")
        return 0
    take = [floats(left)[2][0], floats(right)[2][0]]
    if len(got[0]) == len(want[0]) and compare(a, left, right, start) == 0:
        shift = ramp_shifted(got, want, take, start)
        if shift is not None:
            print(f"identical but for Ardour's ramp, which began {shift} frames later in {a}")
            return 0
    print("\n".join(problems))
    return 4


def stereo(path, frames):
    left, right = ([known_sample(i, seed) for i in range(frames)] for seed in (1, 2))
    data = struct.pack(f"<{2 * frames}f", *(v for pair in zip(left, right) for v in pair))
    fmt = struct.pack("<HHIIHH", 3, 2, 48000, 48000 * 8, 8, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def identical(a, b):
    (ca, ra, got), (cb, rb, want) = floats(a), floats(b)
    if (ca, ra) != (cb, rb):
        print(f"{a}: {ca} channels at {ra} Hz, {b}: {cb} channels at {rb} Hz")
        return 4
    for c, (g, w) in enumerate(zip(got, want)):
        if len(g) != len(w):
            print(f"{a}: {len(g)} frames, {b}: {len(w)}")
            return 4
        # Compared as bits: -0.0 is not 0.0, and a NaN is never lost.
        gb, wb = struct.pack(f"<{len(g)}f", *g), struct.pack(f"<{len(w)}f", *w)
        if gb != wb:
            i = next(i for i in range(len(g)) if gb[4 * i:4 * i + 4] != wb[4 * i:4 * i + 4])
            print(f"channel {c}, frame {i}: {g[i]!r} != {w[i]!r}")
            return 4
    print(f"identical: {len(got[0])} frames, {ca} channels")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "fill":
        fill(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 5 and sys.argv[1] == "put":
        put(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif len(sys.argv) == 6 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])))
    elif len(sys.argv) == 7 and sys.argv[1] == "same":
        sys.exit(same(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])))
    elif len(sys.argv) == 4 and sys.argv[1] == "stereo":
        stereo(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "identical":
        sys.exit(identical(sys.argv[2], sys.argv[3]))
    else:
        raise SystemExit(__doc__)
