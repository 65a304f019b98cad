"""zandrel.exe under Wine against the simulator's fake daemon: what the user does over the mirror
window arrives at the phone as the right packets.

    zandrel_input_test.py ZANDREL_EXE FAKE_ADB_EXE SECOND_WINDOW_EXE PHONESIM TESSILD SLOT_FIXTURE

The simulator serves its 720x1280 picture and, on port 18889 (where the program's adb forward
points), decodes every daemon packet and prints it as "fake_daemon: ...". The fake adb's built-in
phone reports "Physical size: 1080x2400", so the phone's content lies in the picture with bars left
and right, and positions are millionths of that content.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402
from winebench import DAEMON_PORT, SERIAL, VIDEO_PORT, free_port, parse_packet  # noqa: E402,F401

EXE, FAKE_ADB, SECOND_WINDOW, PHONESIM, TESSILD = winebench.arguments(
    "zandrel", "fake_adb", "second_window", "phonesim", "tessild")
winebench.DEFAULT_PATHS.setdefault("input_slot", os.path.join(winebench.REPO, "tests", "fixtures", "mapping",
                                                             "wine_input_slot1.zdmap"))
SLOT_FIXTURE = winebench.arguments("input_slot")

PICTURE = (720, 1280)       # phonesim's default picture
PHONE = (1080, 2400)        # the fake adb's "wm size"
# xdotool positions are whole pixels and the presenter's rectangle is single precision.
POSITION_TOLERANCE = 6000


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


class Simulator(winebench.Phonesim):
    """phonesim on a screen port with the fake daemon (daemon=True) at 10 pictures a second."""

    def __init__(self, bench, screen_port, daemon=True, timeout=40, size=PICTURE, extra=()):
        args = ["--fps", "10"]
        if size != PICTURE:
            args += ["--width", str(size[0]), "--height", str(size[1])]
        super().__init__(bench, port=screen_port, args=args + list(extra), daemon=daemon, timeout=timeout)


class InputUnderWine(winebench.ZandrelTest):
    """The program mirroring the simulator, its window fitted to the picture and holding the focus."""
    picture = PICTURE
    simulator_args = ()

    def program_env(self):
        """Environment of the program (and so of the fake adb) beyond the bench's."""
        return None

    def setUp(self):
        if self.slot_file is True:
            self.slot_file = SLOT_FIXTURE
        super().setUp()
        self.screen_port = free_port()
        # The centre-region receiver retries its forward and connect twice a second while nothing
        # listens on its port, and each try runs adb; a listener that holds the connection keeps
        # those runs out of the adb log.
        self.hold_port(VIDEO_PORT)
        self.sim = Simulator(self.bench, self.screen_port, size=self.picture, extra=self.simulator_args)
        self.start_zandrel(["--host", "127.0.0.1", "--port", str(self.screen_port)], extra_env=self.program_env())
        # The picture's size reaches the daemon once the first picture is shown.
        index = self.sim.wait_line(lambda l: l.startswith("fake_daemon: Config") and "ui=%dx%d" % self.picture in l, 0, 60)
        self.assertIsNotNone(index, "no display configuration reached the daemon: %r" % self.sim.lines()[-20:])
        self.wait_fitted(20)

    def assertNear(self, fields, expected, tolerance=POSITION_TOLERANCE):
        got = (fields["x"], fields["y"])
        self.assertTrue(abs(got[0] - expected[0]) <= tolerance and abs(got[1] - expected[1]) <= tolerance,
                        "position %s, expected %s (+-%d)" % (got, expected, tolerance))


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
        # Pointer moves may be merged on their way (Windows coalesces them, a loaded machine delivers
        # fewer), so how many moves there are is not the program's to say: their order and end are.
        names, balanced = winebench.touch_story(self.sim.packets(index), down["slot"])
        self.assertTrue(balanced, "the drag's touch is not one down, its moves and one up: %r" % names)
        self.assertEqual(names[0], "TouchDown")
        self.assertEqual(names[-1], "TouchUp")
        self.assertEqual(set(names[1:-1]), {"TouchMove"}, names)
        moves = [(f["x"], f["y"]) for i, n, f in self.sim.packets(index)
                 if n == "TouchMove" and f.get("slot") == down["slot"] and i < up_index]
        self.assertEqual(moves, sorted(moves), "the moves do not follow the drag's direction")
        self.assertNear(dict(x=moves[-1][0], y=moves[-1][1]), end)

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
        self.assertEqual(self.proc.wait(timeout=winebench.EXIT_WAIT_S), 0)
        self.xdo("mouseup", 1)
        # The socket's end alone lifts touches silently; a logged packet is the program's own release.
        # The simulator may still be printing what it got before the end: wait for it.
        after = lambda: [n for _, n, f in self.sim.packets(index + 1)]  # noqa: E731
        alt = lambda: [f.get("down") for _, n, f in self.sim.packets(index + 1) if n == "Key" and f.get("code") == 56]  # noqa: E731
        winebench.wait_until(lambda: {"TouchUp", "ReleasePcTouches"} <= set(after()) and alt()[-1:] == [0], 5)
        self.assertIn("TouchUp", after(), "the touch was not lifted before the end: %r" % after())
        self.assertIn("ReleasePcTouches", after(), "nothing released before the end: %r" % after())
        # Alt went down on the phone with Alt+F4; it is let go before the link closes.
        self.assertEqual(alt()[-1:], [0], "Alt stays down on the phone: %r" % self.sim.lines()[index:])

    def test_a_lost_daemon_is_redeployed_at_most_every_two_seconds(self):
        self.assertTrue(winebench.wait_until(lambda: ["-s", SERIAL, "version"] in self.adb_calls(), 10))
        # The phone's daemon goes away; the screen stays.
        self.sim.kill()
        self.sim = Simulator(self.bench, self.screen_port, daemon=False)
        # The daemon's deployment starts with "adb -s SERIAL version"; the audio link's own
        # forward checks (plain "version") go on meanwhile and are not counted.
        deployments = lambda calls: sum(1 for c in calls if c == ["-s", SERIAL, "version"])  # noqa: E731
        before = len(self.adb_calls())
        start = time.time()
        presses = 0
        # Keys pressed for a while, and on until a deployment has begun: a loaded machine may be slow
        # to start the first one, never quicker than the rule allows.
        while time.time() - start < 7.0 or (not deployments(self.adb_calls()[before:]) and time.time() - start < 60):
            self.xdo("key", "a")
            presses += 1
            time.sleep(0.1)
        calls = self.adb_calls()[before:]
        elapsed = time.time() - start
        count = deployments(calls)
        print("%d key presses in %.1f s: %d deployments" % (presses, elapsed, count))
        self.assertGreaterEqual(count, 1, "the program never tried to bring the daemon back: %r" % calls)
        # However many keys were pressed, the deployments keep their pace: a run per key press
        # would break this bound at once.
        self.assertLessEqual(count, int(elapsed / 2.0) + 1, "deployed more often than every 2 s: %r" % calls)

        # The daemon comes back: a later deployment connects and keys reach the phone again.
        self.sim.kill()
        self.sim = Simulator(self.bench, self.screen_port, size=self.picture)

        def key_arrives():
            mark = self.sim.mark()
            self.xdo("key", "a")
            return self.sim.wait_packet("Key", mark, 0.5, code=30, down=1)[0] is not None
        # The next try may be up to the longest wait between deployments (30 s) away, and a
        # deployment's dozen adb runs take a while on a loaded machine.
        self.assertTrue(winebench.wait_until(key_arrives, 90, 0.2), "the link never came back: %r" % self.sim.lines())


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
        # Each motion waits for its move, so no two are merged into one pass of the loop.
        moves = []
        for _ in range(3):
            after = self.sim.mark()
            self.xdo("mousemove_relative", "--", 20, 6)
            move_index, move = self.sim.wait_packet("TouchMove", after, slot=2)
            self.assertIsNotNone(move_index, "no view move for raw motion: %r" % self.sim.lines()[index:])
            moves.append(move)
        dx, dy = moves[-1]["x"] - down["x"], moves[-1]["y"] - down["y"]
        self.assertGreater(dx, 0, "motion 60,18 gave a move of %d,%d" % (dx, dy))
        self.assertGreater(dy, 0, "motion 60,18 gave a move of %d,%d" % (dx, dy))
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


