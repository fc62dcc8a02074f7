#!/usr/bin/env python3
"""Every GL and GLU function the program's library calls is recorded by the GL tests' recorder
(named in gl_wrapped.def), unless GL never compiles it into a display list: the display-list
layout check (dlist_layout.h) lays out the recorded calls, and a call it never sees could
move a list's commands unseen. Reads the library's undefined symbols with nm. Prints each
function neither recorded nor known as never compiled, and exits 1; exits 0 when there is none.

Usage: check_recorded_calls.py LIBRARY WRAPPED_DEF
       check_recorded_calls.py --self-test
"""
import re
import subprocess
import sys

# Executed at once and never compiled into a list (OpenGL 1.1, section 5.4, "Display Lists"):
# queries, list names, feedback and selection, client state and pixel storage, flush and finish.
NEVER_COMPILED = {
    "glGetError", "glGetString", "glGetIntegerv", "glGetFloatv", "glGetBooleanv",
    "glGetDoublev", "glIsEnabled", "glIsList", "glGenLists", "glDeleteLists", "glNewList",
    "glEndList", "glFeedbackBuffer", "glSelectBuffer", "glRenderMode", "glReadPixels",
    "glPixelStorei", "glPixelStoref", "glPushClientAttrib", "glPopClientAttrib", "glFlush",
    "glFinish",
}

GL_FUNCTION = re.compile(r"^glu?[A-Z]\w*$")
WRAPPED = re.compile(r"^ZR_WRAP[A-Z0-9_]*\(([A-Za-z0-9_]+)", re.MULTILINE)


def unrecorded(called, wrapped_def):
    """GL functions of called that neither the recorder wraps nor GL executes at once."""
    wrapped = set(WRAPPED.findall(wrapped_def))
    return sorted(name for name in called
                  if GL_FUNCTION.match(name) and name not in wrapped and name not in NEVER_COMPILED)


def called_by(library):
    output = subprocess.run(["nm", "-u", library], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in output.splitlines() if line.strip().startswith("U ")}


def self_test():
    wrapped_def = "// a comment\nZR_WRAP_V1(glEnable, GLenum)\nZR_WRAP_V2(glHint, GLenum, GLenum)\n"
    cases = [
        ({"glEnable", "glHint", "SDL_Init"}, []),
        ({"glEnable", "glShadeModel"}, ["glShadeModel"]),
        ({"glEnable", "gluPerspective"}, ["gluPerspective"]),
        ({"glGetIntegerv", "glReadPixels", "glFinish"}, []),
    ]
    failures = 0
    for called, expected in cases:
        found = unrecorded(called, wrapped_def)
        if found != expected:
            failures += 1
            print(f"self-test: {sorted(called)} gave {found}, expected {expected}")
    print("self-test passed" if failures == 0 else f"self-test: {failures} failures")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    with open(argv[2], encoding="utf-8") as text:
        wrapped_def = text.read()
    called = called_by(argv[1])
    if not any(GL_FUNCTION.match(name) for name in called):
        print(f"{argv[1]}: calls no GL function; not the program's library?")
        return 1
    missing = unrecorded(called, wrapped_def)
    for name in missing:
        print(f"{name}: called by {argv[1]} but not recorded: add it to {argv[2]}, and its node "
              f"size to tests/gl/dlist_layout.cpp")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
