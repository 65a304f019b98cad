"""zandrel.exe under Wine against the simulator's fake daemon: what the user does over the mirror
window arrives at the phone as the right packets.

    zandrel_input_test.py ZANDREL_EXE FAKE_ADB_EXE SECOND_WINDOW_EXE PHONESIM TESSILD SLOT_FIXTURE

The simulator serves its 720x1280 picture and, on port 18889 (where the program's adb forward
points), decodes every daemon packet and prints it as "fake_daemon: ...". The fake adb's built-in
phone reports "Physical size: 1080x2400", so the phone's content lies in the picture with bars left
and right, and positions are millionths of that content.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402


def _arg(default):
    return os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else default)


BUILD = os.path.join(winebench.REPO, "build")
EXE = _arg(os.path.join(BUILD, "dist", "win64", "zandrel.exe"))
FAKE_ADB = _arg(os.path.join(BUILD, "win64", "tests", "tools", "fake_adb", "fake_adb.exe"))
SECOND_WINDOW = _arg(os.path.join(BUILD, "win64", "tests", "win", "idle_loop_baseline.exe"))
PHONESIM = _arg(os.path.join(BUILD, "dist", "linux-x86_64", "phonesim"))
TESSILD = _arg(os.path.join(BUILD, "dist", "android-arm64", "tessild"))
SLOT_FIXTURE = _arg(os.path.join(winebench.REPO, "tests", "fixtures", "mapping", "wine_input_slot1.zdmap"))

VIDEO_PORT = 27185
DAEMON_PORT = 18889
PICTURE = (720, 1280)       # phonesim's default picture
PHONE = (1080, 2400)        # the fake adb's "wm size"
SERIAL = "R58M123"          # the fake adb's phone
# xdotool positions are whole pixels and the presenter's rectangle is single precision.
POSITION_TOLERANCE = 6000
PACKET = re.compile(r"^fake_daemon: (\w+)(.*)$")


def parse_packet(line):
    m = PACKET.match(line)
    if not m or m.group(1) == "listening":
        return None
    fields = dict(kv.split("=", 1) for kv in m.group(2).split() if "=" in kv)
    return m.group(1), {k: int(v) for k, v in fields.items() if v.lstrip("-").isdigit()}


def content_rect(frame_w, frame_h, phone_w, phone_h):
    """Where the phone's content lies in the picture (as the direct touch input computes it)."""
    if (phone_w > phone_h) != (frame_w > frame_h):
        phone_w, phone_h = phone_h, phone_w
    r = phone_w / phone_h
    left, top, width, height = 0.0, 0.0, float(frame_w), float(frame_h)
    if frame_w / frame_h > r:
        width = r * frame_h
        left = (frame_w - width) / 2
    elif frame_w / frame_h < r:
        height = frame_w / r
        top = (frame_h - height) / 2
    return left, top, width, height


CONTENT = content_rect(PICTURE[0], PICTURE[1], PHONE[0], PHONE[1])
# A hold binding's random offset (within 20000 millionths of the picture's width) in the content's.
HOLD_SPREAD = int(20000 * PICTURE[0] / CONTENT[2]) + 3000


def client_to_content_ppm(cx, cy, client_w, client_h):
    """A client point over the stretched picture, in millionths of the content (None off it)."""
    px, py = cx * PICTURE[0] / client_w, cy * PICTURE[1] / client_h
    left, top, width, height = CONTENT
    if not (left <= px < left + width and top <= py < top + height):
        return None
    return round((px - left) / width * 1e6), round((py - top) / height * 1e6)


def content_ppm_to_client(fx, fy, client_w, client_h):
    left, top, width, height = CONTENT
    px, py = left + fx * width, top + fy * height
    return int(round(px * client_w / PICTURE[0])), int(round(py * client_h / PICTURE[1]))


