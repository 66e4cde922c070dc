#!/usr/bin/env python3
"""The text an Audacity 3 project holds, one string a line.

  aup3strings.py PROJECT.aup3

An .aup3 file is an SQLite database; its "project" table holds the project
document in Audacity's binary XML, whose names and values are stored as
UTF-32 strings. Those strings are printed in order (an effect's id, then the
names of the settings it keeps, and so on), for a test to look for what the
project kept. Exit 1 when the file holds no project."""
import re
import sqlite3
import sys


def main():
    try:
        db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
        row = db.execute("SELECT doc FROM project").fetchone()
    except sqlite3.Error as error:
        sys.exit(f"aup3strings: {sys.argv[1]}: {error}")
    if not row:
        sys.exit(f"aup3strings: {sys.argv[1]} holds no project")
    for run in re.findall(rb"(?:[ -~]\x00\x00\x00){2,}", row[0]):
        text = run.decode("utf-32-le")
        # A string's byte count comes before it, and reads as a character
        # when it is a printable one.
        if ord(text[0]) == 4 * (len(text) - 1):
            text = text[1:]
        print(text)


main()
