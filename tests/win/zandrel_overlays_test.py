"""zandrel.exe under Wine against the simulated phone: the statistics panel and the split overlay
reach the screen and follow their hotkeys.

    zandrel_overlays_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM TESSILD ARTIFACT_DIR DEBUG_MONITOR_EXE [CLASS]

The simulator sends its 720x1280 test picture as 7 horizontal bands (a dark band with the frame
number on top, colour gradients below; blue grows from 0 at the left edge). The panel is an opaque
black box 12 pixels from the client area's top-left corner; the split overlay outlines every band
in blue (2 pixels wide, so the picture's left edge turns blue) and labels it in a dark box with
white text. The panel lies inside the window whatever its width: in the diagnostic layout of this
picture (the README's demo) its lines for the parts are laid out to fit. A hotkey's effect is judged
on the screen only after the program's status line (read from the debugger output) says it took
the key, so a loaded machine that is slow to deliver the key or to draw fails no check. A picture
five times as tall as it is wide gives a narrow, tall window, where the panel grows past its first
720 rows and, still too short for its lines, ends with a mark that lines are left out. Screenshots
are kept as stats-panel.png, split-overlay.png, stats-panel-fits.png and stats-panel-narrow.png in
ARTIFACT_DIR.
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

EXE, FAKE_ADB, PHONESIM, TESSILD, ARTIFACTS = winebench.arguments("zandrel", "fake_adb", "phonesim", "tessild", "artifacts")
winebench.arguments("debug_monitor")

PICTURE = (720, 1280)
BANDS = 7
HOTKEY_HUD = "F3"
HOTKEY_DIAGNOSTICS = "F4"
PANEL_MARGIN = 12
# The diagnostic layout with one line per part or two: well over eleven lines of text.
PANEL_WITH_PARTS_PX = 200
# The rows the panel's picture first has; a taller panel needs more.
PANEL_FIRST_ROWS = 720
# The mark ending a panel too short for its lines ("…") is far narrower than any line of figures.
MARK_WIDTH_PX = 30
# What the program says when a hotkey toggles the panel or the diagnostics.
PANEL_SHOWN = "统计面板：已显示"
PANEL_HIDDEN = "统计面板：已隐藏"
DIAGNOSTICS_SHOWN = "诊断信息：已显示"
DIAGNOSTICS_HIDDEN = "诊断信息：已隐藏"
# Bounds that only stop a hung test: a loaded two-core machine may take long to deliver a key
# and to draw the next picture.
TOGGLE_WAIT_S = 60
PICTURE_WAIT_S = 60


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

    def pixels(self, x0, y0, x1, y1):
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                yield self.px(x, y)


def share(pixels, predicate):
    pixels = list(pixels)
    return sum(1 for p in pixels if predicate(p)) / max(len(pixels), 1)


def black(p):
    return max(p) <= 10


def amber(p):  # the panel's text colour RGB(226, 184, 75), anti-aliased
    r, g, b = p
    return r > 120 and g > 90 and b < r - 50


def white(p):
    return min(p) > 200


class OverlaysBench(winebench.ZandrelTest):
    """The program against the simulator's bands picture; the class chooses its size and parts."""
    parts = BANDS
    picture_args = []

    def setUp(self):
        super().setUp()
        sim = self.start_phonesim(["--mode", "bands", "--parts", str(self.parts), "--fps", "15"] + self.picture_args)
        self.start_zandrel(["--host", "127.0.0.1", "--port", str(sim.port)])
        # The window is fitted to the picture once the first one is shown.
        self.wait_fitted()

    def shot(self):
        x, y, w, h = self.client()
        full = os.path.join(self.folder, "screen.png")
        self.bench.screenshot(full)
        client = os.path.join(self.folder, "client.png")
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", client], check=True)
        rgb = subprocess.run(["convert", client, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        self.assertEqual(len(rgb), w * h * 3)
        return Shot(client, w, h, rgb)

    def wait_shot(self, predicate, timeout=20, keep_as=None):
        """The first screenshot for which predicate holds, or the last one; kept as keep_as."""
        deadline = time.time() + timeout
        while True:
            s = self.shot()
            if predicate(s) or time.time() >= deadline:
                if keep_as:
                    os.makedirs(ARTIFACTS, exist_ok=True)
                    shutil.copy(s.png, os.path.join(ARTIFACTS, keep_as))
                return s
            time.sleep(0.3)

    def press(self, key):
        self.bench.key(key)

    def toggle(self, monitor, key, word):
        """Presses a hotkey and waits for the program's status line saying what it toggled."""
        mark = monitor.mark()
        self.press(key)
        self.assertIsNotNone(monitor.wait_status(lambda t: t == word, mark, TOGGLE_WAIT_S),
                             "no %r after %s: %r" % (word, key, monitor.statuses(mark)))

    # The panel's corner: inside the box and clear of the window's top-left 12 pixels.
    @staticmethod
    def panel_corner(s):
        return list(s.pixels(14, 14, 140, 90))

    @classmethod
    def panel_shown(cls, s):
        corner = cls.panel_corner(s)
        return share(corner, black) > 0.5 and share(corner, amber) > 0.01

    @classmethod
    def panel_hidden(cls, s):
        return share(cls.panel_corner(s), black) < 0.1

    # The picture's left edge (client column 0) below the panel: blue only while the bands are outlined.
    @staticmethod
    def left_edge_blue(s):
        column = list(s.pixels(0, s.height // 3, 1, s.height - 4))
        return sum(p[2] for p in column) / max(len(column), 1), sum(p[0] for p in column) / max(len(column), 1)

    @staticmethod
    def panel_bottom(s):
        """The last row of the panel: its left margin (client columns 14..19) is black all the way down."""
        y = 14
        while y < s.height and all(black(p) for p in s.pixels(14, y, 20, y + 1)):
            y += 1
        return y - 1

    def label_box(self, s, band):
        """The label box of a band: 6..76 x 6..81 picture pixels from the band's corner, in client pixels."""
        sx, sy = s.width / PICTURE[0], s.height / PICTURE[1]
        top = PICTURE[1] * band // BANDS
        return list(s.pixels(int(8 * sx), int((top + 8) * sy), int(74 * sx), int((top + 79) * sy)))


class OverlaysUnderWine(OverlaysBench):
    def test_panel_and_split_overlay_follow_their_hotkeys(self):
        monitor = winebench.DebugMonitor(self.bench)
        shown = self.wait_shot(self.panel_shown, timeout=90, keep_as="stats-panel.png")
        self.assertTrue(self.panel_shown(shown), "no panel box in the top-left corner (black %.2f, text %.3f)" % (
            share(self.panel_corner(shown), black), share(self.panel_corner(shown), amber)))
        blue, red = self.left_edge_blue(shown)
        self.assertLess(blue, 60, "the picture's left edge is blue without the diagnostics")
        self.assertLess(share(self.label_box(shown, 4), white), 0.01)

        self.toggle(monitor, HOTKEY_HUD, PANEL_HIDDEN)
        hidden = self.wait_shot(self.panel_hidden, timeout=PICTURE_WAIT_S)
        self.assertTrue(self.panel_hidden(hidden), "the panel stayed after %s (black %.2f)" % (
            HOTKEY_HUD, share(self.panel_corner(hidden), black)))
        self.toggle(monitor, HOTKEY_HUD, PANEL_SHOWN)
        again = self.wait_shot(self.panel_shown, timeout=PICTURE_WAIT_S)
        self.assertTrue(self.panel_shown(again), "the panel did not come back after a second %s" % HOTKEY_HUD)

        self.toggle(monitor, HOTKEY_DIAGNOSTICS, DIAGNOSTICS_SHOWN)
        outlined = lambda s: self.left_edge_blue(s)[0] > 120 and share(self.label_box(s, 4), white) > 0.02  # noqa: E731
        split = self.wait_shot(outlined, timeout=PICTURE_WAIT_S, keep_as="split-overlay.png")
        blue, red = self.left_edge_blue(split)
        self.assertGreater(blue, 120, "no blue outline along the picture's left edge (blue %.0f)" % blue)
        self.assertGreater(blue - red, 40, "the left edge is not tinted blue (blue %.0f, red %.0f)" % (blue, red))
        box = self.label_box(split, 4)
        self.assertGreater(share(box, white), 0.02, "no white label text in the fifth band's label box")
        self.assertTrue(self.panel_shown(split), "the panel went away with the diagnostics")

        self.toggle(monitor, HOTKEY_DIAGNOSTICS, DIAGNOSTICS_HIDDEN)
        plain = self.wait_shot(lambda s: self.left_edge_blue(s)[0] < 60, timeout=PICTURE_WAIT_S)
        self.assertLess(self.left_edge_blue(plain)[0], 60, "the outline stayed after a second %s" % HOTKEY_DIAGNOSTICS)

        self.press("Escape")
        self.assertEqual(self.proc.wait(timeout=winebench.EXIT_WAIT_S), 0)

    def test_every_panel_line_lies_inside_the_window(self):
        with_parts = lambda s: self.panel_shown(s) and self.panel_bottom(s) >= PANEL_WITH_PARTS_PX  # noqa: E731
        s = self.wait_shot(with_parts, timeout=90, keep_as="stats-panel-fits.png")
        bottom = self.panel_bottom(s)
        self.assertGreaterEqual(bottom, PANEL_WITH_PARTS_PX, "no diagnostic panel with its part lines")
        # The picture has no black of its own: black in the window's right margin beside the panel's
        # rows is the panel running past the window, its lines cut at the edge.
        margin = list(s.pixels(s.width - PANEL_MARGIN + 2, 14, s.width - 1, bottom))
        self.assertEqual(share(margin, black), 0, "the panel reaches into the window's right margin (%.2f black)" %
                         share(margin, black))
        text = list(s.pixels(s.width // 2, 14, s.width - PANEL_MARGIN, bottom))
        self.assertGreater(share(text, amber), 0.005, "the panel's lines do not reach across the window")
        self.press("Escape")
        self.assertEqual(self.proc.wait(timeout=winebench.EXIT_WAIT_S), 0)


class NarrowWindowUnderWine(OverlaysBench):
    """A picture five times as tall as it is wide is fitted into a narrow, tall window: the
    diagnostic panel's lines for 24 parts, wrapped to its width, need more rows than the panel
    first has and more than the window's height."""
    parts = 24
    picture_args = ["--width", "256", "--height", "1280"]

    @staticmethod
    def last_line_right(s, bottom):
        """The rightmost amber column of the panel's last line of text (0 without text)."""
        rows = [y for y in range(14, bottom + 1) if any(amber(p) for p in s.pixels(14, y, s.width, y + 1))]
        if not rows:
            return 0
        first = rows[-1]
        while first - 1 in rows:
            first -= 1
        return max(x for y in range(first, rows[-1] + 1) for x in range(14, s.width) if amber(s.px(x, y)))

    def ends_with_the_mark(self, s):
        return self.last_line_right(s, self.panel_bottom(s)) < PANEL_MARGIN + 8 + MARK_WIDTH_PX

    def test_a_panel_taller_than_the_window_ends_inside_it_saying_lines_are_left_out(self):
        def cut_panel(s):
            return (self.panel_shown(s) and self.panel_bottom(s) > PANEL_MARGIN + PANEL_FIRST_ROWS and
                    self.ends_with_the_mark(s))
        s = self.wait_shot(cut_panel, timeout=90, keep_as="stats-panel-narrow.png")
        bottom = self.panel_bottom(s)
        self.assertGreater(bottom, PANEL_MARGIN + PANEL_FIRST_ROWS,
                           "the panel stops at its first %d rows in a window %d tall" % (PANEL_FIRST_ROWS, s.height))
        self.assertLess(bottom, s.height - PANEL_MARGIN, "the panel runs past the window's bottom")
        # Its last line is the short mark that lines are left out, not a line cut in its middle.
        self.assertTrue(self.ends_with_the_mark(s), "the panel's last line (up to column %d) is no short mark" %
                        self.last_line_right(s, bottom))
        self.press("Escape")
        self.assertEqual(self.proc.wait(timeout=winebench.EXIT_WAIT_S), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
