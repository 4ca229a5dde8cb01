#!/usr/bin/env python3
"""Checks that every relative link of the project's Markdown pages resolves.

    check_links.py ROOT               README.md, CHANGELOG.md and every doc/**/*.md under ROOT
    check_links.py --self-test DIR    the checker itself, on pages that mark each broken link

A link resolves when the file or folder it names exists (relative to the page, as GitHub reads
it), and, when it names a heading (`#part`) of a Markdown page, that page has a heading whose
GitHub anchor is `part` (or an HTML element with that id or name). Addresses with a scheme
(https:, mailto:) are not followed. Links inside code (fenced blocks, `spans`) are no links.
Each broken link is printed as `page:line: target: reason`; the exit status is 1 when there is
one, 0 otherwise.

In the self-test every line that holds a broken link ends with `<!-- broken -->`: the checker
must report exactly those lines, and at least one.
"""
import os
import re
import sys
import unicodedata
from urllib.parse import unquote

INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^>]*>|[^\s)]+)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML_TARGET = re.compile(r"<(?:a|img)\b[^>]*?\b(?:href|src)=\"([^\"]*)\"", re.IGNORECASE)
HTML_ANCHOR = re.compile(r"\b(?:id|name)=\"([^\"]+)\"", re.IGNORECASE)
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text):
    """The page's lines with fenced code blanked and inline code spans removed, numbered from 1."""
    fence = None
    for number, line in enumerate(text.split("\n"), start=1):
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)
            yield number, ""
            continue
        if fence is not None:
            if match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence) \
                    and line.strip() == match.group(1):
                fence = None
            yield number, ""
            continue
        yield number, re.sub(r"(`+)(?:(?!\1).)+?\1", "", line)


def heading_text(raw):
    """A heading as GitHub renders it to plain text: code spans keep their text, links keep
    their text, emphasis marks go."""
    parts = re.split(r"(`+)((?:(?!\1).)+?)\1", raw)
    text = []
    # re.split gives the prose, then each code span as its fence and its text.
    for index in range(0, len(parts), 3):
        prose = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", parts[index])
        prose = re.sub(r"<[^>]+>", "", prose)
        text.append(re.sub(r"(\*{1,3}|(?<![\w])_{1,3}|_{1,3}(?![\w]))", "", prose))
        if index + 2 < len(parts):
            text.append(parts[index + 2].strip())
    return "".join(text)


def slug(text):
    """GitHub's anchor of a heading: lower case, every character that is not a letter, a digit, a
    blank, a hyphen or an underscore dropped, each blank a hyphen."""
    kept = []
    for character in text.strip().lower():
        category = unicodedata.category(character)
        if character in " -_" or category[0] in "LN" or category == "Mn":
            kept.append("-" if character == " " else character)
    return "".join(kept)


def anchors(path, cache={}):
    """The anchors of a Markdown page: each heading's, numbered -1, -2 ... when repeated, and
    the ids and names of its HTML elements."""
    if path in cache:
        return cache[path]
    with open(path, encoding="utf-8") as page:
        text = page.read()
    found, seen = set(), {}
    fence = None
    for line in text.split("\n"):
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)
            continue
        if fence is not None:
            if match and match.group(1)[0] == fence[0] and line.strip() == match.group(1):
                fence = None
            continue
        heading = HEADING.match(line)
        if heading:
            base = slug(heading_text(heading.group(2)))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        found.update(HTML_ANCHOR.findall(line))
    cache[path] = found
    return found


def targets(line):
    for match in INLINE_LINK.finditer(line):
        yield match.group(1)
    match = REFERENCE_DEFINITION.match(line)
    if match:
        yield match.group(1)
    yield from HTML_TARGET.findall(line)


def broken_links(page, root):
    """(line number, target, reason) of each link of the page that does not resolve."""
    with open(page, encoding="utf-8") as source:
        text = source.read()
    folder = os.path.dirname(page)
    for number, line in prose_lines(text):
        for target in targets(line):
            target = target.strip("<>")
            if not target or SCHEME.match(target) or target.startswith("//"):
                continue
            path, _, fragment = target.partition("#")
            path = unquote(path)
            if path.startswith("/"):
                resolved = os.path.join(root, path.lstrip("/"))
            elif path:
                resolved = os.path.normpath(os.path.join(folder, path))
            else:
                resolved = page
            if not os.path.exists(resolved):
                yield number, target, "no such file or folder"
                continue
            if not os.path.realpath(resolved).startswith(os.path.realpath(root) + os.sep):
                yield number, target, "outside the repository"
                continue
            if fragment and resolved.endswith(".md") and os.path.isfile(resolved):
                if unquote(fragment).lower() not in {a.lower() for a in anchors(resolved)}:
                    yield number, target, f"no heading with the anchor #{fragment}"


def pages(root):
    found = [os.path.join(root, name) for name in ("README.md", "CHANGELOG.md")
             if os.path.isfile(os.path.join(root, name))]
    for folder, _, names in os.walk(os.path.join(root, "doc")):
        found += [os.path.join(folder, name) for name in sorted(names) if name.endswith(".md")]
    return found


def check(root):
    """Prints each broken link; returns the set of (page, line) that hold one."""
    reported = set()
    listed = pages(root)
    if not listed:
        print(f"{root}: no README.md and no doc/*.md", file=sys.stderr)
        sys.exit(2)
    for page in listed:
        for number, target, reason in broken_links(page, root):
            print(f"{os.path.relpath(page, root)}:{number}: {target}: {reason}")
            reported.add((os.path.relpath(page, root), number))
    return reported


def self_test(root):
    expected = set()
    for page in pages(root):
        with open(page, encoding="utf-8") as source:
            for number, line in enumerate(source.read().split("\n"), start=1):
                if line.rstrip().endswith("<!-- broken -->"):
                    expected.add((os.path.relpath(page, root), number))
    reported = check(root)
    if not expected:
        print("the self-test's pages mark no broken link", file=sys.stderr)
        return 1
    missed, extra = expected - reported, reported - expected
    for page, number in sorted(missed):
        print(f"not reported: {page}:{number}", file=sys.stderr)
    for page, number in sorted(extra):
        print(f"reported, but not marked broken: {page}:{number}", file=sys.stderr)
    return 1 if missed or extra else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(os.path.abspath(argv[2]))
    if len(argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    return 1 if check(os.path.abspath(argv[1])) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