# The status line of a view lock let go.
UNLOCKED_STATUS = "视角已解锁"


class HeldInputUnderWine(InputUnderWine):
    """Slot 1 holds a view lock on F and a "fire" hold on the left button at 800000,700000 of the
    picture, which presses only while the view is locked."""
    slot_file = os.path.join(os.path.dirname(SLOT_FIXTURE), "wine_fire_slot1.zdmap")

    def fingers_down(self, start):
        """The PC slots the phone holds down after the packets from start on."""
        held = set()
        for _, n, f in self.sim.packets(start):
            if n == "TouchDown":
                held.add(f["slot"])
            elif n == "TouchUp":
                held.discard(f["slot"])
            elif n == "ReleasePcTouches":
                held.clear()
        return held

    def test_the_fire_touch_is_lifted_by_its_button_after_the_lock_key_freed_the_view(self):
        monitor = winebench.DebugMonitor(self.bench)
        mark = self.sim.mark()
        self.xdo("key", "f")
        lock_index, _ = self.sim.wait_packet("TouchDown", mark, slot=2)
        self.assertIsNotNone(lock_index, "F did not lock the view: %r" % self.sim.lines()[mark:])
        self.xdo("mousedown", 1)

        def fire_down():
            return next(((i, f) for i, n, f in self.sim.packets(lock_index + 1)
                         if n == "TouchDown" and f["slot"] != 2), None)
        self.assertTrue(winebench.wait_until(lambda: fire_down() is not None, 10),
                        "the left button fired nothing while the view was locked: %r" % self.sim.lines()[lock_index:])
        fire_index, fire = fire_down()
        self.assertNear(fire, picture_ppm_to_content_ppm(800000, 700000), HOLD_SPREAD)
        # F again frees the view while the button is still held: the view finger goes, the fire one stays.
        monitor_mark = monitor.mark()
        self.xdo("key", "f")
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", fire_index, slot=2)[0],
                             "F did not free the view: %r" % self.sim.lines()[fire_index:])
        self.assertEqual(self.fingers_down(mark), {fire["slot"]})
        # The view finger goes up before the cursor's clip is let go, and the status follows that. A
        # button released while Wine drops its pointer grab can be lost on the way to the window, so
        # the release waits for the status, as a player's hand is slower than the program.
        self.assertIsNotNone(monitor.wait_status(lambda t: t == UNLOCKED_STATUS, monitor_mark),
                             "no unlocked status: %r" % monitor.statuses(monitor_mark))
        self.xdo("mouseup", 1)
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", fire_index, slot=fire["slot"])[0],
                             "the fire finger stays down after its button went up: %r" % self.sim.lines()[fire_index:])
        self.assertEqual(self.fingers_down(mark), set(), "fingers left down: %r" % self.sim.lines()[mark:])


