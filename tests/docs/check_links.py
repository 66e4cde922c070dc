#!/usr/bin/env python3
"""Checks every relative link and anchor in README.md and docs/*.md.

    check_links.py [ROOT]          # ROOT: the repository (default: two folders up)

A link is relative when it has no scheme (http:, mailto:, ...). Its path must
name a file or folder that exists, and its anchor (#...) a heading of the
Markdown file it points at, spelt as GitHub spells heading anchors: the
heading's text lower-cased, punctuation and symbols dropped (hyphens and
underscores stay), spaces turned into hyphens, and a repeated anchor numbered
-1, -2, ... An explicit <a id="..."> or <a name="..."> counts as an anchor too.
Links and headings inside fenced code blocks and code spans are not links.

A code span that names a path in the repository (a word starting with source/,
tests/, tools/, scripts/, benchmarks/, docs/, webui/, cmake/, packaging/ or
.ci/, without a placeholder such as <name> or *) must name one that exists, so
a moved or deleted file cannot stay named in the docs.

Prints every broken link as FILE:LINE: TARGET: REASON and exits 1 if any.
"""

import os
import re
import sys
import unicodedata

FENCE = re.compile(r"^\s{0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
# [text](target) and ![alt](target); the target may be <...> and may carry a title.
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^>]*>|[^\s)]*)(?:\s+(?:\"[^\"]*\"|'[^']*'))?\s*\)")
# [label]: target
REFERENCE_DEF = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML_ANCHOR = re.compile(r"<a\s[^>]*\b(?:id|name)\s*=\s*[\"']([^\"']+)[\"']", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
REPO_PATH = re.compile(r"^(?:source|tests|tools|scripts|benchmarks|docs|webui|cmake|packaging|\.ci)/[^\s<>*$]*$")


def heading_text(markdown):
    """The text a heading shows: code spans, links and emphasis reduced to their words."""
    shown = []
    last = 0
    for match in CODE_SPAN.finditer(markdown):
        shown.append(plain_text(markdown[last:match.start()]))
        shown.append(match.group(2).strip())  # code is shown as written
        last = match.end()
    shown.append(plain_text(markdown[last:]))
    return "".join(shown)


def plain_text(markdown):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", markdown)
    text = re.sub(r"<[^>]+>", "", text)
    return re.sub(r"(\*+|(?<!\w)_+|_+(?!\w))", "", text)


def slug(text):
    """GitHub's anchor for a heading's shown text (before numbering repeats)."""
    kept = []
    for ch in text.lower():
        category = unicodedata.category(ch)
        if ch in " -_" or category[0] in "LNM":
            kept.append(ch)
    return "".join(kept).replace(" ", "-")


def lines_outside_code(text):
    """(line number, line) of every line outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)
            continue
        if fence is not None:
            if match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence):
                fence = None
            continue
        yield number, line


def anchors_of(text):
    anchors = set()
    seen = {}
    for _, line in lines_outside_code(text):
        anchors.update(HTML_ANCHOR.findall(line))
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(heading_text(match.group(2)))
        count = seen.get(base, 0)
        seen[base] = count + 1
        anchors.add(base if count == 0 else f"{base}-{count}")
    return anchors


def links_of(text):
    """(line number, target) of every link outside code."""
    for number, line in lines_outside_code(text):
        bare = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)
        for match in INLINE_LINK.finditer(bare):
            yield number, match.group(1)
        match = REFERENCE_DEF.match(bare)
        if match:
            yield number, match.group(1)


def repo_paths_of(text):
    """(line number, path) of every repository path named in a code span."""
    for number, line in lines_outside_code(text):
        for match in CODE_SPAN.finditer(line):
            for word in match.group(2).split():
                word = re.sub(r":\d+(?:-\d+)?$", "", word.rstrip(",;:.)"))
                if REPO_PATH.match(word):
                    yield number, word


class Checker:
    def __init__(self, root):
        self.root = root
        self.anchor_cache = {}

    def anchors(self, path):
        if path not in self.anchor_cache:
            with open(path, encoding="utf-8") as f:
                self.anchor_cache[path] = anchors_of(f.read())
        return self.anchor_cache[path]

    def problem(self, source, target):
        """Why `target`, linked from the file `source`, does not resolve; None when it does."""
        target = target.strip()
        if target.startswith("<") and target.endswith(">"):
            target = target[1:-1]
        if not target:
            return "empty link"
        if SCHEME.match(target) or target.startswith("//"):
            return None
        path, _, anchor = target.partition("#")
        path = re.sub(r"\?.*$", "", path)
        if path.startswith("/"):
            return "absolute path: a relative link is needed"
        resolved = os.path.normpath(os.path.join(os.path.dirname(source), path)) if path else source
        if not os.path.exists(resolved):
            return "no such file"
        if not anchor:
            return None
        if os.path.isdir(resolved) or not resolved.endswith(".md"):
            return "an anchor into a file that is not Markdown"
        if anchor not in self.anchors(resolved):
            return f"no heading with the anchor #{anchor} in {os.path.basename(resolved)}"
        return None

    def check_file(self, path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for number, target in links_of(text):
            reason = self.problem(path, target)
            if reason:
                yield number, target, reason
        for number, named in repo_paths_of(text):
            if not os.path.exists(os.path.join(self.root, named)):
                yield number, named, "names a file that is not in the repository"


def documents(root):
    docs = os.path.join(root, "docs")
    names = sorted(n for n in os.listdir(docs) if n.endswith(".md")) if os.path.isdir(docs) else []
    return [os.path.join(root, "README.md")] + [os.path.join(docs, n) for n in names]


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    checker = Checker(root)
    broken = 0
    links = paths = 0
    for path in documents(root):
        if not os.path.exists(path):
            print(f"{os.path.relpath(path, root)}: missing")
            broken += 1
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        links += sum(1 for _ in links_of(text))
        paths += sum(1 for _ in repo_paths_of(text))
        for number, target, reason in checker.check_file(path):
            print(f"{os.path.relpath(path, root)}:{number}: {target}: {reason}")
            broken += 1
    print(f"{links} links and {paths} named paths checked in {len(documents(root))} files, {broken} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
