"""The demo: zandrel.exe under Wine next to the simulated phone (fake adb, capture-service simulator).

With a display (and not under CI) the window opens there until it is closed. Without one it runs on
the bench's Xvfb: it waits for the phone's first picture, holds a finger on it (the simulator draws
touches as red dots into its picture), waits for the dot to come back in the mirror and writes the
screenshot to build/demo.png.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

REPO = winebench.REPO
SHOT = os.path.join(REPO, "build", "demo.png")
# The simulated phone: a 720x1280 picture split into bands, as the capture service sends it, and
# the input daemon, which draws the touches it is sent as dots into that picture.
PHONESIM_ARGS = ["--mode", "bands", "--parts", "7", "--fps", "30"]
FIRST_PICTURE_S = 120   # under Wine the first picture comes some 15 s after the start
DOT_S = 20
DAEMON_S = 60      # the deployment runs some twenty adb commands, each a Wine process start
DOT = (240, 40, 40)     # the simulator's touch dot, red


def client_pixels(bench, program, path):
    """The client area of the main window as (width, height, rgb bytes), from a screenshot."""
    x, y, w, h = program.client()
    bench.screenshot(path)
    raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, timeout=60).stdout
    return w, h, raw


def lit_share(raw):
    """The share of pixels that are not black."""
    pixels = len(raw) // 3
    return sum(1 for i in range(0, pixels * 3, 3 * 7) if max(raw[i:i + 3]) > 24) / max(pixels // 7, 1)


def dot_share(raw):
    pixels = len(raw) // 3
    near = lambda i: all(abs(raw[i + k] - DOT[k]) <= 40 for k in range(3))  # noqa: E731
    return sum(1 for i in range(0, pixels * 3, 3) if near(i)) / max(pixels, 1)


def on_own_display():
    """The window on the user's display, in the user's network, until it is closed."""
    folder = tempfile.mkdtemp(prefix="zandrel-demo-")
    log = open(os.path.join(folder, "phonesim.log"), "w")
    sim = subprocess.Popen([winebench.paths["phonesim"], "--port", str(winebench.SCREEN_PORT), "--daemon-port",
                            str(winebench.DAEMON_PORT)] + PHONESIM_ARGS, stdout=log, stderr=subprocess.STDOUT)
    try:
        for name, target in (("zandrel", "zandrel.exe"), ("fake_adb", "adb.exe"), ("tessild", "tessild")):
            if os.path.exists(winebench.paths[name]):
                shutil.copy(winebench.paths[name], os.path.join(folder, target))
        prefix = winebench.ensure_prefix()
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   ZANDREL_FAKE_ADB_LOG=os.path.join(folder, "adb-calls.log"))
        return subprocess.call(["wine", os.path.join(folder, "zandrel.exe")], env=env, cwd=folder)
    finally:
        sim.kill()
        shutil.rmtree(folder, ignore_errors=True)


def headless():
    with winebench.Bench() as bench:
        sim = winebench.Phonesim(bench, port=winebench.SCREEN_PORT, args=PHONESIM_ARGS)
        program = winebench.Zandrel(bench, tessild="real" if os.path.exists(winebench.paths["tessild"]) else None)
        started = time.time()
        proc = program.start()
        try:
            program.wait_main_window(timeout=90)
        except AssertionError as e:
            print("demo: %s" % e, file=sys.stderr)
            return 1
        probe = os.path.join(bench.workdir, "probe.png")
        # The window is fitted to the first picture; then the picture itself shows.
        pictured = winebench.wait_until(program.geometry_settled, FIRST_PICTURE_S, 0.2) and winebench.wait_until(
            lambda: lit_share(client_pixels(bench, program, probe)[2]) > 0.3, max(FIRST_PICTURE_S - (time.time() - started), 5), 0.3)
        if not pictured:
            print("demo: no picture from the simulated phone %d s after the start; the screenshot shows the window "
                  "without it" % (time.time() - started), file=sys.stderr)
        else:
            print("demo: first picture %.1f s after the start" % (time.time() - started))
        # The input daemon's link comes up beside the picture: its display configuration is the
        # sign that a press now reaches the phone.
        if sim.wait_packet("Config", 0, DAEMON_S)[0] is None:
            print("demo: the input daemon's link did not come up %d s after the start" % (time.time() - started),
                  file=sys.stderr)
        # A finger held on the picture: the fake daemon draws it as a dot where it lands.
        x, y, w, h = program.client()
        mark = sim.mark()
        bench.xdo("mousemove", x + w // 2, y + h // 2, "mousedown", "1")
        touched = sim.wait_packet("TouchDown", mark, DOT_S)[0] is not None
        dotted = touched and winebench.wait_until(lambda: dot_share(client_pixels(bench, program, probe)[2]) > 0.001,
                                                  DOT_S, 0.3)
        if pictured and not dotted:
            print("demo: the touch dot did not come back in the mirror (touch %s)" %
                  ("sent" if touched else "never reached the phone"), file=sys.stderr)
        bench.screenshot(SHOT)
        bench.xdo("mouseup", "1")
        bench.key("Escape")
        try:
            code = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = -1
    print("demo: screenshot in %s (zandrel exit code %d)" % (SHOT, code))
    return code if pictured else 1


def main():
    if os.environ.get("DISPLAY") and not os.environ.get("CI"):
        return on_own_display()
    return headless()


if __name__ == "__main__":
    sys.exit(main())
