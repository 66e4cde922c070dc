#!/usr/bin/env python3
"""Checks an exported triage log against a report written by tarn6-triage:
UTF-8 without a byte-order mark, every line ended by CR LF, and the same
layout (the frame, the section headings and the row labels) with the
numbers masked, since the two reports come from different audio.

Usage: reportlayout.py EXPORTED REFERENCE. Prints what differs; exit 1 then."""
import re
import sys


def problems_with_bytes(data):
    found = []
    if data.startswith(b"\xef\xbb\xbf"):
        found.append("starts with a UTF-8 byte-order mark")
    if not data.endswith(b"\r\n"):
        found.append("the last line does not end in CR LF")
    if re.search(rb"(?<!\r)\n", data):
        found.append("a line ends in a bare LF")
    if re.search(rb"\r(?!\n)", data):
        found.append("a bare CR")
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        found.append(f"not UTF-8: {error}")
    return found


def skeleton(text):
    """The lines every report has, numbers masked: the frame, the header
    fields, the section headings and the label of every band row."""
    lines = text.split("\r\n")
    keep = []
    for line in lines:
        masked = re.sub(r"[+-]?\d+(\.\d+)?", "#", line)
        if line.startswith(("=", "  Pellu", "Tempo:", "Global EQ", "---")):
            keep.append(masked)
        elif " | " in line and line.startswith("  ") and "[" in line.split("|")[0]:
            keep.append(masked.split("|")[0].rstrip())
    return keep


def main():
    exported = open(sys.argv[1], "rb").read()
    reference = open(sys.argv[2], "rb").read()
    found = problems_with_bytes(exported)
    if not found:
        mine = skeleton(exported.decode("utf-8"))
        theirs = skeleton(reference.decode("utf-8"))
        if mine != theirs:
            found.append("layout differs from tarn6-triage's report:")
            found += [f"  export:    {a!r}\n  reference: {b!r}" for a, b in zip(mine, theirs) if a != b]
            if len(mine) != len(theirs):
                found.append(f"  {len(mine)} layout lines against {len(theirs)}")
    for problem in found:
        print(problem)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
