#!/usr/bin/env python3
"""Writes the manual pages tarnwheel.1 and tarnwheel-bench.1 from the reference in docs/.

Usage: make_manpages.py DOCS_FOLDER OUT_FOLDER VERSION [DATE]

The reference pages are the one text: each manual page takes whole sections of them by their
page and heading (the plans below) and turns their Markdown into roff. Only the NAME, SYNOPSIS
and SEE ALSO lines are written here. A heading a plan names that its page no longer has stops
the build, so a renamed section cannot quietly drop out of a manual page.

The Markdown is the reference's own small subset: paragraphs, "- " lists with two-space
continuation lines, fenced and indented code blocks, tables, `code` spans and links, of which
a manual page shows the text (a picture, nothing).
On the runner's page the build tree's "./tarnwheel-bench" (and a "cd build" line before it in
an example) become the installed command.
"""
import os
import re
import sys

# Characters the reference uses beyond ASCII, as roff names them.
SPECIAL = {"\u00d7": r"\(mu", "\u00b1": r"\(+-", "\u2013": r"\(en", "\u2014": r"\(em",
           "\u2212": r"\(mi"}


class PageError(Exception):
    pass


def split_sections(lines):
    """[(level, title, body lines)] in page order; level 0 holds the lines before any heading."""
    sections = [(0, "", [])]
    fenced = False
    for line in lines:
        if line.startswith("```"):
            fenced = not fenced
        match = None if fenced else re.match(r"^(#{1,6}) (.*)$", line)
        if match:
            sections.append((len(match.group(1)), match.group(2).strip(), []))
        else:
            sections[-1][2].append(line)
    return sections


def find_section(pages, page, title, level):
    """Body of the section of that page with that heading, with its deeper subsections as
    (level, title, body)."""
    if page not in pages:
        raise PageError("docs/%s is missing" % page)
    sections = pages[page]
    for i, (lvl, name, body) in enumerate(sections):
        if lvl == level and name == title:
            subsections = []
            for lvl2, name2, body2 in sections[i + 1:]:
                if lvl2 <= level:
                    break
                subsections.append((lvl2, name2, body2))
            return body, subsections
    raise PageError('docs/%s has no heading "%s %s"' % (page, "#" * level, title))


def plain_character(ch):
    if ch in SPECIAL:
        return SPECIAL[ch]
    if ord(ch) > 127:
        raise PageError("docs: character U+%04X has no roff name in make_manpages.py" % ord(ch))
    return ch


def escape_text(text):
    """Running text: backslashes escaped, a hyphen that starts a word (an option, a minus sign)
    as a minus so that it can be copied."""
    out = []
    for i, ch in enumerate(text):
        if ch == "\\":
            out.append(r"\e")
        elif ch == "-" and (i == 0 or text[i - 1] in " (\n") and i + 1 < len(text) and text[i + 1] not in " \n":
            out.append(r"\-")
        else:
            out.append(plain_character(ch))
    return "".join(out)


def escape_code(text):
    """Literal text (commands, options, file contents): every character as typed."""
    table = {"\\": r"\e", "-": r"\-", "'": r"\(aq", "`": r"\(ga", "^": r"\(ha", "~": r"\(ti"}
    return "".join(table.get(ch) or plain_character(ch) for ch in text)


def as_installed(code):
    """The build tree's way of starting the runner as the installed command."""
    return re.sub(r"(?<![\w/])\./tarnwheel-bench", "tarnwheel-bench", code)


def inline(text, installed=False):
    """A paragraph's text with `code` spans in bold and links as their text."""
    parts = without_links(text).split("`")
    if len(parts) % 2 == 0:
        raise PageError("docs: unmatched ` in: %s" % text[:60])
    out = []
    for i, part in enumerate(parts):
        if i % 2 == 0:
            out.append(re.sub(r"\*\*(.+?)\*\*", r"\\fB\1\\fR", escape_text(part)))
        else:
            code = escape_code(as_installed(part) if installed else part)
            # \% keeps a word of code from being hyphenated at a line's end.
            out.append(r"\fB\%" + code.replace(" ", r" \%") + r"\fR")
    return "".join(out)


def option_cell(text):
    """A table's first cell: an option in bold and its arguments in italics."""
    match = re.fullmatch(r"`(-[^` ]*)( [^`]*)?`", text.strip())
    if not match:
        return inline(text.strip())
    name, arguments = match.group(1), (match.group(2) or "").strip()
    cell = r"\fB\%" + escape_code(name) + r"\fR"
    if arguments:
        cell += r" \fI\%" + escape_code(arguments).replace(" ", r" \%") + r"\fR"
    return cell


def roff_lines(text):
    """Source lines of running text; a line may not start with a control character."""
    lines = []
    for line in text.split("\n"):
        line = line.strip()
        if line.startswith((".", "'")):
            line = r"\&" + line
        lines.append(line)
    return lines