class BlockUnboundUnderWine(InputUnderWine):
    """Slot 1 turns "blockunbound" on and binds left Shift (as the side code 160, without taking the
    key); the picture is landscape, so F8 switches the rotation the daemon is told."""
    slot_file = os.path.join(os.path.dirname(SLOT_FIXTURE), "wine_blockunbound_slot1.zdmap")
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


class HeldAcrossF8UnderWine(InputUnderWine):
    """Slot 1's view lock on F over a landscape picture; the fake daemon lays every touch onto the
    phone's 1080x2400 touchscreen as tessild maps it, with the rotation and size the program told it.
    F8 turns the rotation the daemon is told while the view lock holds its finger."""
    slot_file = True
    picture = (1280, 720)
    simulator_args = ("--daemon-touchscreen", "%dx%d" % PHONE)

    def view_move(self, slot):
        """Relative mouse motion while the view is locked, and the view finger's move it gave."""
        after = self.sim.mark()
        self.xdo("mousemove_relative", "--", 20, 6)
        index, move = self.sim.wait_packet("TouchMove", after, slot=slot)
        self.assertIsNotNone(index, "no view move for raw motion: %r" % self.sim.lines()[after:])
        return move

    def test_f8_leaves_the_locked_views_finger_where_it_is_and_the_mouse_moves_it_on(self):
        mark = self.sim.mark()
        self.xdo("key", "f")
        index, down = self.sim.wait_packet("TouchDown", mark, slot=2)
        self.assertIsNotNone(index, "F did not lock the view: %r" % self.sim.lines()[mark:])
        first = self.view_move(2)
        before = self.view_move(2)
        step = (before["px"] - first["px"], before["py"] - first["py"])
        self.assertGreater(abs(step[0]) + abs(step[1]), 0, "the mouse moved nothing: %r" % ((first, before),))
        f8_mark = self.sim.mark()
        self.xdo("key", "F8")
        self.assertIsNotNone(self.sim.wait_packet("Config", f8_mark, rotation=3)[0],
                             "F8 did not reach the direct touch input: %r" % self.sim.lines()[f8_mark:])
        after = self.view_move(2)
        # The same motion moves the finger on by the same step on the touchscreen: it had jumped by a
        # third of the touchscreen's height.
        got = (after["px"] - before["px"], after["py"] - before["py"])
        self.assertTrue(abs(got[0] - step[0]) <= 3 and abs(got[1] - step[1]) <= 3,
                        "across F8 the view finger moved by %s on the touchscreen, before by %s: %r"
                        % (got, step, self.sim.lines()[f8_mark:]))
        self.assertNotIn("TouchUp", [n for _, n, f in self.sim.packets(index) if f.get("slot") == 2],
                         "the view finger was lifted")
        # Let go, a new lock presses in the rotation F8 chose: the other side of the touchscreen.
        mark = self.sim.mark()
        self.xdo("key", "f")
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", mark, slot=2)[0], "F did not unlock")
        mark = self.sim.mark()
        self.xdo("key", "f")
        again_index, again = self.sim.wait_packet("TouchDown", mark, slot=2)
        self.assertIsNotNone(again_index, "F did not lock the view again: %r" % self.sim.lines()[mark:])
        self.assertEqual((again["x"], again["y"]), (down["x"], down["y"]))
        self.assertNear({"x": again["px"], "y": again["py"]}, (PHONE[0] - 1 - down["px"], PHONE[1] - 1 - down["py"]), 2)
        mark = self.sim.mark()
        self.xdo("key", "f")
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", mark, slot=2)[0], "F did not unlock")


