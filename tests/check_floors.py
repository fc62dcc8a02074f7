#!/usr/bin/env python3
"""The folders are floors: a file includes headers of its own folder and of folders below it,
never above. Also: only platform/ includes SDL, and no two files of the runner include each
other in a circle. Prints every breach (file, line, include) and exits 1; exits 0 when the
tree keeps the rules.

Usage: check_floors.py [SOURCE_DIR]      check the tree (default: the folder above this one)
       check_floors.py --self-test       check that each rule catches its breach
"""
import os
import re
import sys
import tempfile

# Ground floor first. The README's layout section lists the same folders in the same order.
FLOORS = ["data", "core", "platform", "track", "render", "geometry", "scenery", "view", "app",
          "runner", "bench"]
# Folders above every floor: they may include anything.
TOP = ["tools", "tests"]

# The two places where the design has rooms call each other. Each is one include, named here
# with the reason; any other upward include is a breach.
ALLOWED_UPWARD = {
    ("track/zr_ride.cpp", "view/zr_view.h"):
        "each ride step places the camera anew, and the camera follows the ride",
    ("geometry/zr_section.cpp", "scenery/zr_scenery.h"):
        "the section build calls the banner and tree generators, which use its strips",
}

PLATFORM = "platform"
CYCLE_FREE = "runner"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc")


def source_files(root):
    for folder in FLOORS + TOP:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def rank(folder):
    if folder in FLOORS:
        return FLOORS.index(folder)
    return len(FLOORS)  # tools and tests


def check(root):
    problems = []
    runner_edges = {}
    for path in source_files(root):
        folder = path.split("/")[0]
        for number, kind, name in includes(root, path):
            where = "%s:%d: #include %s" % (path, number, name)
            if kind == "<":
                if name.startswith("SDL") and folder != PLATFORM:
                    problems.append(where + ": only %s/ includes SDL" % PLATFORM)
                continue
            target = name.split("/")[0]
            if target not in FLOORS + TOP:
                continue
            if rank(target) > rank(folder) and (path, name) not in ALLOWED_UPWARD:
                problems.append(where + ": %s/ is above %s/" % (target, folder))
            if folder == CYCLE_FREE and target == CYCLE_FREE:
                module = os.path.splitext(path)[0]
                included = os.path.splitext(name)[0]
                if module != included:
                    runner_edges.setdefault(module, set()).add(included)
    problems += cycles(runner_edges)
    return problems


def cycles(edges):
    """One line per circle among modules (a header with its source file)."""
    found = []
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for successor in sorted(edges.get(node, ())):
            if state.get(successor) == "open":
                circle = stack[stack.index(successor):] + [successor]
                found.append("circle of includes: " + " -> ".join(circle))
            elif successor not in state:
                visit(successor)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node)
    return found


def readme_order(root):
    """The floors in the order the README's layout section first names them."""
    try:
        with open(os.path.join(root, "README.md"), encoding="utf-8") as text:
            readme = text.read()
    except OSError:
        return None
    match = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not match:
        return None
    order = []
    for name in re.findall(r"`([a-z]+)/`", match.group(1)):
        if name in FLOORS and name not in order:
            order.append(name)
    return order


def self_test():
    """Each rule on a tiny tree: the clean tree passes, each breach is named."""
    cases = [
        ("clean", {"core/a.h": "", "app/b.cpp": '#include "core/a.h"\n'}, []),
        ("upward", {"core/a.cpp": '#include "app/b.h"\n', "app/b.h": ""},
         ["core/a.cpp:1: #include app/b.h: app/ is above core/"]),
        ("allowed", {"track/zr_ride.cpp": '#include "view/zr_view.h"\n', "view/zr_view.h": ""}, []),
        ("allowed pair only", {"track/zr_frame.cpp": '#include "view/zr_view.h"\n'},
         ["track/zr_frame.cpp:1: #include view/zr_view.h: view/ is above track/"]),
        ("sdl", {"app/a.cpp": "#include <SDL2/SDL.h>\n", "platform/b.cpp": "#include <SDL2/SDL.h>\n"},
         ["app/a.cpp:1: #include SDL2/SDL.h: only platform/ includes SDL"]),
        ("tests", {"tests/t.cpp": '#include "runner/a.h"\n#include "app/b.h"\n'}, []),
        ("circle", {"runner/a.cpp": '#include "runner/b.h"\n', "runner/b.cpp": '#include "runner/a.h"\n',
                    "runner/c.cpp": '#include "runner/a.h"\n'},
         ["circle of includes: runner/a -> runner/b -> runner/a"]),
    ]
    failures = 0
    for name, files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, content in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as out:
                    out.write(content)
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
    problems = check(root)
    order = readme_order(root)
    if order != FLOORS:
        problems.append("README.md: the layout section names the floors %s; the check has %s"
                        % (order, FLOORS))
    for problem in problems:
        print(problem)
    if problems:
        print("%d breach(es) of the floors (see the README's layout section)" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
