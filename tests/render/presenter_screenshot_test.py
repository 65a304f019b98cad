#!/usr/bin/env python3
"""Screenshots of the presenter under Wine and Xvfb: letterbox bars and test-pattern colours as
they reach the screen, with upscaling off and on.

    presenter_screenshot_test.py PROGRAM SHOT_DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win"))
import winebench  # noqa: E402

RED, GREEN, BLUE, WHITE, BLACK = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0)


def pixels(bench, path):
    """The screenshot as (width, height, rgb bytes)."""
    size = bench.run_native(["identify", "-format", "%w %h", path]).stdout.split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=60).stdout
    return int(size[0]), int(size[1]), raw


def colour_at(shot, x, y):
    w, _, raw = shot
    i = (y * w + x) * 3
    return tuple(raw[i:i + 3])


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def run_case(bench, program, shot_path, args, expectations, tolerance):
    proc = bench.spawn(program, args, stdout=subprocess.PIPE)
    line = proc.stdout.readline().decode(errors="replace").split()
    if len(line) != 5 or line[0] != "CLIENT":
        return ["no client line from the program: %r" % line]
    cx, cy, cw, ch = (int(v) for v in line[1:])
    if (cw, ch) != (640, 480):
        return ["client area is %dx%d, not 640x480" % (cw, ch)]
    problems = []
    deadline = time.time() + 20
    while time.time() < deadline:
        bench.screenshot(shot_path)
        shot = pixels(bench, shot_path)
        problems = []
        for (x, y), want in expectations:
            got = colour_at(shot, cx + x, cy + y)
            if not near(got, want, tolerance):
                problems.append("client (%d,%d): got %s, want %s" % (x, y, got, want))
        if not problems:
            break
        time.sleep(0.3)
    proc.kill()
    proc.wait()
    return problems


def main(argv):
    program, shot_dir = os.path.abspath(argv[0]), os.path.abspath(argv[1])
    os.makedirs(shot_dir, exist_ok=True)
    # Windowed: the 320 x 180 pattern stays native, centred at (160, 150) between black bars.
    windowed = [((80, 75), BLACK), ((320, 20), BLACK), ((320, 460), BLACK), ((20, 240), BLACK), ((620, 240), BLACK),
                ((200, 190), RED), ((440, 190), GREEN), ((200, 290), BLUE), ((440, 290), WHITE)]
    # Full screen: boxed to 16:9 and scaled to 640 x 360 at (0, 60); bars above and below.
    enlarged = [((320, 30), BLACK), ((320, 450), BLACK),
                ((100, 120), RED), ((540, 120), GREEN), ((100, 360), BLUE), ((540, 360), WHITE)]
    cases = [
        ("windowed", [], windowed, 0),
        ("windowed-upscale", ["--upscale"], windowed, 0),
        ("full-screen", ["--full-screen"], enlarged, 2),
        ("full-screen-upscale", ["--full-screen", "--upscale"], enlarged, 4),
    ]
    failed = False
    with winebench.Bench() as bench:
        for name, args, expectations, tolerance in cases:
            shot = os.path.join(shot_dir, "presenter-%s.png" % name)
            problems = run_case(bench, program, shot, args, expectations, tolerance)
            print("%s: %s (%s)" % (name, "ok" if not problems else "FAILED", shot))
            for p in problems:
                print("  " + p)
            failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