class DaemonDropUnderWine(InputUnderWine):
    """The phone side closes every daemon connection 12 s after taking it, as a daemon or a Wi-Fi
    link that goes away: the daemon never writes, so the program sees its end close and redeploys
    the link without waiting for input to fail. The fake daemon keeps what a connection held after
    it ends, so whatever is let go on the phone is let go by what the program sends."""
    DROP_AFTER_MS = 12000
    simulator_args = ("--daemon-drop-after", str(DROP_AFTER_MS), "--daemon-keep-held")
    # A drop, then a deployment's dozen adb runs (each a Wine process) on a loaded machine.
    RECONNECT_S = 90

    CONNECTION = "phonesim daemon connection "
    DROPPED = "phonesim daemon dropped connection "

    def wait_drop_and_reconnect(self, start):
        """Waits for the next drop from start on and the reconnect after it: (index of the new
        connection's ReleasePcTouches, number of the dropped connection)."""
        dropped = self.sim.wait_line(lambda l: l.startswith(self.DROPPED), start, self.DROP_AFTER_MS / 1000 + 60)
        self.assertIsNotNone(dropped, "the simulator never dropped the link: %r" % self.sim.lines()[start:][-20:])
        number = int(self.sim.lines()[dropped][len(self.DROPPED):])
        again = self.sim.wait_line(lambda l: l == self.CONNECTION + str(number + 1), dropped, self.RECONNECT_S)
        self.assertIsNotNone(again, "no new connection after the drop (no input was made): %r"
                             % self.sim.lines()[dropped:][-20:])
        release, _ = self.sim.wait_packet("ReleasePcTouches", again, 30)
        self.assertIsNotNone(release, "the new connection did not start with ReleasePcTouches: %r"
                             % self.sim.lines()[again:][-20:])
        return release, number

    def test_a_dropped_link_comes_back_without_input_and_a_held_key_stays_up(self):
        # No input at all: the program notices the drop by itself and connects again.
        self.wait_drop_and_reconnect(self.sim.mark())

        # A key held across the next drop.
        mark = self.sim.mark()
        self.xdo("keydown", "a")
        down, _ = self.sim.wait_packet("Key", mark, code=30, down=1)
        self.assertIsNotNone(down, "no key-down for A: %r" % self.sim.lines()[mark:])
        self.assertEqual(self.sim.held_after(down), "keys=30 slots=-")
        release, _ = self.wait_drop_and_reconnect(down)
        # The phone side still holds A when the program comes back; the program's own release lets go.
        self.assertEqual(self.sim.held_before(release), "keys=30 slots=-",
                         "A was let go before the reconnect: %r" % self.sim.lines()[down:])
        self.assertEqual(self.sim.held_after(release), winebench.NOTHING_HELD,
                         "the reconnect's ReleasePcTouches left A down: %r" % self.sim.lines()[down:])
        self.xdo("keyup", "a")
        # Another key's release behind it: the program has handled A's release by then.
        self.xdo("key", "b")
        sentinel, _ = self.sim.wait_packet("Key", release, code=48, down=0)
        self.assertIsNotNone(sentinel, "the link did not carry keys after the reconnect: %r"
                             % self.sim.lines()[release:])
        self.assertEqual(self.sim.held_after(sentinel), winebench.NOTHING_HELD, "something stays down on the phone: %r"
                         % self.sim.lines()[down:])
        self.assertNotIn(("Key", 30, 1), [(n, f.get("code"), f.get("down")) for _, n, f in self.sim.packets(release)],
                         "the reconnect pressed A again")


