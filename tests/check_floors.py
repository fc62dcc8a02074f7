#!/usr/bin/env python3
"""The folders are floors: a file includes headers of its own folder and of folders below it,
never above. The runner's rooms (the folders inside runner/) are floors of their own, in the
same way. Also: only platform/ includes SDL, the runner keeps no code outside its rooms, no
two files of the runner include each other in a circle, and inside each room no files use one
another in a circle, traced by the `zr` functions (and constant tables) each file defines: a
file (a source with its header) uses another when it calls what the other defines, or when its
header declares it. Includes alone cannot show that, since the files of a room share headers.
Prints every breach (file, line, include, or the circle) and exits 1; exits 0 when the tree
keeps the rules.

Usage: check_floors.py [SOURCE_DIR]      check the tree (default: the folder above this one)
       check_floors.py --self-test       check that each rule catches its breach
"""
import os
import re
import sys
import tempfile

# Ground floor first. The layout section of docs/design.md lists the same folders in the same order.
FLOORS = ["data", "core", "platform", "track", "render", "geometry", "scenery", "view", "app",
          "runner", "bench"]
# The runner's rooms, ground floor first, between app/ and bench/: records and statistics at
# the bottom, the command line and main on top. docs/design.md lists them in this order too.
RUNNER = "runner"
RUNNER_ROOMS = ["files", "stats", "profiles", "record", "results", "pictures", "meters", "measure", "sessions",
                "history", "cli"]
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

# The page whose "## Layout" section lists the floors and rooms, ground floor first.
LAYOUT_PAGE = "docs/design.md"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Comments and quoted text, which name functions without using them.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# A definition at the start of a line: a function with its body, or a constant table.
DEFINITION = re.compile(r'^(?!return\b)[A-Za-z_][^;{}()=]*?\b(zr[A-Z]\w*)\s*'
                        r'(?:\([^;{]*\)\s*(?:const\s*)?\{|=\s*\{)', re.M)
NAME = re.compile(r'\bzr[A-Z]\w*\b')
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


def folder_of(path):
    """The floor a path stands on: its first folder, or runner/ROOM inside the runner."""
    parts = path.split("/")
    if parts[0] == RUNNER and len(parts) > 2:
        return RUNNER + "/" + parts[1]
    return parts[0]


def rank(folder):
    """Floors as numbers; a runner room ranks between runner/ and the floor above it."""
    if folder.startswith(RUNNER + "/"):
        room = folder.split("/")[1]
        return FLOORS.index(RUNNER) + (RUNNER_ROOMS.index(room) + 1) / (len(RUNNER_ROOMS) + 1)
    if folder in FLOORS:
        return FLOORS.index(folder)
    return len(FLOORS)  # tools and tests


def known(folder):
    if folder == RUNNER:
        return False
    if folder.startswith(RUNNER + "/"):
        return folder.split("/")[1] in RUNNER_ROOMS
    return folder in FLOORS + TOP


def check(root):
    problems = []
    runner_edges = {}
    for path in source_files(root):
        folder = folder_of(path)
        if folder.split("/")[0] == RUNNER and not known(folder):
            problems.append("%s: the runner's code stands in one of its rooms: %s"
                            % (path, ", ".join(RUNNER_ROOMS)))
            continue
        for number, kind, name in includes(root, path):
            where = "%s:%d: #include %s" % (path, number, name)
            if kind == "<":
                if name.startswith("SDL") and folder != PLATFORM:
                    problems.append(where + ": only %s/ includes SDL" % PLATFORM)
                continue
            target = folder_of(name)
            if target.split("/")[0] not in FLOORS + TOP:
                continue
            if not known(target):
                problems.append(where + ": no such room of the runner")
                continue
            if rank(target) > rank(folder) and (path, name) not in ALLOWED_UPWARD:
                problems.append(where + ": %s/ is above %s/" % (target, folder))
            if folder.startswith(RUNNER + "/") and target.startswith(RUNNER + "/"):
                module = os.path.splitext(path)[0]
                included = os.path.splitext(name)[0]
                if module != included:
                    runner_edges.setdefault(module, set()).add(included)
    problems += cycles(runner_edges)
    problems += call_cycles(root)
    return problems


def code_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        return NOT_CODE.sub(" ", text.read())


