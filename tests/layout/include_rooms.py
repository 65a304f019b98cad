#!/usr/bin/env python3
"""Checks the include arrows between the program's rooms.

A room is a top-level folder (devicelink/, mirror/, render/, daemon/, assets/) or a sub-folder of
app/, ui/ and mapping/ (app/shared/, ui/editor/, mapping/profile/, ...); files directly in app/ are
the room "app". Outside app/, only app/shared/ of app/ may be included, and the rooms' include
graph has no circle. Prints every offending include and exits 1 when there is one.
"""
import os
import re
import sys

SPLIT = ("app", "ui", "mapping")
PRODUCT = ("app", "devicelink", "mirror", "render", "daemon", "mapping", "ui", "assets")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    parts = path.split("/")
    if parts[0] in SPLIT and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def main(root):
    edges = {}
    bad = []
    for top in PRODUCT:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith((".h", ".cpp", ".c", ".hpp")):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                src = room_of(rel)
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for inc in INCLUDE.findall(text):
                    if inc.split("/")[0] not in PRODUCT:
                        continue
                    dst = room_of(inc)
                    if dst == src:
                        continue
                    edges.setdefault(src, {}).setdefault(dst, rel + " -> " + inc)
                    if dst.startswith("app") and dst != "app/shared" and not src.startswith("app"):
                        bad.append("%s: only app/shared/ of app/ may be included here" % (rel + " -> " + inc))
    # A circle between rooms: depth-first search over the room graph.
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt, where in sorted(edges.get(node, {}).items()):
            if state.get(nxt) == 1:
                circle = stack[stack.index(nxt):] + [nxt]
                bad.append("include circle: " + " -> ".join(circle) + " (closed by " + where + ")")
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node)
    for line in bad:
        print(line)
    if not bad:
        print("%d rooms, %d arrows between them, all pointing down" %
              (len(set(edges) | {d for e in edges.values() for d in e}), sum(len(e) for e in edges.values())))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")))
