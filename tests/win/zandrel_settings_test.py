"""zandrel.exe under Wine against the capture-service simulator: the settings window opens on its
hotkey, and its apply button sends the exact "ZDAPPLY" line on the screen stream's connection.

    zandrel_settings_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM

The simulator prints every parameter line it receives as "phonesim control: LINE". A screenshot
of the open window goes to build/test-artifacts/settings-window.png.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

EXE, FAKE_ADB, PHONESIM = winebench.arguments("zandrel", "fake_adb", "phonesim")
SHOT = os.path.join(winebench.ARTIFACTS, "settings-window.png")

SETTINGS_TITLE = "Zandrel投屏设置"
# Client positions of controls of the settings window (its own layout).
CROP_RADIO = (212 + 20, 38 + 11)        # "中心裁剪"
RES_900_RADIO = (116 + 20, 68 + 11)     # "900p"
APPLY_SCREEN = (300 + 57, 350 + 14)     # "应用画面参数"
CLOSE_BUTTON_FACE = (318 + 6, 636 + 6)  # inside "关闭", off its text
BACKGROUND = (12, 18, 28)


class SettingsWindowUnderWine(winebench.ZandrelTest):
    # The simulator plays the daemon; the program only needs a file to push.
    tessild = "stand-in"

    def setUp(self):
        super().setUp()
        self.sim = self.start_phonesim(["--fps", "10", "--log-control-lines"])
        self.start_zandrel(["--host", "127.0.0.1", "--port", str(self.sim.port)])

    def click_client(self, window, point):
        # Wine draws the tool window's frame itself: a 3-pixel border and an 18-pixel caption lie
        # between the window's corner and its client area.
        g = self.bench.window_geometry(window)
        self.xdo("mousemove", "--sync", g["X"] + 3 + point[0], g["Y"] + 18 + point[1])
        self.xdo("click", 1)

    def painted(self, window, point):
        """Whether the client point shows something other than the window's background."""
        g = self.bench.window_geometry(window)
        shot = os.path.join(self.folder, "probe.png")
        self.bench.screenshot(shot)
        r = self.bench.run_native(["convert", shot, "-crop", "1x1+%d+%d" % (g["X"] + 3 + point[0], g["Y"] + 18 + point[1]),
                                   "-depth", "8", "txt:-"])
        m = re.search(r"\((\d+),(\d+),(\d+)", r.stdout.splitlines()[-1] if r.stdout else "")
        return bool(m) and tuple(int(v) for v in m.groups()) != BACKGROUND and int(m.group(1)) > 100

    def wait_control_line(self, prefix, start, timeout=20):
        found = []

        def look():
            for line in self.sim.control_lines(start):
                if line.startswith(prefix):
                    found.append(line)
                    return True
            return False
        winebench.wait_until(look, timeout)
        return found[0] if found else None

    def test_the_settings_hotkey_opens_the_window_and_apply_sends_the_exact_line(self):
        # Once the screen connection is up the program sends the stored parameters by itself.
        first = self.wait_control_line("ZDAPPLY ", 0, 60)
        self.assertIsNotNone(first, "no parameters after connecting: %r" % self.sim.lines()[-20:])
        fields = first.split()
        self.assertEqual(len(fields), 10, first)
        self.assertEqual(fields[:7], ["ZDAPPLY", "1", "2", "640", "100", "1", "144"], first)
        self.assertEqual(fields[9], "420", first)
        self.assertTrue(winebench.wait_until(lambda: len(self.sim.control_lines()) >= 3, 10))
        self.assertEqual([l.split()[0] for l in self.sim.control_lines()[:3]], ["ZDAPPLY", "ZDROI", "ZDROI"])
        self.assertEqual(self.sim.control_lines()[1], "ZDROI jpeg 50 75 63 20 bottom 50 30 4 0 120")

        self.xdo("key", "F2")
        settings = self.bench.wait_for_window(SETTINGS_TITLE, timeout=30)
        self.assertIsNotNone(settings, "the settings window never appeared")
        # Built at 760 x 850, the layout sizes it to 760 x 720 at once.
        self.assertTrue(winebench.wait_until(lambda: self.bench.window_geometry(settings).get("HEIGHT") == 720, 10),
                        "the window never took its layout size: %r" % self.bench.window_geometry(settings))
        self.assertTrue(self.bench.wait_for_focus(settings), "the settings window never took the focus")
        # The controls paint one after the other; the last ones built are the bottom buttons.
        self.assertTrue(winebench.wait_until(lambda: self.painted(settings, CLOSE_BUTTON_FACE), 20),
                        "the window never finished painting")
        self.bench.screenshot(SHOT)

        mark = self.sim.mark()
        self.click_client(settings, CROP_RADIO)
        self.click_client(settings, RES_900_RADIO)
        self.click_client(settings, APPLY_SCREEN)
        line = self.wait_control_line("ZDAPPLY ", mark)
        self.assertIsNotNone(line, "the apply button sent nothing: %r" % self.sim.lines()[mark:])
        self.assertEqual(line, "ZDAPPLY 0 1 640 100 1 144 %s 2 420" % fields[7])
        self.assertTrue(winebench.wait_until(lambda: len(self.sim.control_lines(mark)) >= 3, 10))
        self.assertEqual(self.sim.control_lines(mark)[1:3], ["ZDROI jpeg 50 75 63 20 bottom 50 30 4 0 120"] * 2)


if __name__ == "__main__":
    unittest.main()
