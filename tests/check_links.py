#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md leads somewhere: to a file or folder of the
source tree, and where it names a heading (#anchor) to a heading of that page, by GitHub's
rule for anchors. Links to other sites are not fetched. Prints every broken link (page, line,
target, why) and exits 1; exits 0 when all lead somewhere.

Usage: check_links.py [SOURCE_DIR]     check the pages (default: the folder above this one)
       check_links.py --self-test      check that each kind of broken link is caught
"""
import glob
import os
import re
import sys
import tempfile

# [text](target) and ![alt](target); the target ends at a space (a title may follow) or ")".
MARKDOWN_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HTML_LINK = re.compile(r"<(?:img|a)\b[^>]*?\b(?:src|href)=\"([^\"]*)\"", re.I)
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def pages(root):
    found = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    return [page for page in found if os.path.isfile(page)]


def prose_lines(text):
    """(line number, line) outside fenced and indented code blocks, with code spans blanked."""
    fenced = False
    previous_blank = True
    in_list = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        blank = not line.strip()
        if re.match(r"^\s*(- |\d+\. )", line):
            in_list = True
        elif not blank and not line.startswith(" "):
            in_list = False
        # An indented block: four spaces after a blank line (six inside a list item).
        indent = len(line) - len(line.lstrip(" "))
        if not blank and indent >= (6 if in_list else 4) and previous_blank:
            continue
        previous_blank = blank
        yield number, re.sub(r"`[^`]*`", "", line)


def anchor(title):
    """GitHub's anchor of a heading: its text without markup, lower case, with every character
    that is not a letter, digit, space, '-' or '_' taken out and each space made a '-'."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", title)
    text = re.sub(r"<[^>]+>", "", text)
    text = text.replace("`", "").replace("*", "")
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    """Every anchor of a page; a repeated heading gets -1, -2, ... as on GitHub."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    seen = {}
    result = set()
    fenced = False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
        match = None if fenced else HEADING.match(line)
        if not match:
            continue
        base = anchor(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else "%s-%d" % (base, count))
    return result


def check(root):
    problems = []
    root = os.path.realpath(root)
    cache = {}
    for page in pages(root):
        shown = os.path.relpath(page, root)
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for number, line in prose_lines(text):
            for target in MARKDOWN_LINK.findall(line) + HTML_LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # another site, a mail address: not this tree's
                path, _, fragment = target.partition("#")
                where = os.path.realpath(os.path.join(os.path.dirname(page), path)) if path else page
                if not path and not fragment:
                    problems.append("%s:%d: an empty link" % (shown, number))
                    continue
                if os.path.commonpath([root, where]) != root:
                    problems.append("%s:%d: %s: leads out of the source tree" % (shown, number, target))
                    continue
                if not os.path.exists(where):
                    problems.append("%s:%d: %s: no such file" % (shown, number, target))
                    continue
                if fragment:
                    if not where.endswith(".md") or not os.path.isfile(where):
                        problems.append("%s:%d: %s: a heading of a file that is not a page" % (shown, number, target))
                        continue
                    if where not in cache:
                        cache[where] = anchors(where)
                    if fragment not in cache[where]:
                        problems.append("%s:%d: %s: %s has no heading with that anchor"
                                        % (shown, number, target, os.path.relpath(where, root)))
    return problems


def self_test():
    """Each kind of broken link on a tiny tree; the good ones pass."""
    good = ("# Title\n\n## A against B: `--ab`\n\n## Notes\n\n## Notes\n\n"
            "See [ab](#a-against-b---ab), [notes](#notes-1), [other](other.md#the-other-page),\n"
            "[a folder](../tools), ![a picture](p.png), <img src=\"p.png\">, [web](https://example.org/x)\n"
            "and `[not a link](nowhere.md)`.\n\n    [code](nowhere.md)\n")
    cases = [
        ("good", {"docs/a.md": good, "docs/other.md": "# The other page\n", "docs/p.png": "",
                  "tools/x": "", "README.md": "[a](docs/a.md#title)\n"}, []),
        ("missing file", {"README.md": "x\n[gone](docs/gone.md)\n"},
         ["README.md:2: docs/gone.md: no such file"]),
        ("missing heading", {"README.md": "# Top\n[h](docs/a.md#nothing) [s](#top) [t](#top-1)\n",
                             "docs/a.md": "# Something\n"},
         ["README.md:2: docs/a.md#nothing: docs/a.md has no heading with that anchor",
          "README.md:2: #top-1: README.md has no heading with that anchor"]),
        ("missing picture", {"docs/a.md": '<img src="shot.png" width="3">\n'},
         ["docs/a.md:1: shot.png: no such file"]),
        ("heading of a picture", {"docs/a.md": "[p](p.png#x)\n", "docs/p.png": ""},
         ["docs/a.md:1: p.png#x: a heading of a file that is not a page"]),
        ("out of the tree", {"README.md": "[up](../elsewhere.md)\n"},
         ["README.md:1: ../elsewhere.md: leads out of the source tree"]),
    ]
    failures = 0
    for name, files, expected in cases:
        with tempfile.TemporaryDirectory() as base:
            root = os.path.join(base, "tree")
            for path, content in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(content)
            with open(os.path.join(base, "elsewhere.md"), "w") as out:
                out.write("# Elsewhere\n")
            got = check(root)
        if got != expected:
            failures += 1
            print("self-test %s: expected %s, got %s" % (name, expected, got))
    print("self-test: %d of %d cases failed" % (failures, len(cases)))
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    if not pages(root):
        print("check_links.py: no README.md or docs/*.md in %s" % root)
        return 1
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print("%d broken link(s) in README.md and docs/" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
