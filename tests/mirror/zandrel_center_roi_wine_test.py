"""zandrel.exe under Wine with phonesim's centre-region port on 27185: start-up builds the centre-region
receiver on the presenter's device, which puts the adb forward in place, asks for the video with
"ZDVIDEO\\n" and, Wine having no video decoding, keeps running on hard-failure pictures until Escape
ends the program with 0.

usage: zandrel_center_roi_wine_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win"))
import winebench  # noqa: E402
from winebench import VIDEO_PORT  # noqa: E402

EXE, FAKE_ADB, PHONESIM = winebench.arguments("zandrel", "fake_adb", "phonesim")


class CentreRegionUnderWine(winebench.ZandrelTest):
    tessild = None

    def setUp(self):
        if not os.path.exists(PHONESIM):
            self.skipTest("phonesim not built (host build)")
        super().setUp()

    def test_the_program_requests_the_video_and_survives_its_hard_failure(self):
        sim = self.start_phonesim(["--fps", "10", "--roi-port", str(VIDEO_PORT), "--roi-codec", "640x360",
                                   "--roi-full", "720x1280", "--roi-fps", "30"], daemon=False,
                                  ready=["phonesim listening", "phonesim roi listening"])
        proc = self.start_zandrel(["--host", "127.0.0.1", "--port", str(sim.port)], focus=False)
        window = self.window
        self.assertTrue(winebench.wait_until(lambda: sim.has("phonesim roi request 1"), 30),
                        "the program never asked for the centre-region video: %r" % sim.lines()[-10:])
        forwards = [c for c in self.adb_calls() if "forward" in c]
        self.assertTrue(any("tcp:27185" in c and "localabstract:zandrel_center_roi_video" in c for c in forwards),
                        forwards)
        # Packets keep coming; every one becomes a hard-failure picture in the centre-region slot.
        time.sleep(3.0)
        self.assertIsNone(proc.poll(), "the program ended while the centre-region video ran")
        self.bench.screenshot(os.path.join(winebench.ARTIFACTS, "centre-region-hard-fail.png"))
        self.assertTrue(self.bench.wait_for_focus(window), "the main window never got the keyboard focus")
        self.bench.key("Escape")
        self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