# The status line while the daemon link is up without the phone's screen size, and once it has it.
SIZE_UNKNOWN_STATUS = "tessil：已连接，手机屏幕尺寸未知，触点暂按整个画面映射"
CONNECTED_STATUS = "tessil：已连接"


class RedeployUnderWine(InputUnderWine):
    """The picture (720x1280) is of another shape than the phone (1080x2400), and the screen goes
    still after its first pictures. The phone side drops the daemon link after a while; during the
    deployment that follows, "wm size" fails once, as a phone still booting answers it (a rule the
    fake adb's scenario gets once the first link has shown that it knows the size). Slot 1's tap on
    T is at 400000,600000 of the picture."""
    slot_file = True
    DROP_AFTER_MS = 25000
    # Nothing ever creates the file: after 20 pictures the screen sends no more.
    # Only the first link is dropped: the taps after the redeployment may come as late as a loaded
    # machine makes them.
    simulator_args = ("--daemon-drop-after", str(DROP_AFTER_MS), "--daemon-drop-count", "1", "--pause-after", "20",
                      "--pause-until", "/nonexistent/zandrel-redeploy-test/never")
    RECONNECT_S = 120

    CONNECTION = "phonesim daemon connection "
    DROPPED = "phonesim daemon dropped connection "

    def program_env(self):
        self.scenario = os.path.join(self.folder, "scenario.txt")
        self.write_scenario("")
        return {"ZANDREL_FAKE_ADB_SCENARIO": self.scenario}

    def write_scenario(self, text):
        # Whole or not at all: a fake adb may read it at any moment.
        with open(self.scenario + ".new", "w") as f:
            f.write(text)
        os.replace(self.scenario + ".new", self.scenario)

    def tap_t(self, start):
        index, down = self.sim.wait_packet("TouchDown", start)
        self.assertIsNotNone(index, "T tapped nothing: %r" % self.sim.lines()[start:])
        return index, down

    def size_asks(self):
        return sum(1 for c in self.adb_calls() if c[-3:] == ["shell", "wm", "size"])

    def test_taps_after_a_redeploy_whose_size_ask_failed_land_where_the_picture_shows_them(self):
        monitor = winebench.DebugMonitor(self.bench)
        target = picture_ppm_to_content_ppm(400000, 600000)
        mark = self.sim.mark()
        self.xdo("key", "t")
        _, down = self.tap_t(mark)
        self.assertNear(down, target, 3000)
        # The next ask, the redeployment's, fails (only the daemon link's deployments and its asks
        # again run "wm size", and this link knows the size).
        asked = self.size_asks()
        self.write_scenario("match *shell wm size\ntimes 1\nerr error: device still booting\\n\nexit 1\n")

        dropped = self.sim.wait_line(lambda l: l.startswith(self.DROPPED), mark, self.DROP_AFTER_MS / 1000 + 60)
        self.assertIsNotNone(dropped, "the simulator never dropped the link: %r" % self.sim.lines()[mark:][-20:])
        self.assertIsNotNone(self.sim.wait_line(lambda l: l.startswith("phonesim screen paused"), 0, 1),
                             "the screen was not still when the link fell")
        monitor_mark = monitor.mark()
        number = int(self.sim.lines()[dropped][len(self.DROPPED):])
        again = self.sim.wait_line(lambda l: l == self.CONNECTION + str(number + 1), dropped, self.RECONNECT_S)
        self.assertIsNotNone(again, "no new connection after the drop: %r" % self.sim.lines()[dropped:][-20:])
        # The new daemon is told the picture on the window, though no picture came since.
        config, _ = self.sim.wait_packet("Config", again, 30)
        self.assertIsNotNone(config, "the new link was told no display configuration: %r" % self.sim.lines()[again:])
        self.assertIn("ui=%dx%d" % self.picture, self.sim.lines()[config])

        # The deployment's size ask failed: the status line says so, and the phone is asked again.
        def status_index(text, start):
            return monitor.wait_line(lambda l: l.partition(" ")[2] == monitor.STATUS + text, start, 60)
        unknown = status_index(SIZE_UNKNOWN_STATUS, monitor_mark)
        self.assertIsNotNone(unknown, "no status line for the unknown size: %r" % monitor.statuses(monitor_mark))
        known = status_index(CONNECTED_STATUS, unknown)
        self.assertIsNotNone(known, "the size was never learned: %r" % monitor.statuses(monitor_mark))
        self.assertGreaterEqual(self.size_asks(), asked + 2, "the failed ask and one more: %r"
                                % [c for c in self.adb_calls() if "wm" in c])

        mark = self.sim.mark()
        self.xdo("key", "t")
        index, down = self.tap_t(mark)
        self.assertFalse([l for l in self.sim.lines()[again:index] if l.startswith(self.DROPPED)],
                         "the link fell again before the tap: %r" % self.sim.lines()[again:index][-20:])
        self.assertNear(down, target, 3000)


