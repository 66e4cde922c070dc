#!/usr/bin/env python3
"""The parameter values an LV2 Tarn6 in an Ardour session saved itself.

  lv2state.py SESSION_FOLDER SESSION_NAME
  lv2state.py STATE_TTL            a host's saved state file (jalv's state.ttl)
  lv2state.py SESSION.qtr          a Qtractor session

Ardour keeps each LV2 plug-in's own state in plugins/<processor id>/<state
dir>/state.ttl; Tarn6 stores there its state block as JUCE's base64 text of
the plug-in's binary XML. Prints one "PARAM <id> <value>" line a parameter,
sorted by id. Exit 1 when the session holds no LV2 Tarn6 or its state cannot
be read.

Qtractor keeps the state in the session file itself: the plug-in's <config>
holds the state's Turtle text, compressed with Qt's qCompress (the length as
four big-endian bytes, then zlib) and in base64.
"""
import base64
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

URI = "urn:pellu:tarn6"
# JUCE's MemoryBlock::toBase64Encoding: "<size>." then 6 bits a character,
# least significant bits first.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
XML_MAGIC = 0x21324356


def fail(message):
    print(f"lv2state: {message}", file=sys.stderr)
    sys.exit(1)


def state_file(folder, name):
    root = ET.parse(os.path.join(folder, name + ".ardour")).getroot()
    for proc in root.iter("Processor"):
        if proc.get("type") == "lv2" and proc.get("unique-id") == URI:
            lv2 = proc.find("lv2")
            if lv2 is None or not lv2.get("state-dir"):
                fail("the LV2 Tarn6 saved no state")
            return os.path.join(folder, "plugins", proc.get("id"), lv2.get("state-dir"), "state.ttl")
    fail("the session holds no LV2 Tarn6")


def qtractor_state(path):
    for plugin in ET.parse(path).getroot().iter("plugin"):
        if plugin.get("type") == "LV2" and plugin.findtext("filename") == URI:
            for config in plugin.iter("config"):
                if config.get("key") == "urn:qtractor:state#key":
                    packed = base64.b64decode("".join(config.text.split()))
                    return zlib.decompress(packed[4:]).decode("utf-8")
            fail("the LV2 Tarn6 in the Qtractor session saved no state")
    fail("the Qtractor session holds no LV2 Tarn6")


def juce_base64(text):
    size, _, chars = text.partition(".")
    bits = 0
    for i, c in enumerate(chars):
        bits |= ALPHABET.index(c) << (6 * i)
    return bits.to_bytes((len(chars) * 6 + 7) // 8, "little")[: int(size)]


def main():
    if len(sys.argv) == 2 and sys.argv[1].endswith(".qtr") and os.path.isfile(sys.argv[1]):
        ttl = qtractor_state(sys.argv[1])
    elif len(sys.argv) == 2 and os.path.isfile(sys.argv[1]):
        ttl = open(sys.argv[1], encoding="utf-8").read()
    elif len(sys.argv) == 3:
        ttl = open(state_file(sys.argv[1], sys.argv[2]), encoding="utf-8").read()
    else:
        fail("usage: lv2state.py SESSION_FOLDER SESSION_NAME, lv2state.py STATE_TTL or lv2state.py SESSION.qtr")
    found = re.search(r'<' + re.escape(URI) + r':StateString>\s+"([0-9]+\.[^"]*)"', ttl)
    if not found:
        fail("no state string in the plug-in's state")
    block = juce_base64(found.group(1))
    magic, length = struct.unpack("<II", block[:8])
    if magic != XML_MAGIC:
        fail("the state block is not JUCE's binary XML")
    params = ET.fromstring(block[8 : 8 + length].rstrip(b"\0"))
    for p in sorted(params.iter("PARAM"), key=lambda p: p.get("id")):
        print(f"PARAM {p.get('id')} {float(p.get('value')):.4f}")


main()
