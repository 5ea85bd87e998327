# SPDX-License-Identifier: MIT
"""check_rooms.py on small trees: each case writes a design page with its
two tables and a few sources, and names the faults the check must find
(none: it must pass).

usage: test_check_rooms.py
Exit status 0 when every case holds, 1 otherwise."""
import contextlib
import io
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_rooms  # noqa: E402

HEADERS = "| header | room |\n|---|---|\n| `h.h` | `c/` |\n| `plain.h` | |\n"

# (what it shows, rooms table rows, sources {path: text}, faults expected)
CASES = [
    ("an arrow the table allows",
     ["| `a/` | `b/` |", "| `b/` | |"],
     {"a/a.cpp": '#include "b/x.h"\n#include "a.h"\n', "b/x.h": ""}, []),
    ("an arrow back up",
     ["| `a/` | `b/` |", "| `b/` | |"],
     {"a/a.cpp": "", "b/x.h": '#include "a/a.h"\n'}, ["b/x.h:1: a/a.h: b/ may not include a/"]),
    ("a circle of allowed arrows",
     ["| `a/` | `b/` |", "| `b/` | `a/` |"],
     {"a/a.cpp": '#include "b/x.h"\n', "b/x.h": '#include "a/a.h"\n'},
     ["a circle of includes: a/ -> b/ -> a/", "the rooms table allows a circle: a/ -> b/ -> a/"]),
    ("a folder without a row, and a row without a folder",
     ["| `a/` | |", "| `gone/` | |"],
     {"a/a.cpp": "", "c/c.cpp": ""}, ["c/ has no row in the rooms table",
                                       "the rooms table names gone/, which holds no source"]),
    ("a public header is an arrow to the room that implements it",
     ["| `a/` | `include/morvel/` |", "| `c/` | `include/morvel/` |", "| `include/morvel/` | `include/morvel/` |"],
     {"a/a.cpp": '#include "morvel/plain.h"\n#include <morvel/h.h>\n', "c/c.cpp": '#include "morvel/h.h"\n',
      "include/morvel/h.h": '#include "morvel/plain.h"\n', "include/morvel/plain.h": ""},
     ["a/a.cpp:2: morvel/h.h: a/ may not include c/"]),
    ("a row may allow one file or one public header of a room",
     ["| `a/` | `b/x.h`, `morvel/h.h` |", "| `b/` | |", "| `c/` | |", "| `include/morvel/` | |"],
     {"a/a.cpp": '#include "b/x.h"\n#include "morvel/h.h"\n#include "b/y.h"\n', "b/x.h": "", "c/c.cpp": "",
      "include/morvel/h.h": "", "include/morvel/plain.h": ""},
     ["a/a.cpp:3: b/y.h: a/ may not include b/"]),
    ("a public header without a row",
     ["| `a/` | `include/morvel/` |", "| `include/morvel/` | |"],
     {"a/a.cpp": '#include "morvel/new.h"\n', "include/morvel/new.h": ""},
     ["morvel/new.h has no row in the headers table", "a/a.cpp:1: morvel/new.h has no row in the headers table"]),
]


def run(rows, sources):
    with tempfile.TemporaryDirectory() as src:
        os.makedirs(os.path.join(src, "docs"))
        with open(os.path.join(src, "docs", "design.md"), "w", encoding="utf-8") as f:
            f.write("| room | may include |\n|---|---|\n" + "\n".join(rows) + "\n\n" + HEADERS)
        for path, text in sources.items():
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), "w", encoding="utf-8") as f:
                f.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_rooms.main(["check_rooms.py", src])
        return status, [line for line in out.getvalue().split("\n") if line]


def main():
    failed = 0
    for what, rows, sources, expected in CASES:
        status, faults = run(rows, sources)
        if sorted(faults) != sorted(expected) or status != (1 if expected else 0):
            failed += 1
            print(f"FAIL {what}: status {status}, faults {faults}, expected {expected}")
    print("PASS" if not failed else f"{failed} cases failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