class RightButtonHoldUnderWine(InputUnderWine):
    """Slot 1 binds a hold on the right button at 600000,400000 of the picture, which presses with
    the view free."""
    slot_file = os.path.join(os.path.dirname(SLOT_FIXTURE), "wine_right_hold_slot1.zdmap")
    # How far beside the window's frame the button goes up.
    OUTSIDE_MARGIN = 60

    def outside_point(self):
        """A screen point beside the window, right of it where the screen has room, else left."""
        g = self.bench.window_geometry(self.window)
        screen_w = int(self.bench.run_native(["xdotool", "getdisplaygeometry"]).stdout.split()[0])
        right = g["X"] + g["WIDTH"] + self.OUTSIDE_MARGIN
        x = right if right < screen_w else g["X"] - self.OUTSIDE_MARGIN
        self.assertGreaterEqual(x, 0, "no room beside the window: %r" % g)
        return x, g["Y"] + g["HEIGHT"] // 2

    def test_the_hold_is_lifted_when_its_button_goes_up_outside_the_window(self):
        _, _, cw, ch = self.client()
        self.move_to_client(*content_ppm_to_client(0.3, 0.6, cw, ch))
        mark = self.sim.mark()
        self.xdo("mousedown", 3)
        index, down = self.sim.wait_packet("TouchDown", mark)
        self.assertIsNotNone(index, "the right button pressed nothing: %r" % self.sim.lines()[mark:])
        self.assertNear(down, picture_ppm_to_content_ppm(600000, 400000), HOLD_SPREAD)
        # The cursor leaves the window with the button held and lets it go over the desktop; the
        # window keeps the focus, so only the button's own release can lift the hold.
        self.xdo("mousemove", "--sync", *self.outside_point())
        self.xdo("mouseup", 3)
        up_index, _ = self.sim.wait_packet("TouchUp", index, 20, slot=down["slot"])
        self.assertIsNotNone(up_index, "the hold stays down after its button went up outside the window: %r"
                             % self.sim.lines()[mark:])
        self.assertEqual(self.sim.held_after(up_index), winebench.NOTHING_HELD,
                         "something stays down on the phone: %r" % self.sim.lines()[mark:])
        names, balanced = winebench.touch_story(self.sim.packets(mark), down["slot"])
        self.assertTrue(balanced, "the hold is not one down and one up: %r" % names)
        # Its button lifted it, not a release of everything (a focus loss or a reset).
        self.assertNotIn("ReleasePcTouches", [n for i, n, _ in self.sim.packets(mark) if i < up_index],
                         "the hold was lifted by a release of everything: %r" % self.sim.lines()[mark:])
        self.assertTrue(self.bench.wait_for_focus(self.window, 5), "the window lost the focus")


if __name__ == "__main__":
    unittest.main(verbosity=2)