def code_block(lines, installed):
    out = [".PP", ".RS 4", ".nf"]
    for line in lines:
        if installed:
            if line.strip() == "cd build":
                continue
            line = as_installed(line)
        line = escape_code(line.rstrip())
        out.append(r"\&" + line if line.startswith((".", "'")) else line)
    out += [".fi", ".RE"]
    return out


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def blocks(lines, installed=False):
    """Roff for a run of Markdown lines."""
    # A line that holds only pictures shows nothing on a manual page.
    lines = ["" if line.lstrip().startswith("![") and not without_links(line).strip() else line
             for line in lines]
    out = []
    i = 0
    in_list = False

    def paragraph_text(start, indent):
        """The lines from start on that continue one paragraph at that indentation, joined."""
        j = start
        texts = []
        while j < len(lines) and lines[j].strip() and indent_of(lines[j]) >= indent:
            if j > start and (lines[j].startswith("```") or
                              indent == 0 and re.match(r"^(- |\d+\. |\|)", lines[j])):
                break
            texts.append(lines[j].strip())
            j += 1
        return "\n".join(texts), j

    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if line.startswith("```"):
            j = i + 1
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            if j == len(lines):
                raise PageError("docs: unclosed ``` block")
            out += code_block(lines[i + 1:j], installed)
            i = j + 1
            in_list = False
            continue
        indent = indent_of(line)
        code_indent = 6 if in_list else 4
        if indent >= code_indent:
            j = i
            code = []
            while j < len(lines) and (not lines[j].strip() or indent_of(lines[j]) >= code_indent):
                code.append(lines[j][code_indent:])
                j += 1
            while code and not code[-1].strip():
                code.pop()
            if in_list:
                out += [".RS 2"] + code_block(code, installed) + [".RE"]
            else:
                out += code_block(code, installed)
            i = j
            continue
        if in_list and indent == 2:  # a further paragraph of a list item
            text, i = paragraph_text(i, 2)
            out += [".IP \"\" 2"] + roff_lines(inline(text, installed))
            continue
        in_list = False
        bullet = re.match(r"^(- |(\d+)\. )(.*)$", line)
        if bullet:
            lines[i] = " " * len(bullet.group(1)) + bullet.group(3)
            text, i = paragraph_text(i, len(bullet.group(1)))
            mark = r"\(bu" if bullet.group(2) is None else bullet.group(2) + "."
            out += [".IP %s %d" % (mark, len(bullet.group(1)) if bullet.group(2) is None else 4)]
            out += roff_lines(inline(text, installed))
            in_list = True
            continue
        if line.startswith("|"):
            j = i
            rows = []
            while j < len(lines) and lines[j].startswith("|"):
                cells = [c.strip() for c in lines[j].strip().strip("|").split("|")]
                if len(cells) < 2 or (rows and len(cells) != len(rows[0])):
                    raise PageError("docs: a table row of another width: %s" % lines[j])
                rows.append(cells)
                j += 1
            # The header and its rule are the page's; the page lists the rows, the first
            # cell as the tag, a third or later cell under its column's name.
            header = rows[0]
            for cells in rows[2:]:
                out += [".TP", option_cell(cells[0])] + roff_lines(inline(cells[1], installed))
                for name, cell in zip(header[2:], cells[2:]):
                    out += [".br"] + roff_lines(inline(name + ": " + cell, installed))
            i = j
            continue
        text, i = paragraph_text(i, 0)
        out += [".PP"] + roff_lines(inline(text, installed))
    return out


def section(title):
    return ['.SH "%s"' % plain_title(title).upper()]


def subsection(title):
    return ['.SS "%s"' % plain_title(title)]


def plain_title(title):
    """A heading as a man page shows it: without code marks or links."""
    return escape_text(without_links(title).replace("`", ""))


def without_links(text):
    """A link shows its text, a picture nothing: a page has no links to follow."""
    text = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", text)
    return re.sub(r"\[([^\]]*)\]\([^)#]*(#[^)]*)?\)", r"\1", text)


def header(name, version, date, synopsis_name, synopsis):
    return [
        r'.\" Generated from docs/*.md by tools/make_manpages.py: edit those pages, not this file.',
        '.TH "%s" 1 "%s" "Tarnwheel %s" "User Commands"' % (name.upper(), date, version),
        ".SH NAME",
        r"%s \- %s" % (escape_code(name), synopsis_name),
        ".SH SYNOPSIS",
    ] + synopsis


# Each page is a plan: its sections in man-page order, each made from a section of a reference
# page (the file in docs/, its heading and the heading's level; level 1 is the whole page) with
# the subsections under it. The sections a reader expects of a command come in their usual
# order: DESCRIPTION, OPTIONS, the subjects, EXIT STATUS, ENVIRONMENT, FILES, EXAMPLES, SEE ALSO.
DEMO_PLAN = [
    ("Description", [("demo.md", 2, "What it draws"), ("demo.md", 2, "The vendor warning")]),
    ("Options", [("demo.md", 2, "Options")]),
    ("Keys", [("demo.md", 2, "Keys")]),
    ("Exit status", [("demo.md", 2, "Exit status")]),
    ("Environment", [("demo.md", 2, "Environment variables")]),
    ("Files", [("files.md", 2, "Files the programs write"), ("files.md", 2, "Texture files"),
               ("files.md", 2, "Track files")]),
    ("Examples", [("demo.md", 2, "Examples")]),
]

