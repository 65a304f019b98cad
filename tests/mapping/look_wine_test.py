#!/usr/bin/env python3
"""Raw mouse motion and polled keys under Wine: relative motion over the locked window moves the
view finger by the scaled counts while the cursor is clipped to one pixel; W held gives the compass
finger's down and its move to the rim, and its release the lift; F unlocks and frees the cursor.

    look_wine_test.py PROBE_PROGRAM
"""
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win"))
import winebench  # noqa: E402


def reader(stream, lines):
    for raw in iter(stream.readline, b""):
        lines.put(raw.decode(errors="replace").strip())


def collect(lines, want, timeout):
    """Lines until one satisfies want (returned with all before it), or the timeout."""
    got = []
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            line = lines.get(timeout=0.1)
        except queue.Empty:
            continue
        got.append(line)
        if want(line):
            return got, line
    return got, None


def main(argv):
    program = os.path.abspath(argv[0])
    failures = []
    with winebench.Bench() as bench:
        proc = bench.spawn(program, stdout=subprocess.PIPE)
        lines = queue.Queue()
        threading.Thread(target=reader, args=(proc.stdout, lines), daemon=True).start()
        got, ready = collect(lines, lambda l: l.startswith("READY"), 60)
        if ready is None:
            print("no READY from the probe: %r" % got)
            return 1
        width = int(ready.split()[1])
        before = got
        got, focus = collect(lines, lambda l: l == "FOCUS", 30)
        got = before + got
        if focus is None:
            print("probe window never got the focus: %r" % got)
            return 1
        locked = next((l for l in got if l.startswith("LOCK 1")), None)
        if locked is None or locked.split()[3:] != ["1", "1"]:
            failures.append("cursor not clipped to one pixel while locked: %r" % locked)
        down = next((l for l in got if l.startswith("DOWN 2")), None)
        if down is None:
            print("view finger not down after locking: %r" % got)
            return 1
        _, _, x0, y0 = down.split()
        x0, y0 = int(x0), int(y0)

        # Relative motion while the cursor is clipped: one move of the view finger per motion.
        bench.run_native(["xdotool", "mousemove_relative", "--", "10", "3"])
        got, move = collect(lines, lambda l: l.startswith("MOVE 2"), 10)
        if move is None:
            failures.append("no view-lock move after relative motion: %r" % got)
        else:
            _, _, x1, y1 = move.split()
            step = 1000000.0 / max(width - 1, 1)
            dx, dy = int(x1) - x0, int(y1) - y0
            if abs(dx - 10 * step) > step or dy <= 0:
                failures.append("move %d,%d does not match 10,3 counts at %.1f per count" % (dx, dy, step))

        # W held: the compass finger goes down near the centre and then onto the rim above it.
        bench.run_native(["xdotool", "keydown", "w"])
        got, cdown = collect(lines, lambda l: l.startswith("DOWN 1"), 10)
        if cdown is None:
            failures.append("no compass down with W held: %r" % got)
        got, cmove = collect(lines, lambda l: l.startswith("MOVE 1"), 10)
        if cmove is None:
            failures.append("no compass move with W held: %r" % got)
        elif int(cmove.split()[3]) >= 760000:
            failures.append("compass move %s is not above the centre" % cmove)
        bench.run_native(["xdotool", "keyup", "w"])
        got, cup = collect(lines, lambda l: l == "UP 1", 10)
        if cup is None:
            failures.append("no compass lift after W released: %r" % got)

        # F unlocks: the view finger is lifted and the clip released.
        bench.run_native(["xdotool", "key", "f"])
        got, unlocked = collect(lines, lambda l: l.startswith("LOCK 0"), 10)
        if unlocked is None:
            failures.append("F did not unlock: %r" % got)
        else:
            if "UP 2" not in got:
                failures.append("view finger not lifted on unlock: %r" % got)
            w, h = (int(v) for v in unlocked.split()[3:])
            if w <= 1 or h <= 1:
                failures.append("clip not released on unlock: %s" % unlocked)
        proc.kill()
        proc.wait()
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else "%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
