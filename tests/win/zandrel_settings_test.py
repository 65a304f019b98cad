"""zandrel.exe under Wine against the capture-service simulator: the settings window opens on its
hotkey, and its apply button sends the exact "ZDAPPLY" line on the screen stream's connection; Esc
pressed while it is in front goes to its hotkey field, and quits once it is closed; the command
line's split count reaches the phone within the encoder-cores slider's range.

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


HUD_FIELD = (120, 392, 82, 24)          # the first hotkey field, focused when the window opens
ZDAPPLY_FULLSCREEN_CORES = 7            # the field of the whole picture's encoder cores


class SettingsBench(winebench.ZandrelTest):
    """The program mirroring the simulator, which logs the parameter lines it receives."""
    # The simulator plays the daemon; the program only needs a file to push.
    tessild = "stand-in"
    launch_args = ()

    def setUp(self):
        super().setUp()
        self.sim = self.start_phonesim(["--fps", "10", "--log-control-lines"])
        self.start_zandrel(["--host", "127.0.0.1", "--port", str(self.sim.port)] + list(self.launch_args))

    def open_settings(self):
        self.xdo("key", "F2")
        settings = self.bench.wait_for_window(SETTINGS_TITLE, timeout=30)
        self.assertIsNotNone(settings, "the settings window never appeared")
        self.assertTrue(self.bench.wait_for_focus(settings), "the settings window never took the focus")
        self.assertTrue(winebench.wait_until(lambda: self.painted(settings, CLOSE_BUTTON_FACE), 20),
                        "the window never finished painting")
        return settings

    def field_pixels(self, window, field):
        g = self.bench.window_geometry(window)
        left, top, width, height = field
        x, y = g["X"] + 3 + left, g["Y"] + 18 + top
        return self.bench.pixels(x + 2, y + 2, x + width - 2, y + height - 2)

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


class SettingsWindowUnderWine(SettingsBench):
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


    def test_with_the_settings_window_in_front_esc_goes_to_its_hotkey_field_and_quits_once_it_is_closed(self):
        settings = self.open_settings()
        before = self.field_pixels(settings, HUD_FIELD)
        self.xdo("key", "Escape")
        # The focused hotkey field takes the key: its text changes from F3 to Esc.
        self.assertTrue(winebench.wait_until(lambda: self.field_pixels(settings, HUD_FIELD) != before, 10),
                        "Esc in the settings window changed nothing in its hotkey field")
        # Its close button gives the focus back to the main window, still running, where Esc quits.
        self.click_client(settings, CLOSE_BUTTON_FACE)
        self.assertTrue(winebench.wait_until(lambda: not self.bench.run_native(
            ["xdotool", "search", "--onlyvisible", "--name", SETTINGS_TITLE]).stdout.split(), 10),
            "the settings window stayed open")
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window did not get the focus back")
        self.assertIsNone(self.proc.poll(), "Esc in the settings window ended the program")
        self.xdo("key", "Escape")
        self.assertEqual(self.program.wait_exit(), 0)


class SplitCountUnderWine(SettingsBench):
    """The command line's split count as the phone gets it in the first parameter line."""

    def first_fullscreen_cores(self):
        first = self.wait_control_line("ZDAPPLY ", 0, 60)
        self.assertIsNotNone(first, "no parameters after connecting: %r" % self.sim.lines()[-20:])
        return int(first.split()[ZDAPPLY_FULLSCREEN_CORES])


class SplitCountOfTwoUnderWine(SplitCountUnderWine):
    launch_args = ("--split", "2")

    def test_a_split_count_below_the_sliders_floor_is_sent_as_four(self):
        self.assertEqual(self.first_fullscreen_cores(), 4)


class SplitCountOfFiveUnderWine(SplitCountUnderWine):
    launch_args = ("--split", "5")

    def test_a_split_count_within_the_sliders_range_is_sent_as_given(self):
        self.assertEqual(self.first_fullscreen_cores(), 5)



class SplitCountOfTenUnderWine(SplitCountUnderWine):
    launch_args = ("--split", "10")

    def test_a_split_count_above_what_the_phone_reported_is_sent_as_seven(self):
        # The simulator's whole pictures report no encoder cores: the slider ends at 7.
        self.assertEqual(self.first_fullscreen_cores(), 7)


if __name__ == "__main__":
    unittest.main()