def picture_ppm_to_content_ppm(x, y):
    """A mapping position (millionths of the picture) as the content position the phone gets."""
    left, top, width, height = CONTENT
    fx = min(max((x / 1e6 * PICTURE[0] - left) / width, 0.0), 1.0)
    fy = min(max((y / 1e6 * PICTURE[1] - top) / height, 0.0), 1.0)
    return round(fx * 1e6), round(fy * 1e6)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Simulator:
    """phonesim on a screen port, optionally the fake daemon too; its lines kept for the test."""

    def __init__(self, bench, screen_port, daemon=True, timeout=40, size=PICTURE):
        args = [PHONESIM, "--port", str(screen_port), "--fps", "10"]
        if size != PICTURE:
            args += ["--width", str(size[0]), "--height", str(size[1])]
        if daemon:
            args += ["--daemon-port", str(DAEMON_PORT)]
        # The daemon's port is fixed and one per machine: while another program holds it, the
        # simulator cannot listen and ends at once; it is started again until the port is free.
        deadline = time.time() + timeout
        while True:
            self.proc = bench.spawn_native(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self._lines = []
            self._lock = threading.Lock()
            threading.Thread(target=self._read, daemon=True).start()
            started = lambda: any(l.startswith("phonesim listening") for l in self.lines())  # noqa: E731
            winebench.wait_until(lambda: started() or self.proc.poll() is not None, max(deadline - time.time(), 1))
            if started():
                return
            if self.proc.poll() is None or time.time() >= deadline:
                raise RuntimeError("phonesim did not start: %r" % self.lines())
            self.proc.wait()
            time.sleep(0.5)

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            with self._lock:
                self._lines.append(raw.decode(errors="replace").rstrip("\n"))

    def lines(self):
        with self._lock:
            return list(self._lines)

    def packets(self, start=0):
        """(index, name, fields) of every packet line from start on."""
        out = []
        for i, line in enumerate(self.lines()[start:], start):
            p = parse_packet(line)
            if p:
                out.append((i, p[0], p[1]))
        return out

    def wait_line(self, want, start, timeout):
        found = []

        def look():
            for i, line in enumerate(self.lines()[start:], start):
                if want(line):
                    found.append(i)
                    return True
            return False
        return found[0] if winebench.wait_until(look, timeout) else None

    def wait_packet(self, name, start, timeout=10, **fields):
        """Index of the first packet named name with those fields from start on, or None."""
        found = []

        def look():
            for i, n, f in self.packets(start):
                if n == name and all(f.get(k) == v for k, v in fields.items()):
                    found.append((i, f))
                    return True
            return False
        return found[0] if winebench.wait_until(look, timeout) else (None, None)

    def mark(self):
        return len(self.lines())

    def kill(self):
        os.killpg(self.proc.pid, 9)
        self.proc.wait(timeout=10)


class InputUnderWine(unittest.TestCase):
    slot_file = False
    slot_fixture = SLOT_FIXTURE
    picture = PICTURE

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zandrel-input-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        shutil.copy(EXE, self.folder)
        shutil.copy(FAKE_ADB, os.path.join(self.folder, "adb.exe"))
        shutil.copy(TESSILD, os.path.join(self.folder, "tessild"))
        if self.slot_file:
            shutil.copy(self.slot_fixture, os.path.join(self.folder, "zandrel_slot1.zdmap"))
        self.adb_log = os.path.join(self.folder, "adb-calls.log")
        self.addCleanup(self._end_stragglers)
        self.bench = winebench.Bench()
        self.addCleanup(self.bench.close)
        self.screen_port = free_port()
        self._hold_video_port()
        self.sim = Simulator(self.bench, self.screen_port, size=self.picture)
        self.proc = self.bench.spawn(os.path.join(self.folder, "zandrel.exe"),
                                     ["--host", "127.0.0.1", "--port", str(self.screen_port)], cwd=self.folder,
                                     extra_env={"ZANDREL_FAKE_ADB_LOG": self.adb_log})
        self.window = self.bench.wait_for_window("^Zandrel$", timeout=60)
        self.assertIsNotNone(self.window, "the main window never appeared")
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        # The picture's size reaches the daemon once the first picture is shown.
        index = self.sim.wait_line(lambda l: l.startswith("fake_daemon: Config") and "ui=%dx%d" % self.picture in l, 0, 60)
        self.assertIsNotNone(index, "no display configuration reached the daemon: %r" % self.sim.lines()[-20:])
        # The window is fitted to the picture: wait until its size settles.
        self.assertTrue(winebench.wait_until(self._geometry_settled, 20), "the window never settled")

    def _hold_video_port(self):
        # The centre-region receiver retries its forward and connect twice a second while nothing
        # listens on 27185, and each try runs adb; a listener that holds the connection keeps
        # those runs out of the adb log. When another program already listens there, that does too.
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind(("127.0.0.1", VIDEO_PORT))
            sock.listen(8)
        except OSError:
            sock.close()
            return
        held = []
        self.addCleanup(lambda: [s.close() for s in [sock] + held])

        def accept():
            while True:
                try:
                    held.append(sock.accept()[0])
                except OSError:
                    return
        threading.Thread(target=accept, daemon=True).start()

    def _end_stragglers(self):
        # Wine starts each Windows process in a session of its own, so an adb call the program
        # had running when it was killed outlives the bench (and holds the test's output open).
        tag = os.path.basename(self.folder).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if tag in f.read():
                        os.kill(int(pid), 9)
            except OSError:
                pass

    def _geometry_settled(self):
        first = self.bench.window_geometry(self.window)
        time.sleep(0.3)
        second = self.bench.window_geometry(self.window)
        return first == second and first.get("HEIGHT", 0) > 400

    # Geometry: Wine draws its own frame; the client area starts 4,23 into the window.
    def client(self):
        g = self.bench.window_geometry(self.window)
        return g["X"] + 4, g["Y"] + 23, g["WIDTH"] - 8, g["HEIGHT"] - 27

    def xdo(self, *args):
        r = self.bench.run_native(["xdotool"] + [str(a) for a in args])
        self.assertEqual(r.returncode, 0, r.stderr)

    def move_to_client(self, cx, cy):
        left, top, _, _ = self.client()
        self.xdo("mousemove", left + cx, top + cy)

    def assertNear(self, fields, expected, tolerance=POSITION_TOLERANCE):
        got = (fields["x"], fields["y"])
        self.assertTrue(abs(got[0] - expected[0]) <= tolerance and abs(got[1] - expected[1]) <= tolerance,
                        "position %s, expected %s (+-%d)" % (got, expected, tolerance))

    def adb_calls(self):
        if not os.path.exists(self.adb_log):
            return []
        with open(self.adb_log, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t")[1:] for line in f if line.strip()]


class DirectTouchUnderWine(InputUnderWine):
    def test_clicks_land_at_their_content_position_and_keys_go_to_the_phone(self):
        _, _, cw, ch = self.client()
        # A click on the bar beside the content is no touch; the next one lands where it was made.
        mark = self.sim.mark()
        self.move_to_client(int(CONTENT[0] * cw / PICTURE[0] / 2), ch // 2)
        self.xdo("click", 1)
        for fx, fy in ((0.5, 0.5), (0.25, 0.75), (0.9, 0.1)):
            cx, cy = content_ppm_to_client(fx, fy, cw, ch)
            self.move_to_client(cx, cy)
            self.xdo("click", 1)
            index, down = self.sim.wait_packet("TouchDown", mark)
            self.assertIsNotNone(index, "no touch for a click at %s: %r" % ((fx, fy), self.sim.lines()[mark:]))
            self.assertNear(down, client_to_content_ppm(cx, cy, cw, ch))
            up_index, _ = self.sim.wait_packet("TouchUp", index, slot=down["slot"])
            self.assertIsNotNone(up_index, "the click's touch was never lifted")
            self.assertEqual([n for _, n, _ in self.sim.packets(mark) if n == "TouchDown"], ["TouchDown"],
                             "the click on the bar made a touch")
            mark = up_index + 1
        # Keys no mapping takes go to the phone as its own key codes (A is 30), down then up.
        self.xdo("key", "a")
        down_index, _ = self.sim.wait_packet("Key", mark, code=30, down=1)
        self.assertIsNotNone(down_index, "no key-down for A: %r" % self.sim.lines()[mark:])
        self.assertIsNotNone(self.sim.wait_packet("Key", down_index, code=30, down=0)[0], "no key-up for A")

    def test_a_drag_is_a_down_moves_and_an_up(self):
        _, _, cw, ch = self.client()
        path = [content_ppm_to_client(0.2 + 0.1 * i, 0.3 + 0.08 * i, cw, ch) for i in range(6)]
        mark = self.sim.mark()
        self.move_to_client(*path[0])
        self.xdo("mousedown", 1)
        index, down = self.sim.wait_packet("TouchDown", mark)
        self.assertIsNotNone(index, "no touch for the press")
        for point in path[1:]:
            self.move_to_client(*point)
        # The last move has reached the end of the path before the button goes up.
        end = client_to_content_ppm(path[-1][0], path[-1][1], cw, ch)
        self.assertTrue(winebench.wait_until(lambda: any(
            n == "TouchMove" and abs(f["x"] - end[0]) <= POSITION_TOLERANCE and abs(f["y"] - end[1]) <= POSITION_TOLERANCE
            for _, n, f in self.sim.packets(index)), 10), "the drag never reached its end: %r" % self.sim.lines()[index:])
        self.xdo("mouseup", 1)
        up_index, _ = self.sim.wait_packet("TouchUp", index, slot=down["slot"])
        self.assertIsNotNone(up_index, "the drag's touch was never lifted")
        names = [n for _, n, f in self.sim.packets(index) if f.get("slot") == down["slot"]]
        names = names[:names.index("TouchUp") + 1]
        self.assertEqual(names[0], "TouchDown")
        self.assertEqual(set(names[1:-1]), {"TouchMove"}, names)
        self.assertGreaterEqual(len(names) - 2, 3, "too few moves for a drag over %d points: %r" % (len(path), names))
        moves = [(f["x"], f["y"]) for _, n, f in self.sim.packets(index) if n == "TouchMove" and f.get("slot") == down["slot"]]
        self.assertEqual(moves, sorted(moves), "the moves do not follow the drag's direction")

    def test_focus_loss_lifts_what_is_held(self):
        _, _, cw, ch = self.client()
        mark = self.sim.mark()
        self.move_to_client(*content_ppm_to_client(0.5, 0.5, cw, ch))
        self.xdo("mousedown", 1)
        index, down = self.sim.wait_packet("TouchDown", mark)
        self.assertIsNotNone(index, "no touch for the press")
        self.xdo("keydown", "a")
        key_index, _ = self.sim.wait_packet("Key", index, code=30, down=1)
        self.assertIsNotNone(key_index, "no key-down for A")
        # Another program's window opens and takes the focus.
        self.bench.spawn(SECOND_WINDOW)
        other_window = self.bench.wait_for_window("^IdleLoopBaseline$", timeout=60)
        self.assertIsNotNone(other_window, "the second window never appeared")
        focus_moved = self.bench.wait_for_focus(other_window, 20)
        release, _ = self.sim.wait_packet("ReleasePcTouches", key_index)
        self.xdo("keyup", "a")
        self.xdo("mouseup", 1)
        self.assertTrue(focus_moved, "the second window never took the focus")
        self.assertIsNotNone(release, "focus loss released nothing: %r" % self.sim.lines()[key_index:])
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", index, 1, slot=down["slot"])[0],
                             "the mouse touch was not lifted on focus loss")
        # A's own key-up goes to the other window: the phone gets its release from the focus loss.
        self.assertIsNotNone(self.sim.wait_packet("Key", key_index, 1, code=30, down=0)[0],
                             "A stays down on the phone after the focus loss: %r" % self.sim.lines()[key_index:])

    def test_closing_the_window_lifts_the_touch_before_the_program_ends(self):
        _, _, cw, ch = self.client()
        mark = self.sim.mark()
        self.move_to_client(*content_ppm_to_client(0.5, 0.5, cw, ch))
        self.xdo("mousedown", 1)
        index, down = self.sim.wait_packet("TouchDown", mark)
        self.assertIsNotNone(index, "no touch for the press")
        self.xdo("key", "alt+F4")
        self.assertEqual(self.proc.wait(timeout=30), 0)
        self.xdo("mouseup", 1)
        # The socket's end alone lifts touches silently; a logged packet is the program's own release.
        after = [n for _, n, f in self.sim.packets(index + 1)]
        self.assertIn("TouchUp", after, "the touch was not lifted before the end: %r" % after)
        self.assertIn("ReleasePcTouches", after, "nothing released before the end: %r" % after)
        # Alt went down on the phone with Alt+F4; it is let go before the link closes.
        alt = [f.get("down") for _, n, f in self.sim.packets(index + 1) if n == "Key" and f.get("code") == 56]
        self.assertEqual(alt[-1:], [0], "Alt stays down on the phone: %r" % self.sim.lines()[index:])

    def test_a_lost_daemon_is_redeployed_at_most_every_two_seconds(self):
        self.assertTrue(winebench.wait_until(lambda: ["-s", SERIAL, "version"] in self.adb_calls(), 10))
        # The phone's daemon goes away; the screen stays.
        self.sim.kill()
        self.sim = Simulator(self.bench, self.screen_port, daemon=False)
        before = len(self.adb_calls())
        start = time.time()
        presses = 0
        while time.time() - start < 7.0:
            self.xdo("key", "a")
            presses += 1
            time.sleep(0.1)
        elapsed = time.time() - start
        calls = self.adb_calls()[before:]
        # The daemon's deployment starts with "adb -s SERIAL version"; the audio link's own
        # forward checks (plain "version") go on meanwhile and are not counted.
        deployments = sum(1 for c in calls if c == ["-s", SERIAL, "version"])
        print("%d key presses in %.1f s: %d deployments" % (presses, elapsed, deployments))
        self.assertGreaterEqual(deployments, 1, "the program never tried to bring the daemon back: %r" % calls)
        self.assertLessEqual(deployments, int(elapsed / 2.0) + 1, "deployed more often than every 2 s: %r" % calls)
        self.assertLess(len([c for c in calls if c[-1:] == ["version"]]), presses // 4, "adb runs per key press")

        # The daemon comes back: a later deployment connects and keys reach the phone again.
        self.sim.kill()
        self.sim = Simulator(self.bench, self.screen_port, size=self.picture)

        def key_arrives():
            mark = self.sim.mark()
            self.xdo("key", "a")
            return self.sim.wait_packet("Key", mark, 0.5, code=30, down=1)[0] is not None
        self.assertTrue(winebench.wait_until(key_arrives, 30, 0.2), "the link never came back: %r" % self.sim.lines())


class MappingUnderWine(InputUnderWine):
    slot_file = True

    def test_bound_keys_and_a_macro_press_their_points(self):
        mark = self.sim.mark()
        # Tap binding on T at 400000,600000 of the picture.
        self.xdo("key", "t")
        index, down = self.sim.wait_packet("TouchDown", mark)
        self.assertIsNotNone(index, "T pressed nothing: %r" % self.sim.lines()[mark:])
        self.assertNear(down, picture_ppm_to_content_ppm(400000, 600000), 3000)
        up_index, _ = self.sim.wait_packet("TouchUp", index, slot=down["slot"])
        self.assertIsNotNone(up_index, "the tap was never lifted")
        # A key the mapping consumes is not sent to the phone as a key.
        self.assertNotIn("Key", [n for _, n, _ in self.sim.packets(mark)])

        # Hold binding on H at 700000,300000: down while held, up on release.
        mark = self.sim.mark()
        self.xdo("keydown", "h")
        index, down = self.sim.wait_packet("TouchDown", mark)
        self.assertIsNotNone(index, "H pressed nothing: %r" % self.sim.lines()[mark:])
        # A hold lands at a random point within the binding's size (20000 of the picture's width).
        self.assertNear(down, picture_ppm_to_content_ppm(700000, 300000), HOLD_SPREAD)
        time.sleep(0.6)  # auto-repeats arrive meanwhile and change nothing
        self.assertNotIn("TouchUp", [n for _, n, f in self.sim.packets(index) if f.get("slot") == down["slot"]],
                         "the hold was lifted while H was down")
        self.xdo("keyup", "h")
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", index, slot=down["slot"])[0], "the hold was never lifted")

        # Macro on M: one tap step at 300000,300000 on slot 12.
        mark = self.sim.mark()
        self.xdo("key", "m")
        index, down = self.sim.wait_packet("TouchDown", mark, slot=12)
        self.assertIsNotNone(index, "M ran no macro: %r" % self.sim.lines()[mark:])
        self.assertNear(down, picture_ppm_to_content_ppm(300000, 300000), 3000)
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", index, slot=12)[0], "the macro's tap was never lifted")

    def test_mouse_look_and_the_compass(self):
        mark = self.sim.mark()
        self.xdo("key", "f")
        index, down = self.sim.wait_packet("TouchDown", mark, slot=2)
        self.assertIsNotNone(index, "F did not lock the view: %r" % self.sim.lines()[mark:])
        # The view finger goes down at the lock's centre (500000,500000 of the picture).
        self.assertNear(down, picture_ppm_to_content_ppm(500000, 500000), 3000)
        # Relative motion while the cursor is held in the window moves the view finger right and down.
        for _ in range(3):
            self.xdo("mousemove_relative", "--", 20, 6)
            time.sleep(0.05)
        move_index, move = self.sim.wait_packet("TouchMove", index, slot=2)
        self.assertIsNotNone(move_index, "no view move for raw motion: %r" % self.sim.lines()[index:])
        self.assertTrue(winebench.wait_until(lambda: any(
            n == "TouchMove" and f["slot"] == 2 and f["x"] > down["x"] and f["y"] > down["y"]
            for _, n, f in self.sim.packets(index)), 5), "the view finger did not follow the motion: %r" % self.sim.lines()[index:])
        moves = [f for _, n, f in self.sim.packets(index) if n == "TouchMove" and f["slot"] == 2]
        dx, dy = moves[-1]["x"] - down["x"], moves[-1]["y"] - down["y"]
        self.assertGreater(dx, 2 * dy, "motion 60,18 gave a move of %d,%d" % (dx, dy))
        # Equal motions give equal steps: the counts are scaled, not the cursor's clipped position.
        steps = [(b["x"] - a["x"], b["y"] - a["y"]) for a, b in zip([down] + moves, moves)]
        self.assertTrue(all(abs(sx - steps[0][0]) <= 2 and abs(sy - steps[0][1]) <= 2 for sx, sy in steps),
                        "unequal steps for equal motions: %r" % steps)

        # W held: the compass finger goes down near its centre, then moves up towards the rim.
        mark = self.sim.mark()
        self.xdo("keydown", "w")
        cindex, cdown = self.sim.wait_packet("TouchDown", mark, slot=1)
        moved = winebench.wait_until(lambda: any(n == "TouchMove" and f["slot"] == 1 for _, n, f in self.sim.packets(mark)), 5)
        self.xdo("keyup", "w")
        self.assertIsNotNone(cindex, "W held gave no compass finger: %r" % self.sim.lines()[mark:])
        self.assertTrue(moved, "the compass finger never moved: %r" % self.sim.lines()[mark:])
        cmoves = [f for _, n, f in self.sim.packets(cindex) if n == "TouchMove" and f["slot"] == 1]
        # Fixed mode: W puts the finger on the rim straight above the compass's centre.
        centre = picture_ppm_to_content_ppm(240000, 760000)
        self.assertLess(abs(cmoves[-1]["x"] - centre[0]), 3000, "W moved the compass finger to %r" % cmoves[-1])
        self.assertLess(cmoves[-1]["y"], centre[1] - 100000, "W moved the compass finger to %r" % cmoves[-1])
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", cindex, slot=1)[0], "the compass finger was never lifted")

        # F again unlocks: the view finger is lifted.
        mark = self.sim.mark()
        self.xdo("key", "f")
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", mark, slot=2)[0], "F did not unlock: %r" % self.sim.lines()[mark:])


class BlockUnboundUnderWine(InputUnderWine):
    """Slot 1 turns "blockunbound" on and binds left Shift (as the side code 160, without taking the
    key); the picture is landscape, so F8 switches the rotation the daemon is told."""
    slot_file = True
    slot_fixture = os.path.join(os.path.dirname(SLOT_FIXTURE), "wine_blockunbound_slot1.zdmap")
    picture = (1280, 720)

    def test_f8_and_a_bound_shift_pass_an_unbound_key_does_not(self):
        mark = self.sim.mark()
        self.xdo("key", "z")  # bound by nothing: blocked
        self.xdo("key", "F8")
        f8, _ = self.sim.wait_packet("Config", mark, rotation=3)
        self.assertIsNotNone(f8, "F8 did not reach the direct touch input: %r" % self.sim.lines()[mark:])
        self.assertIn("ui=1280x720", self.sim.lines()[f8])
        # Packets keep their order: had Z got through, its key would stand before the Config.
        keys_before = [f.get("code") for i, n, f in self.sim.packets(mark) if n == "Key" and i < f8]
        self.assertNotIn(44, keys_before, "the unbound Z reached the phone: %r" % self.sim.lines()[mark:])
        mark = self.sim.mark()
        self.xdo("key", "Shift_L")
        self.assertIsNotNone(self.sim.wait_packet("Key", mark, code=42, down=1)[0],
                             "the bound left Shift was blocked: %r" % self.sim.lines()[mark:])
        self.assertIsNotNone(self.sim.wait_packet("TouchDown", mark)[0], "the Shift binding tapped nothing")


if __name__ == "__main__":
    unittest.main(verbosity=2)