RUNNER_PLAN = [
    ("Description", [("runner.md", 2, "How it measures")]),
    ("Options", [("runner.md", 2, "Options")]),
    ("Statistics and the picture", [("runner.md", 2, "Statistics and the picture")]),
    ("The suite", [("runner.md", 2, "The suite")]),
    ("Failed runs", [("runner.md", 2, "Failed runs")]),
    ("Repeated runs and their intervals", [("comparing.md", 2, "Repeated runs and their intervals")]),
    ("Comparing runs", [("comparing.md", 2, "Comparing runs")]),
    ("A against B", [("comparing.md", 2, "A against B: `--ab`")]),
    ("Counted work", [("counted-work.md", 1, "Counted work: `--metric instructions`")]),
    ("Picture checks and drivers", [("pictures.md", 1, "Picture checks and drivers")]),
    ("The history", [("history.md", 1, "The history")]),
    ("Result files", [("files.md", 2, "Result files")]),
    ("Validity flags", [("runner.md", 2, "Validity flags")]),
    ("Exit status", [("runner.md", 2, "Errors and exit statuses")]),
    ("Environment", [("demo.md", 2, "Environment variables")]),
    ("Files", [("files.md", 2, "Files the programs write")]),
    ("Examples", [("runner.md", 2, "Examples")]),
]


def planned_sections(pages, plan, installed):
    """Roff for a plan: each man section from its reference sections; the first reference
    section gives the man section's text, a later one and every subsection a subsection."""
    out = []
    for title, parts in plan:
        out += section(title)
        for number, (page, level, heading) in enumerate(parts):
            body, subsections = find_section(pages, page, heading, level)
            if number > 0:
                out += subsection(heading)
            out += blocks(body, installed)
            for _, name, sub in subsections:
                out += subsection(name) + blocks(sub, installed)
    return out


def demo_page(pages, version, date):
    out = header("tarnwheel", version, date,
                 "OpenGL 1.1 demo and benchmark: a race on a closed spline track",
                 [".B tarnwheel"])
    out += planned_sections(pages, DEMO_PLAN, installed=False)
    out += section("See also") + [r"\fBtarnwheel\-bench\fR(1)", ".PP", REFERENCE]
    return out


REFERENCE = ("The reference these pages are made from: /usr/share/doc/tarnwheel/docs/, with the "
             "README beside it, where the package is installed; docs/ in the source tree.")


def runner_page(pages, version, date):
    synopsis = [
        r".B tarnwheel\-bench", r"[\fIoptions\fR]", ".br",
        r".B tarnwheel\-bench \-\-suite", r"[\fIoptions\fR]", ".br",
        r".B tarnwheel\-bench \-\-ab", r"\fI\(dqVAR=VALUE ...\(dq\fR", r"[\fIoptions\fR]", ".br",
        r".B tarnwheel\-bench \-\-compare", r"\fIA.json B.json\fR", ".br",
        r".B tarnwheel\-bench history", r"\fIlist\fR|\fItrend\fR|\fIchanges\fR|\fIimport\fR|\fIexport\fR|\fIreport\fR",
        r"[\fIoptions\fR]", ".br",
        r".B tarnwheel\-bench \-\-help", "|", r"\fB\-\-version\fR",
    ]
    out = header("tarnwheel-bench", version, date,
                 "timed, repeatable runs of the Tarnwheel demo, to compare drivers and machines",
                 synopsis)
    out += planned_sections(pages, RUNNER_PLAN, installed=True)
    out += section("See also") + [r"\fBtarnwheel\fR(1), for the keys and the demo itself.",
                                  ".PP", REFERENCE]
    return out


def write(path, lines):
    text = "\n".join(lines) + "\n"
    temporary = path + ".part"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(temporary, path)


def main(argv):
    if len(argv) not in (4, 5):
        print("usage: make_manpages.py DOCS_FOLDER OUT_FOLDER VERSION [DATE]", file=sys.stderr)
        return 2
    docs, folder, version = argv[1], argv[2], argv[3]
    date = argv[4] if len(argv) == 5 else ""
    reference = {}
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md"):
            with open(os.path.join(docs, name), encoding="utf-8") as f:
                reference[name] = split_sections(f.read().split("\n"))
    try:
        pages = {"tarnwheel.1": demo_page(reference, version, date),
                 "tarnwheel-bench.1": runner_page(reference, version, date)}
    except PageError as error:
        print("make_manpages.py: %s" % error, file=sys.stderr)
        return 1
    os.makedirs(folder, exist_ok=True)
    for name, lines in pages.items():
        write(os.path.join(folder, name), lines)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
