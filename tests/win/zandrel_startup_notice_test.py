"""zandrel.exe under Wine: the startup notice comes before any other window, its button becomes
usable after the countdown, and the main window follows once it has closed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(winebench.REPO, "build", "dist", "win64", "zandrel.exe"))
FAKE_ADB = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                           os.path.join(winebench.REPO, "build", "win64", "tests", "tools", "fake_adb", "fake_adb.exe"))
ARTIFACTS = os.path.join(winebench.REPO, "build", "test-artifacts")

SCREEN = (1280, 1024)
NOTICE_SIZE = (420, 240)
NOTICE_TITLE = "^声明$"
MAIN_TITLE = "^Zandrel$"
# Client coordinates of the notice (a popup: client = window).
BUTTON = (140, 148, 280, 188)
TITLE_AREA = (24, 26, 396, 60)
LINE_AREA = (24, 76, 396, 112)
BACKGROUND = (20, 23, 29)
COUNTING_FILL = (33, 37, 45)
ACCENT = (226, 184, 75)


def region_pixels(path, left, top, right, bottom):
    """The RGB pixels of a rectangle of a screenshot, row by row."""
    raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def share(pixels, colour):
    return sum(1 for p in pixels if near(p, colour)) / max(len(pixels), 1)


class StartupNoticeUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zandrel-notice-")
        shutil.copy(EXE, self.folder)
        shutil.copy(FAKE_ADB, os.path.join(self.folder, "adb.exe"))
        self.shot = os.path.join(self.folder, "shot.png")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, bench):
        proc = bench.spawn(os.path.join(self.folder, "zandrel.exe"), [], cwd=self.folder,
                           extra_env={"ZANDREL_FAKE_ADB_LOG": os.path.join(self.folder, "adb-calls.log")})
        notice = bench.wait_for_window(NOTICE_TITLE, timeout=60)
        self.assertIsNotNone(notice, "the startup notice never appeared")
        self.assertEqual(bench.find_windows(MAIN_TITLE), [], "the main window came before the notice closed")
        return proc, notice

    def button_pixels(self, bench, origin):
        bench.screenshot(self.shot)
        x, y = origin
        return region_pixels(self.shot, x + BUTTON[0] + 4, y + BUTTON[1] + 4, x + BUTTON[2] - 4, y + BUTTON[3] - 4)

    def wait_for_main_window_after(self, bench, notice):
        """Polls until the notice is gone and the main window is there; the main window must never
        be seen while the notice still exists."""
        deadline = time.time() + 60
        while time.time() < deadline:
            notice_there = bool(bench.find_windows(NOTICE_TITLE))
            main = bench.find_windows(MAIN_TITLE)
            if main:
                self.assertFalse(notice_there, "the main window appeared while the notice was still open")
                return main[0]
            time.sleep(0.1)
        self.fail("the main window never followed the notice")

    def test_notice_comes_first_unlocks_its_button_and_closes_on_it(self):
        with winebench.Bench() as bench:
            proc, notice = self.start(bench)
            seen = time.time()
            geometry = bench.window_geometry(notice)
            self.assertEqual((geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]),
                             ((SCREEN[0] - NOTICE_SIZE[0]) // 2, (SCREEN[1] - NOTICE_SIZE[1]) // 2) + NOTICE_SIZE)
            origin = (geometry["X"], geometry["Y"])
            centre = (origin[0] + (BUTTON[0] + BUTTON[2]) // 2, origin[1] + (BUTTON[1] + BUTTON[3]) // 2)

            # Counting: the dark button, and neither a click on it, Esc, Alt+F4 nor a click
            # elsewhere closes the notice.
            self.assertTrue(winebench.wait_until(lambda: share(self.button_pixels(bench, origin), COUNTING_FILL) > 0.5, 5),
                            "the button is not drawn as counting down")
            bench.screenshot(os.path.join(ARTIFACTS, "startup-notice-countdown.png"))
            bench.run_native(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", "1"])
            bench.key("Escape")
            bench.key("alt+F4")
            bench.run_native(["xdotool", "mousemove", str(origin[0] + 20), str(origin[1] + 20), "click", "1"])
            time.sleep(0.3)
            if time.time() - seen < 2.5:  # still surely within the countdown
                self.assertTrue(bench.find_windows(NOTICE_TITLE), "the notice closed during its countdown")
                self.assertEqual(bench.find_windows(MAIN_TITLE), [])

            # The title and the line are drawn over the background.
            bench.screenshot(self.shot)
            for area in (TITLE_AREA, LINE_AREA):
                pixels = region_pixels(self.shot, origin[0] + area[0], origin[1] + area[1], origin[0] + area[2],
                                       origin[1] + area[3])
                self.assertGreater(1.0 - share(pixels, BACKGROUND), 0.01, "no text drawn in %r" % (area,))

            # After the countdown the button turns to the accent colour and can be used.
            self.assertTrue(winebench.wait_until(lambda: share(self.button_pixels(bench, origin), ACCENT) > 0.5, 10, 0.2),
                            "the button never became usable")
            unlocked = time.time()
            self.assertGreaterEqual(unlocked - seen, 2.0, "the button became usable before the countdown ended")
            self.assertTrue(bench.find_windows(NOTICE_TITLE))
            bench.screenshot(os.path.join(ARTIFACTS, "startup-notice.png"))

            bench.run_native(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", "1"])
            self.assertTrue(winebench.wait_until(lambda: not bench.find_windows(NOTICE_TITLE), 2.5),
                            "a click on the usable button did not close the notice at once")
            main = self.wait_for_main_window_after(bench, notice)
            self.assertTrue(bench.wait_for_focus(main), "the main window never got the keyboard focus")
            bench.key("Escape")
            self.assertEqual(proc.wait(timeout=20), 0)

    def test_notice_closes_by_itself_and_the_main_window_follows(self):
        with winebench.Bench() as bench:
            proc, notice = self.start(bench)
            seen = time.time()
            main = self.wait_for_main_window_after(bench, notice)
            # Three seconds of countdown and three more before it closes itself.
            self.assertGreaterEqual(time.time() - seen, 4.0, "the notice closed too early")
            self.assertTrue(bench.wait_for_focus(main), "the main window never got the keyboard focus")
            bench.key("Escape")
            self.assertEqual(proc.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
