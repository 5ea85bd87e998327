# SPDX-License-Identifier: MIT
"""The rooms of docs/design.md against the sources: every quoted #include
of a folder's .h and .cpp files is an arrow that the folder's row of the
rooms table allows, and no arrows make a circle.

An include of "X/..." is an arrow to the folder X/ (a row may also allow a
single file, `X/name.h`); an include without a folder is the folder's own.
An include of a public header "morvel/H" (or <morvel/H>) is an arrow to the room the
headers table names for H (its first room): the folder that implements it.
A folder that is one of H's rooms implements it and makes no arrow; a
header of no room (declarations alone, or the one include of everything)
is an arrow to `include/morvel/`. A row may allow one public header,
`morvel/name.h`, where it allows no arrow to the header's room.

usage: check_rooms.py SOURCE_DIR [--graph]
--graph prints the arrows found, each with the count of its includes.
Exit status 0 when the map holds, 1 otherwise."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<(morvel/[^>]+)>)')
TICKED = re.compile(r"`([^`]+)`")
# Folders of the tree that are no room of the product.
NOT_ROOMS = {"tests", "fuzz", "bench", "docs", "examples", "cmake", "abi", "completions", "scripts"}
PUBLIC = "include/morvel/"


def table(text, head):
    """The rows (lists of cells) of the markdown table whose head row starts
    with the cells `head`."""
    rows, inside = [], False
    for line in text.split("\n"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if not inside:
            inside = cells is not None and [c.lower() for c in cells[:len(head)]] == head
            continue
        if cells is None:
            break
        if not set(line) <= set("|-: "):
            rows.append(cells)
    if not inside:
        raise SystemExit(f"docs/design.md has no table headed | {' | '.join(head)} |")
    return rows


def rooms_of_tree(src):
    """Folder (as 'name/') -> its .h and .cpp files, relative to src."""
    rooms = {}
    for top in sorted(os.listdir(src)):
        path = os.path.join(src, top)
        if top.startswith((".", "build")) or top in NOT_ROOMS or not os.path.isdir(path):
            continue
        for dirpath, _, files in os.walk(path):
            rel = os.path.relpath(dirpath, src).replace(os.sep, "/") + "/"
            room = PUBLIC if rel.startswith(PUBLIC) else top + "/"
            if top == "include" and room != PUBLIC:
                continue
            for f in sorted(files):
                if f.endswith((".h", ".cpp")):
                    rooms.setdefault(room, []).append(rel + f)
    return rooms


def circles(graph):
    """Each circle of the graph (room -> rooms) once, as a list of rooms."""
    found, seen = [], set()
    def visit(node, path):
        for nxt in sorted(graph.get(node, ())):
            if nxt in path:
                circle = path[path.index(nxt):]
                key = frozenset(circle)
                if key not in seen:
                    seen.add(key)
                    found.append(circle + [nxt])
            elif nxt not in done:
                visit(nxt, path + [nxt])
        done.add(node)
    done = set()
    for node in sorted(graph):
        if node not in done:
            visit(node, [node])
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    src, show = argv[1], "--graph" in argv[2:]
    with open(os.path.join(src, "docs", "design.md"), encoding="utf-8") as f:
        design = f.read()
    faults = []

    allowed = {}
    for cells in table(design, ["room", "may include"]):
        names = TICKED.findall(cells[0])
        if not names:
            faults.append(f"rooms table: a row names no folder: {cells[0]}")
            continue
        allowed[names[0]] = set(TICKED.findall(cells[1]))
    header_rooms = {}
    for cells in table(design, ["header", "room"]):
        for header in TICKED.findall(cells[0]):
            header_rooms["morvel/" + header] = TICKED.findall(cells[1])

    tree = rooms_of_tree(src)
    for room in sorted(set(tree) - set(allowed)):
        faults.append(f"{room} has no row in the rooms table")
    for room in sorted(set(allowed) - set(tree)):
        faults.append(f"the rooms table names {room}, which holds no source")
    for header in sorted(tree.get(PUBLIC, [])):
        name = header[len("include/"):]
        if name not in header_rooms:
            faults.append(f"{name} has no row in the headers table")

    arrows = {}
    for room, files in tree.items():
        for path in files:
            with open(os.path.join(src, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1) or m.group(2)
                    if "/" not in inc:
                        continue
                    if inc.startswith("morvel/"):
                        if room == PUBLIC:
                            continue
                        owners = header_rooms.get(inc)
                        if owners is None:
                            if inc != "morvel/version.h":  # generated: the version, of no room
                                faults.append(f"{path}:{number}: {inc} has no row in the headers table")
                            target, what = PUBLIC, PUBLIC
                        elif room in owners:
                            continue
                        else:
                            target = owners[0] if owners else PUBLIC
                            what = inc
                    else:
                        target = inc.split("/")[0] + "/"
                        what = inc
                        if target == room:
                            continue
                    arrows.setdefault(room, {}).setdefault(target, []).append(f"{path}:{number}: {inc}")
                    ok = allowed.get(room, set())
                    if target not in ok and what not in ok:
                        faults.append(f"{path}:{number}: {inc}: {room} may not include {target}")

    for circle in circles({r: set(t) for r, t in arrows.items()}):
        faults.append("a circle of includes: " + " -> ".join(circle))
    def room_of(token):
        if token.startswith("morvel/"):
            owners = header_rooms.get(token) or [PUBLIC]
            return owners[0]
        return token if token.endswith("/") else token.split("/")[0] + "/"
    for circle in circles({r: {room_of(a) for a in t} - {r} for r, t in allowed.items()}):
        faults.append("the rooms table allows a circle: " + " -> ".join(circle))

    if show:
        for room in sorted(arrows):
            print(room, "->", ", ".join(f"{t} ({len(v)})" for t, v in sorted(arrows[room].items())))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
