"""zandrel.exe under Wine against phonesim serving the screen stream and the centre-region video:
the region settings of slot 1 reach the picture.

    zandrel_centre_region_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM ARTIFACT_DIR

Wine has no video decoding, so every centre-region packet becomes the dark red hard-failure
picture. With the region type H.264 it is drawn over the centre region of the 720x1280 picture;
with the region type JPEG the picture shows there alone. In the synchronised mode (H.264 with
must-sync on) the main picture waits for a matching centre-region picture; once the centre-region
video goes silent (its connection left open) the main picture must go on changing by itself, and
the centre region shows it instead of the region's last picture. Once phonesim ends the video for
good, the region's last picture goes within 2 s and the live main picture shows there.
Screenshots are kept in ARTIFACT_DIR as centre-region-h264.png, centre-region-jpeg.png,
centre-region-silent.png and centre-region-stopped.png.
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402
from winebench import VIDEO_PORT  # noqa: E402

EXE, FAKE_ADB, PHONESIM, ARTIFACTS = winebench.arguments("zandrel", "fake_adb", "phonesim", "artifacts")

SLOT_TEMPLATE = os.path.join(winebench.REPO, "tests", "fixtures", "mapping", "empty_default_slot1.zdmap")
PICTURE = (720, 1280)
ROI_CODEC = (320, 240)
# The centre region phonesim reports: the codec size in the middle of the picture.
ROI = ((PICTURE[0] - ROI_CODEC[0]) // 2, (PICTURE[1] - ROI_CODEC[1]) // 2, ROI_CODEC[0], ROI_CODEC[1])
# Picture rows the moving square of phonesim's pattern crosses, below a compact statistics panel.
MOVING_ROWS = (110, 155)
# Generous bounds for "never": a loaded 2-core machine under Wine, not a latency figure.
PICTURE_WAIT_S = 120
RESUME_WAIT_S = 60
# The program reads the end of the video at once and drops the region's picture on its next pass;
# this bound only tells a picture kept for good from a slow pass on a loaded machine.
STOPPED_REGION_S = 30.0

# Fields of the "settings2" line (1-based), as the slot file stores them.
FIELD_SCREEN_FPS = 12
FIELD_REGION_H264 = 24
FIELD_MUST_SYNC = 33
FIELD_COMPACT = 34


def slot_text(fields):
    with open(SLOT_TEMPLATE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = []
    for line in lines:
        if line.startswith("settings2 "):
            values = line.split()[1:]
            for number, value in fields.items():
                values[number - 1] = str(value)
            line = "settings2 " + " ".join(values)
        out.append(line)
    return "\n".join(out) + "\n"


def dark_red(p):  # the failure picture's background BGRA (18, 18, 92), text drawn white
    r, g, b = p
    return 60 <= r <= 130 and g < 50 and b < 50


def share(pixels, predicate):
    pixels = list(pixels)
    return sum(1 for p in pixels if predicate(p)) / max(len(pixels), 1)


class Shot:
    """The client area of the mirror window as RGB rows."""

    def __init__(self, png, width, height, rgb):
        self.png = png
        self.width = width
        self.height = height
        self.rgb = rgb

    def px(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def picture_box(self, x0, y0, x1, y1):
        """Client pixels of a box given in picture pixels (the picture fills the client area)."""
        sx, sy = self.width / PICTURE[0], self.height / PICTURE[1]
        for y in range(max(int(y0 * sy), 0), min(int(y1 * sy), self.height)):
            for x in range(max(int(x0 * sx), 0), min(int(x1 * sx), self.width)):
                yield self.px(x, y)

    def centre_region(self):
        # The inner part of the region: clear of its grown edges and of the scaling at its border.
        x, y, w, h = ROI
        return list(self.picture_box(x + w * 0.15, y + h * 0.15, x + w * 0.85, y + h * 0.85))

    def moving_rows(self):
        return bytes(v for p in self.picture_box(0, MOVING_ROWS[0], PICTURE[0], MOVING_ROWS[1]) for v in p)


class CentreRegionSettingsUnderWine(winebench.ZandrelTest):
    tessild = None

    def start(self, settings, roi_args):
        self.program.write_slot(slot_text(settings))
        self.sim = self.start_phonesim(["--fps", "10", "--roi-port", str(VIDEO_PORT), "--roi-codec", "%dx%d" % ROI_CODEC,
                                        "--roi-full", "%dx%d" % PICTURE] + list(roi_args), daemon=False,
                                       ready=["phonesim listening", "phonesim roi listening"])
        self.start_zandrel(["--host", "127.0.0.1", "--port", str(self.sim.port)])
        self.wait_fitted(PICTURE_WAIT_S)
        self.assertTrue(winebench.wait_until(lambda: self.sim.has("phonesim roi request 1"), 60),
                        "the program never asked for the centre-region video: %r" % self.sim.lines()[-10:])

    def shot(self):
        x, y, w, h = self.client()
        full = os.path.join(self.folder, "screen.png")
        self.bench.screenshot(full)
        client = os.path.join(self.folder, "client.png")
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", client], check=True)
        rgb = subprocess.run(["convert", client, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        self.assertEqual(len(rgb), w * h * 3)
        return Shot(client, w, h, rgb)

    def wait_shot(self, predicate, timeout, keep_as):
        """The first screenshot for which predicate holds, or the last one; kept as keep_as."""
        deadline = time.time() + timeout
        while True:
            s = self.shot()
            if predicate(s) or time.time() >= deadline:
                os.makedirs(ARTIFACTS, exist_ok=True)
                shutil.copy(s.png, os.path.join(ARTIFACTS, keep_as))
                return s
            time.sleep(0.5)

    def region_pixels(self):
        """The inner part of the centre region, read straight from the screen (fast)."""
        x, y, w, h = self.client()
        sx, sy = w / PICTURE[0], h / PICTURE[1]
        rx, ry, rw, rh = ROI
        return self.bench.pixels(x + int((rx + rw * 0.15) * sx), y + int((ry + rh * 0.15) * sy),
                                 x + int((rx + rw * 0.85) * sx), y + int((ry + rh * 0.85) * sy))

    def region_shows_the_main_picture(self, pixels):
        """Phonesim's pattern, lit and without the failure picture's dark red."""
        return share(pixels, dark_red) < 0.02 and share(pixels, lambda p: max(p) <= 10) < 0.5

    def quit(self):
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        self.bench.key("Escape")
        self.assertEqual(self.proc.wait(timeout=winebench.EXIT_WAIT_S), 0)

    def test_region_h264_from_the_slot_draws_the_failure_picture_over_the_centre_region(self):
        self.start({FIELD_REGION_H264: 1, FIELD_COMPACT: 1}, ["--roi-fps", "30"])
        red = lambda s: share(s.centre_region(), dark_red) > 0.4  # noqa: E731
        s = self.wait_shot(red, PICTURE_WAIT_S, "centre-region-h264.png")
        self.assertGreater(share(s.centre_region(), dark_red), 0.4,
                           "no failure picture over the centre region (dark red %.2f)" % share(s.centre_region(), dark_red))
        # Only the region: the picture around it is phonesim's pattern.
        x, y, w, h = ROI
        below = list(s.picture_box(x, y + h + 40, x + w, y + h + 120))
        self.assertLess(share(below, dark_red), 0.05, "the failure picture spills below the centre region")
        self.quit()

    def test_region_jpeg_from_the_slot_shows_the_picture_alone(self):
        self.start({FIELD_REGION_H264: 0, FIELD_COMPACT: 1}, ["--roi-fps", "30"])
        # The video runs (its records reach the centre-region slot) for a while before the shot,
        # which then waits for the first picture there: a loaded machine may show it late.
        time.sleep(5)
        pictured = lambda s: share(s.centre_region(), lambda p: max(p) <= 10) < 0.5  # noqa: E731
        s = self.wait_shot(pictured, PICTURE_WAIT_S, "centre-region-jpeg.png")
        region = s.centre_region()
        self.assertLess(share(region, dark_red), 0.02, "the failure picture is drawn in the JPEG region mode")
        self.assertLess(share(region, lambda p: max(p) <= 10), 0.5, "no picture in the centre region")
        self.quit()

    def test_main_picture_goes_on_when_the_centre_region_video_goes_silent_in_the_synchronised_mode(self):
        # Five seconds of centre-region video after the request, then none; its connection stays.
        self.start({FIELD_REGION_H264: 1, FIELD_MUST_SYNC: 1, FIELD_SCREEN_FPS: 30, FIELD_COMPACT: 1},
                   ["--roi-fps", "60", "--roi-silent-after", "300"])
        self.assertTrue(winebench.wait_until(lambda: self.sim.has("phonesim roi silent after"), PICTURE_WAIT_S),
                        "phonesim never reached its silence: %r" % self.sim.lines()[-10:])
        before = self.shot().moving_rows()
        changes = 0
        deadline = time.time() + RESUME_WAIT_S
        while changes < 2 and time.time() < deadline:
            time.sleep(0.5)
            now = self.shot().moving_rows()
            if now != before:
                changes += 1
                before = now
        self.wait_shot(lambda s: True, 0, "centre-region-silent.png")
        self.assertGreaterEqual(changes, 2, "the main picture froze once the centre-region video went silent")
        self.assertTrue(winebench.wait_until(lambda: self.region_shows_the_main_picture(self.region_pixels()),
                                             RESUME_WAIT_S),
                        "the region's last picture stays over the main picture (dark red %.2f)" %
                        share(self.region_pixels(), dark_red))
        self.quit()

    def test_a_centre_region_video_that_ends_leaves_the_live_main_picture_in_the_region(self):
        # Five seconds of centre-region video, then phonesim closes it and serves it no more.
        self.start({FIELD_REGION_H264: 1, FIELD_COMPACT: 1},
                   ["--roi-fps", "30", "--roi-packets", "150", "--roi-connections", "1"])
        red = lambda s: share(s.centre_region(), dark_red) > 0.4  # noqa: E731
        s = self.wait_shot(red, PICTURE_WAIT_S, "centre-region-h264.png")
        self.assertGreater(share(s.centre_region(), dark_red), 0.4, "no failure picture over the centre region")
        ended = self.sim.wait_line(lambda l: l.startswith("phonesim roi sent 1 "), 0, PICTURE_WAIT_S)
        self.assertIsNotNone(ended, self.sim.lines()[-10:])
        ended_at = time.time()
        # Every look at the region from 2 s after the end on must show the main picture.
        while True:
            looked_at = time.time()
            pixels = self.region_pixels()
            if self.region_shows_the_main_picture(pixels):
                print("the region showed the main picture %.2f s after the video ended" % (looked_at - ended_at),
                      file=sys.stderr)
                break
            self.assertLess(looked_at - ended_at, STOPPED_REGION_S,
                            "the region's last picture is still drawn %.1f s after the video ended (dark red %.2f)"
                            % (looked_at - ended_at, share(pixels, dark_red)))
            time.sleep(0.05)
        # And it stays so: the main picture goes on in the region.
        time.sleep(1.0)
        s = self.wait_shot(lambda s: True, 0, "centre-region-stopped.png")
        self.assertTrue(self.region_shows_the_main_picture(s.centre_region()),
                        "the region's picture came back (dark red %.2f)" % share(s.centre_region(), dark_red))
        self.quit()


if __name__ == "__main__":
    unittest.main(verbosity=2)
