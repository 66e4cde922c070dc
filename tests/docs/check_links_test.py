#!/usr/bin/env python3
"""The link checker's own verdicts, on a small fixture of two Markdown files."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

# Heading as written -> the anchor GitHub gives it.
HEADINGS = [
    ("The window's frame cost", "the-windows-frame-cost"),
    ("`tarn6-triage`: the same analysis over audio files", "tarn6-triage-the-same-analysis-over-audio-files"),
    ("Where a frame's changes fall (2026-12-18)", "where-a-frames-changes-fall-2026-12-18"),
    ("Goal ≤ 20 % × 2 → done", "goal--20---2--done"),
    ("**Bold** and _slanted_ words", "bold-and-slanted-words"),
    ("snake_case names stay", "snake_case-names-stay"),
    ("[A link](other.md) in a heading", "a-link-in-a-heading"),
    ("Ünïcode letters stay", "ünïcode-letters-stay"),
    ("`__init__` and _its_ __callers__", "__init__-and-its-callers"),
]

GUIDE = """# Guide

## Notes
## Notes

## Quick start ##

<a id="kept-anchor"></a>

```
## Not a heading
[not a link](missing.md)
```

Text with `[code](missing.md)` in a code span.
"""

# Link in README.md -> the reason it is broken (None: it resolves).
LINKS = [
    ("docs/guide.md", None),
    ("docs/guide.md#notes", None),
    ("docs/guide.md#notes-1", None),
    ("docs/guide.md#notes-2", "no heading"),
    ("docs/guide.md#quick-start", None),
    ("docs/guide.md#kept-anchor", None),
    ("docs/guide.md#not-a-heading", "no heading"),
    ("docs/guide.md#Notes", "no heading"),
    ("docs/missing.md", "no such file"),
    ("docs/missing.md#notes", "no such file"),
    ("docs", None),
    ("docs/image.png", None),
    ("docs/image.png#top", "not Markdown"),
    ("#readme-title", None),
    ("#nowhere", "no heading"),
    ("/docs/guide.md", "absolute path"),
    ("<docs/guide.md#notes>", None),
    ("https://example.invalid/page#anchor", None),
    ("mailto:someone@example.invalid", None),
    ("", "empty link"),
]


class Fixture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        os.mkdir(os.path.join(self.root, "docs"))
        self.write("docs/guide.md", GUIDE)
        self.write("docs/image.png", "")
        self.write("README.md", "# Readme title\n")
        self.checker = check_links.Checker(self.root)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w", encoding="utf-8") as f:
            f.write(text)

    def broken(self, name):
        return [(n, t, r) for n, t, r in self.checker.check_file(os.path.join(self.root, name))]


class Anchors(unittest.TestCase):
    def test_heading_anchors_are_spelt_as_github_spells_them(self):
        for heading, anchor in HEADINGS:
            with self.subTest(heading=heading):
                self.assertIn(anchor, check_links.anchors_of(f"## {heading}\n"))


class Links(Fixture):
    def test_each_link_resolves_or_names_its_fault(self):
        readme = os.path.join(self.root, "README.md")
        for target, fault in LINKS:
            with self.subTest(target=target):
                reason = self.checker.problem(readme, target)
                if fault is None:
                    self.assertIsNone(reason)
                else:
                    self.assertIsNotNone(reason)
                    self.assertIn(fault, reason)

    def test_links_are_found_in_text_titles_images_and_references_but_not_in_code(self):
        self.write(
            "docs/page.md",
            "See [a](guide.md#notes \"title\") and ![b](image.png) and [c](guide.md#gone).\n"
            "Not `[d](gone.md)`.\n\n"
            "~~~\n[e](gone.md)\n~~~\n\n"
            "[ref]: ../README.md#nowhere\n",
        )
        self.assertEqual(
            [(n, t) for n, t, _ in self.broken("docs/page.md")],
            [(1, "guide.md#gone"), (8, "../README.md#nowhere")],
        )

    def test_a_link_from_a_subfolder_resolves_against_that_folder(self):
        self.write("docs/page.md", "[up](../README.md#readme-title) [here](guide.md) [wrong](docs/guide.md)\n")
        self.assertEqual([t for _, t, _ in self.broken("docs/page.md")], ["docs/guide.md"])

    def test_repository_paths_in_code_spans_must_exist(self):
        os.makedirs(os.path.join(self.root, "source", "editor"))
        self.write("source/editor/Kept.cpp", "")
        self.write(
            "docs/page.md",
            "`source/editor/Kept.cpp`, `bash source/editor/Gone.cpp 8`, `tests/fuzz/corpus/<target>/`, "
            "`build/tools/tarn6-triage`, `source/editor/Kept.cpp:12`.\n",
        )
        self.assertEqual([t for _, t, _ in self.broken("docs/page.md")], ["source/editor/Gone.cpp"])


class WholeRun(Fixture):
    def test_exit_status_and_report(self):
        self.assertEqual(check_links.main(["check_links.py", self.root]), 0)
        self.write("docs/extra.md", "[gone](guide.md#gone)\n")
        self.assertEqual(check_links.main(["check_links.py", self.root]), 1)


if __name__ == "__main__":
    unittest.main()
