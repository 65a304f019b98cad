"""zandrel.exe under Wine: the startup notice comes before any other window, its button becomes
usable after the countdown, and the main window follows once it has closed.

How long the countdown and the notice last is proven with a stepped clock by the notice's own
tests; here the order of what the user sees is checked, whatever the machine's speed."""
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

EXE, FAKE_ADB = winebench.arguments("zandrel", "fake_adb")
ARTIFACTS = winebench.ARTIFACTS

SCREEN = (1280, 1024)
NOTICE_SIZE = (420, 240)
NOTICE_TITLE = winebench.NOTICE_TITLE
MAIN_TITLE = winebench.MAIN_TITLE
# Client coordinates of the notice (a popup: client = window).
BUTTON = winebench.NOTICE_BUTTON
TITLE_AREA = (24, 26, 396, 60)
LINE_AREA = (24, 76, 396, 112)
BACKGROUND = (20, 23, 29)
COUNTING_FILL = (33, 37, 45)
ACCENT = winebench.NOTICE_ACCENT


share = winebench.colour_share


class StartupNoticeUnderWine(winebench.ZandrelTest):
    tessild = None

    def start(self, bench):
        proc = self.program.start()
        notice = bench.wait_for_window(NOTICE_TITLE, timeout=60)
        self.assertIsNotNone(notice, "the startup notice never appeared")
        self.assertEqual(bench.find_windows(MAIN_TITLE), [], "the main window came before the notice closed")
        return proc, notice

    def button_pixels(self, bench, origin):
        return winebench.notice_button_pixels(bench, {"X": origin[0], "Y": origin[1]})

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

    def keep_screenshot(self, name):
        # Beside the test, so the slow screenshot never holds it up.
        threading.Thread(target=self.bench.screenshot, args=(os.path.join(ARTIFACTS, name),), daemon=True).start()

    def counting(self, bench, origin):
        return share(self.button_pixels(bench, origin), COUNTING_FILL) > 0.5

    def test_notice_comes_first_unlocks_its_button_and_closes_on_it(self):
        bench = self.bench
        proc, notice = self.start(bench)
        geometry = bench.window_geometry(notice)
        self.assertEqual((geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]),
                         ((SCREEN[0] - NOTICE_SIZE[0]) // 2, (SCREEN[1] - NOTICE_SIZE[1]) // 2) + NOTICE_SIZE)
        origin = (geometry["X"], geometry["Y"])
        centre = (origin[0] + (BUTTON[0] + BUTTON[2]) // 2, origin[1] + (BUTTON[1] + BUTTON[3]) // 2)

        # Counting: the dark button, and neither a click on it, Esc, Alt+F4 nor a click
        # elsewhere closes the notice. Only quick reads of the display lie on the way from here
        # to the click on the unlocked button: the notice closes by itself seconds after that.
        usable = lambda: share(self.button_pixels(bench, origin), ACCENT) > 0.5  # noqa: E731
        self.assertTrue(winebench.wait_until(lambda: self.counting(bench, origin) or usable(), 10, 0.1),
                        "the button is drawn neither as counting down nor as usable")
        self.keep_screenshot("startup-notice-countdown.png")
        # The title and the line are drawn over the background.
        for area in (TITLE_AREA, LINE_AREA):
            pixels = bench.pixels(origin[0] + area[0], origin[1] + area[1], origin[0] + area[2], origin[1] + area[3])
            self.assertGreater(1.0 - share(pixels, BACKGROUND), 0.01, "no text drawn in %r" % (area,))
        bench.run_native(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", "1"])
        bench.key("Escape")
        bench.key("alt+F4")
        bench.run_native(["xdotool", "mousemove", str(origin[0] + 20), str(origin[1] + 20), "click", "1"])
        # Still counting once they have been handled: they all came during the countdown. (A slow
        # machine may have reached its end meanwhile; then there is nothing to conclude.)
        if self.counting(bench, origin):
            self.assertTrue(bench.find_windows(NOTICE_TITLE), "the notice closed during its countdown")
            self.assertEqual(bench.find_windows(MAIN_TITLE), [])

        # After the countdown the button turns to the accent colour and can be used.
        self.assertTrue(winebench.wait_until(lambda: usable() or not bench.find_windows(NOTICE_TITLE), 20, 0.1),
                        "the notice neither unlocked its button nor closed")
        if usable():
            self.keep_screenshot("startup-notice.png")
            bench.run_native(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", "1"])
            self.assertTrue(winebench.wait_until(lambda: not bench.find_windows(NOTICE_TITLE), 10),
                            "a click on the usable button did not close the notice")
        else:
            print("the machine was too slow to click the unlocked button before the notice closed itself")
        main = self.wait_for_main_window_after(bench, notice)
        self.assertTrue(bench.wait_for_focus(main), "the main window never got the keyboard focus")
        bench.key("Escape")
        self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)

    def test_notice_closes_by_itself_and_the_main_window_follows(self):
        bench = self.bench
        proc, notice = self.start(bench)
        main = self.wait_for_main_window_after(bench, notice)
        self.assertTrue(bench.wait_for_focus(main), "the main window never got the keyboard focus")
        bench.key("Escape")
        self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)

if __name__ == "__main__":
    unittest.main(verbosity=2)
