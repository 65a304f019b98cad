"""The key mapper, menu controller and macro runner behind a real Wine window, driven by xdotool."""
import os
import re
import sys
import time
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "win"))
import winebench  # noqa: E402

PROBE = os.path.abspath(sys.argv.pop(1))


class ControllersUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bench = winebench.Bench()
        cls.log_path = os.path.join(cls.bench.workdir, "probe.log")
        cls.proc = cls.bench.spawn(PROBE, [cls.log_path])
        cls.window = cls.bench.wait_for_window("^ControllerProbe$", timeout=60)
        if cls.window is None or not winebench.wait_until(lambda: "ready" in cls.read_lines(), 20):
            cls.bench.close()
            raise AssertionError("the probe window never appeared")
        cls.bench.run_native(["xdotool", "mousemove", "200", "150"])
        time.sleep(0.3)

    @classmethod
    def tearDownClass(cls):
        cls.bench.close()

    @classmethod
    def read_lines(cls):
        try:
            with open(cls.log_path) as f:
                return [line.strip() for line in f if line.strip()]
        except OSError:
            return []

    def lines_after(self, mark, count, timeout=10):
        """Waits until count lines follow the first mark lines; returns them."""
        self.assertTrue(winebench.wait_until(lambda: len(self.read_lines()) >= mark + count, timeout),
                        "log so far: %s" % self.read_lines()[mark:])
        time.sleep(0.2)  # nothing more is expected
        return self.read_lines()[mark:]

    def xdo(self, *args):
        self.bench.run_native(["xdotool"] + list(args))

    def test_1_tap_binding_presses_and_lifts_its_point(self):
        mark = len(self.read_lines())
        self.xdo("key", "a")
        self.assertEqual(self.lines_after(mark, 2), ["down 3 250000 250000", "up 3"])

    def test_2_left_ctrl_combination_holds_until_a_key_is_released(self):
        mark = len(self.read_lines())
        self.xdo("keydown", "Control_L")
        self.xdo("keydown", "s")
        time.sleep(0.3)  # auto-repeats arrive meanwhile and press nothing more
        self.xdo("keyup", "s")
        self.xdo("keyup", "Control_L")
        lines = self.lines_after(mark, 2)
        self.assertEqual(len(lines), 2, lines)
        down = re.fullmatch(r"down (\d) (\d+) (\d+)", lines[0])
        self.assertIsNotNone(down, lines)
        self.assertIn(int(down.group(1)), range(3, 9))
        x, y = int(down.group(2)), int(down.group(3))
        self.assertLessEqual(((x - 250000) ** 2 + (y - 250000) ** 2) ** 0.5, 30000)
        self.assertEqual(lines[1], "up %s" % down.group(1))

    def test_3_key_binding_sends_the_phone_key(self):
        mark = len(self.read_lines())
        self.xdo("key", "d")
        self.assertEqual(self.lines_after(mark, 2), ["key 32 1", "key 32 0"])

    def test_4_macro_plays_its_taps_on_its_slot(self):
        mark = len(self.read_lines())
        self.xdo("key", "m")
        self.assertEqual(self.lines_after(mark, 4),
                         ["down 2 500000 500000", "up 2", "down 2 600000 600000", "up 2"])

    def test_5_item_menu_opens_on_its_key_and_hides_on_the_right_button(self):
        mark = len(self.read_lines())
        self.xdo("keydown", "Tab")
        opened = self.lines_after(mark, 3)
        self.assertRegex(opened[0], r"^tap \d+ \d+ 10$")
        self.assertEqual(opened[1], "opened 3")
        self.assertRegex(opened[2], r"^warp \d+ \d+$")
        mark = len(self.read_lines())
        self.xdo("click", "3")
        closed = self.lines_after(mark, 2)
        self.xdo("keyup", "Tab")
        self.assertRegex(closed[0], r"^tap \d+ \d+ 10$")
        self.assertEqual(closed[1], "closed 3")


if __name__ == "__main__":
    unittest.main(verbosity=2)