def call_cycles(root):
    """One line per circle of files inside a room of the runner, each step with a name it
    uses."""
    rooms = {}
    for path in source_files(root):
        folder = folder_of(path)
        if folder.startswith(RUNNER + "/") and known(folder):
            rooms.setdefault(folder, []).append(path)
    found = []
    for room in sorted(rooms):
        code, defined = {}, {}
        for path in rooms[room]:
            module = os.path.splitext(path)[0]
            text = code_of(root, path)
            code[module] = code.get(module, "") + text
            if not path.endswith(".h"):
                for match in DEFINITION.finditer(text):
                    defined.setdefault(match.group(1), module)
        edges, why = {}, {}
        for module in sorted(code):
            for name in sorted(set(NAME.findall(code[module]))):
                target = defined.get(name)
                if target and target != module:
                    edges.setdefault(module, set()).add(target)
                    why.setdefault((module, target), name)
        for line in cycles(edges):
            circle = line[len("circle of includes: "):].split(" -> ")
            steps = [circle[0]] + ["(%s) %s" % (why[(a, b)], b) for a, b in zip(circle, circle[1:])]
            found.append("circle of files that use one another: " + " -> ".join(steps))
    return found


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
    """The floors, and the runner's rooms, in the order the layout section of docs/design.md
    first names them."""
    try:
        with open(os.path.join(root, LAYOUT_PAGE), encoding="utf-8") as text:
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
    rooms = []
    for name in re.findall(r"`runner/([a-z]+)/`", match.group(1)):
        if name not in rooms:
            rooms.append(name)
    return order, rooms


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
        ("tests", {"tests/t.cpp": '#include "runner/cli/a.h"\n#include "app/b.h"\n'}, []),
        ("circle", {"runner/stats/a.cpp": '#include "runner/stats/b.h"\n',
                    "runner/stats/b.cpp": '#include "runner/stats/a.h"\n',
                    "runner/stats/c.cpp": '#include "runner/stats/a.h"\n'},
         ["circle of includes: runner/stats/a -> runner/stats/b -> runner/stats/a"]),
        ("rooms downward", {"runner/cli/m.cpp": '#include "runner/sessions/s.h"\n#include "app/a.h"\n',
                            "runner/sessions/s.cpp": '#include "runner/stats/v.h"\n'}, []),
        ("room upward", {"runner/stats/v.cpp": '#include "runner/results/t.h"\n'},
         ["runner/stats/v.cpp:1: #include runner/results/t.h: runner/results/ is above runner/stats/"]),
        ("house below a room", {"app/a.cpp": '#include "runner/stats/v.h"\n'},
         ["app/a.cpp:1: #include runner/stats/v.h: runner/stats/ is above app/"]),
        ("bench above rooms", {"bench/b.cpp": '#include "runner/cli/o.h"\n'}, []),
        ("circle of calls", {"runner/history/s.h": "int zrValue();\nint zrOpenKind();\n",
                             "runner/history/s.cpp": '#include "runner/history/s.h"\n'
                                                     "int zrValue() { return 1; }\n"
                                                     "int zrOpenKind2() { return zrOpenKind(); }\n",
                             "runner/history/k.cpp": '#include "runner/history/s.h"\n'
                                                     "// zrOpenKind calls nothing of s.cpp but zrValue\n"
                                                     "int zrOpenKind() { return zrValue(); }\n",
                             "runner/history/up.cpp": '#include "runner/history/s.h"\n'
                                                      'const char* text = "zrValue";\n'
                                                      "int zrAbove() { return zrOpenKind2(); }\n"},
         ["circle of files that use one another: runner/history/k -> (zrValue) runner/history/s"
          " -> (zrOpenKind) runner/history/k"]),
        ("a header that declares another's", {"runner/stats/s.h": "int zrKind();\n",
                                              "runner/stats/s.cpp": "int zrValue() { return 1; }\n",
                                              "runner/stats/k.cpp": "int zrKind() { return zrValue(); }\n"},
         ["circle of files that use one another: runner/stats/k -> (zrValue) runner/stats/s"
          " -> (zrKind) runner/stats/k"]),
        ("calls downward", {"runner/stats/v.h": "int zrValue();\n",
                            "runner/stats/v.cpp": '#include "runner/stats/v.h"\nint zrValue() { return 1; }\n',
                            "runner/stats/k.h": '#include "runner/stats/v.h"\nint zrKind();\n',
                            "runner/stats/k.cpp": '#include "runner/stats/k.h"\n'
                                                  "const int zrTable[] = {1};\n"
                                                  "int zrKind() {\n    return zrValue() + zrTable[0];\n}\n",
                            "runner/stats/d.cpp": '#include "runner/stats/k.h"\n'
                                                  "int zrDispatch(int a,\n               int b) { return zrKind(); }\n"},
         []),
        ("outside the rooms", {"runner/x.cpp": "", "runner/misc/y.cpp": "",
                               "runner/cli/z.cpp": '#include "runner/x.h"\n'},
         ["runner/x.cpp: the runner's code stands in one of its rooms: " + ", ".join(RUNNER_ROOMS),
          "runner/cli/z.cpp:1: #include runner/x.h: no such room of the runner",
          "runner/misc/y.cpp: the runner's code stands in one of its rooms: " + ", ".join(RUNNER_ROOMS)]),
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
    order, rooms = readme_order(root) or (None, None)
    if order != FLOORS:
        problems.append("%s: the layout section names the floors %s; the check has %s"
                        % (LAYOUT_PAGE, order, FLOORS))
    if rooms != RUNNER_ROOMS:
        problems.append("%s: the layout section names the runner's rooms %s; the check "
                        "has %s" % (LAYOUT_PAGE, rooms, RUNNER_ROOMS))
    for problem in problems:
        print(problem)
    if problems:
        print("%d breach(es) of the floors (see the layout section of %s)" % (len(problems), LAYOUT_PAGE))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
