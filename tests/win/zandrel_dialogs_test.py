"""zandrel.exe under Wine: the key-binding popup and the four option dialogs, reached from the
mapping editor as a user would, against the simulator's fake daemon.

    zandrel_dialogs_test.py ZANDREL_EXE FAKE_ADB_EXE SECOND_WINDOW_EXE PHONESIM TESSILD SLOT_FIXTURE ARTIFACT_DIR

The first six arguments are those of zandrel_input_test.py, whose bench pieces this test shares;
SLOT_FIXTURE is slot 1 with a tap binding on T, a hold binding on H, a view lock, a compass and
a wheel menu. Edit mode is switched on with the mapping toolbar, elements are found on the picture
where the overlay draws them, the dialogs' controls where their layouts put them. A binding is
bound again through the popup by typed keys (right Ctrl through XTest, whose raw keycode xdotool
cannot send) and then taps the phone; a finger held when the popup opens is lifted; each dialog
changes a value that the slot saved from the toolbar then holds, and Esc changes nothing. Over
a picture that is not stretched to the window (a slot of its own), a click on a drawn binding
selects it and a new key lands where it was placed. Screenshots of the popup, the dialogs and
the letterboxed editor are kept in ARTIFACT_DIR.
"""
import ctypes
import math
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

# This test's slot 1 when the command line names none.
winebench.DEFAULT_PATHS["input_slot"] = os.path.join(winebench.REPO, "tests", "fixtures", "mapping",
                                                    "wine_dialogs_slot1.zdmap")
import zandrel_input_test as bench_input  # noqa: E402  (takes the first six arguments)

ARTIFACTS = winebench.arguments("artifacts")

TOOLBAR_TITLE = "^PC映射$"
POPUP_TITLE = "^绑定按键$"
# Centres of toolbar items in its client area at 96 dots per inch: the primary button collapsed
# and expanded, and "保存" of slot 1.
TOOLBAR_PRIMARY_COLLAPSED = (50, 27)
TOOLBAR_PRIMARY_EXPANDED = (118, 27)
TOOLBAR_SAVE_SLOT1 = (186, 497)
TOOLBAR_NEW_KEY = (63, 119)
TOOLBAR_EXPANDED_HEIGHT = 760

# The popup: a 420 x 292 card centred in its 460 x 340 window.
POPUP_CARD = (20, 24)
POPUP_CAPTURE_BUTTON = (POPUP_CARD[0] + 210, POPUP_CARD[1] + 170)

# X keycodes sent through XTest.
KEYCODE_CONTROL_R = 105

CARD_COLOUR = (21, 28, 38)
SLOT_FILE = "zandrel_slot1.zdmap"

# The fixture's elements (millionths of the picture).
BINDING = (200000, 550000, 30000)
LOCK_CENTRE = (500000, 300000)
COMPASS = (500000, 800000, 80000, 110000)
MENU = (750000, 550000, 50000)
BINDING_SPREAD = int(BINDING[2] * bench_input.PICTURE[0] / bench_input.CONTENT[2]) + bench_input.POSITION_TOLERANCE


# --- the overlay's geometry, as the editor hit-tests it ------------------------------------------
def to_pixel(value, extent):
    return ((extent - 1) * value + 500000) // 1000000


def element_radius(size, w, h):
    return min(max((min(w, h) * size + 500000) // 1000000, 20), 60)


def binding_buttons(w, h):
    bx, by, r = to_pixel(BINDING[0], w), to_pixel(BINDING[1], h), element_radius(BINDING[2], w, h)
    left = bx - r - 58 if bx - r - 62 >= 0 else bx + r + 8
    centre_x = left + 25
    return {"body": (bx, by), "settings": (centre_x, by - 39), "rebind": (centre_x, by + 1)}


def lock_settings(w, h):
    cx, cy = to_pixel(LOCK_CENTRE[0], w), to_pixel(LOCK_CENTRE[1], h)
    if cx - 96 <= 3:
        return cx + 67, cy - 3
    return cx - 67, cy - 3


def compass_points(w, h):
    cx, cy = to_pixel(COMPASS[0], w), to_pixel(COMPASS[1], h)
    ri, ro = max(20, COMPASS[2] // 1000), max(20, COMPASS[3] // 1000)
    top = cy - ro - 76 if h < cy + ro + 76 else cy + ro + 12
    # The body half-way to the inner ring, off the key boxes and the handles.
    return {"body": (cx, cy + ri // 2), "settings": (cx, top + 13)}


def menu_points(w, h):
    mx, my, r = to_pixel(MENU[0], w), to_pixel(MENU[1], h), element_radius(MENU[2], w, h)
    left = mx + r + 8 if w - 4 >= mx + r + 58 else mx - r - 58
    return {"body": (mx, my), "settings": (left + 25, my - 54 + 15)}


# --- slot file fields (the profile writer's order) -----------------------------------------------
ELEMENT_KEYWORDS = ("binding", "lock", "compass", "menu")


def slot_elements(path):
    """The tokens of each element line of a slot file, by the element's name."""
    with open(path, encoding="utf-8") as f:
        lines = [line.split() for line in f]
    return {t[1]: t for t in lines if len(t) > 1 and t[0] in ELEMENT_KEYWORDS}


class XTest:
    """Raw key events on the bench's display, for the keys xdotool cannot name by side."""

    def __init__(self, display):
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._xtst = ctypes.CDLL("libXtst.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._dpy = ctypes.c_void_p(self._x11.XOpenDisplay(display.encode()))
        if not self._dpy:
            raise RuntimeError("cannot open display " + display)

    def key(self, keycode, down):
        self._xtst.XTestFakeKeyEvent(self._dpy, keycode, 1 if down else 0, 0)
        self._x11.XFlush(self._dpy)
        time.sleep(0.05)

    def close(self):
        self._x11.XCloseDisplay(self._dpy)


class DialogBench(bench_input.InputUnderWine):
    """The program mirroring the simulator with its toolbar found, and what the tests do to it."""
    slot_file = True

    def setUp(self):
        super().setUp()
        self.xtest = XTest(self.bench.display)
        self.addCleanup(self.xtest.close)
        self.toolbar = self.bench.wait_for_window(TOOLBAR_TITLE, timeout=20)
        self.assertIsNotNone(self.toolbar, "the mapping toolbar never appeared")

    # --- acting on the program -----------------------------------------------------------------
    def click_screen(self, x, y):
        self.xdo("mousemove", "--sync", x, y)
        self.xdo("click", 1)
        time.sleep(0.15)

    def click_toolbar(self, point):
        bar = self.bench.window_geometry(self.toolbar)
        self.click_screen(bar["X"] + point[0], bar["Y"] + point[1])

    def expand_toolbar(self):
        self.click_toolbar(TOOLBAR_PRIMARY_COLLAPSED)
        self.assertTrue(winebench.wait_until(
            lambda: self.bench.window_geometry(self.toolbar).get("HEIGHT") == TOOLBAR_EXPANDED_HEIGHT, 10),
            "the toolbar did not expand into edit mode")

    def collapse_toolbar(self):
        self.click_toolbar(TOOLBAR_PRIMARY_EXPANDED)
        self.assertTrue(winebench.wait_until(
            lambda: self.bench.window_geometry(self.toolbar).get("HEIGHT") != TOOLBAR_EXPANDED_HEIGHT, 10),
            "the toolbar did not collapse")

    def click_client(self, point):
        left, top, _, _ = self.client()
        self.click_screen(left + point[0], top + point[1])

    def client_size(self):
        _, _, w, h = self.client()
        return w, h

    def save_slot1(self):
        path = os.path.join(self.folder, SLOT_FILE)
        before = os.path.getmtime(path)
        with open(path, "rb") as f:
            old = f.read()
        self.click_toolbar(TOOLBAR_SAVE_SLOT1)

        def rewritten():
            with open(path, "rb") as f:
                return os.path.getmtime(path) != before or f.read() != old
        self.assertTrue(winebench.wait_until(rewritten, 10), "saving slot 1 wrote nothing")
        time.sleep(0.3)
        return slot_elements(path)

    def shot(self, name, window):
        """A screenshot of one window (and a margin) into the artifacts."""
        g = self.bench.window_geometry(window)
        path = os.path.join(ARTIFACTS, name)
        self.bench.screenshot(path)
        self.bench.run_native(["mogrify", "-crop", "%dx%d+%d+%d" % (g["WIDTH"] + 20, g["HEIGHT"] + 20, max(g["X"] - 10, 0),
                                                                     max(g["Y"] - 10, 0)), "+repage", path])
        return path

    def card_of(self, window):
        """The left-top corner (screen pixels) and size of the rounded card the dialog draws."""
        g = self.bench.window_geometry(window)
        shot = os.path.join(self.folder, "card.png")
        self.bench.screenshot(shot)
        ppm = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (g["WIDTH"], g["HEIGHT"], g["X"], g["Y"]),
                              "+repage", "ppm:-"], capture_output=True, env=self.bench.env()).stdout
        # P6 header: magic, width, height, maximum, then the pixels.
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        width, height = int(fields[1]), int(fields[2])
        pixels = ppm[pos + 1:]
        colour = bytes(CARD_COLOUR)
        xs, ys = [], []
        for y in range(height):
            row = pixels[y * width * 3:(y + 1) * width * 3]
            start = row.find(colour)
            while start != -1 and start % 3 != 0:
                start = row.find(colour, start + 1)
            if start == -1:
                continue
            last = row.rfind(colour)
            while last != -1 and last % 3 != 0:
                last = row.rfind(colour, 0, last)
            xs += [start // 3, last // 3]
            ys.append(y)
        self.assertTrue(xs, "no card drawn in the dialog")
        # The fill lies one pixel inside the card's outline.
        left, top = min(xs) - 1, min(ys) - 1
        return g["X"] + left, g["Y"] + top, max(xs) + 2 - left, max(ys) + 2 - top

    def open_dialog(self, title, press_at, select_first=None):
        """Opens a dialog from the editor: a press on its element first when it must be selected."""
        if select_first:
            self.click_client(select_first)
        self.click_client(press_at)
        dialog = self.bench.wait_for_window("^%s$" % title, timeout=10)
        self.assertIsNotNone(dialog, "the dialog %s never opened" % title)
        self.assertTrue(winebench.wait_until(lambda: self.bench.window_geometry(dialog).get("WIDTH", 0) > 100, 5))
        time.sleep(0.3)
        return dialog

    def click_card(self, card, dx, dy):
        """A click at an offset from the card's left-top corner; negative offsets count from the right or bottom."""
        left, top, width, height = card
        x = left + (dx if dx >= 0 else width + dx)
        y = top + (dy if dy >= 0 else height + dy)
        self.click_screen(x, y)

    def wait_closed(self, title):
        self.assertTrue(winebench.wait_until(lambda: not self.bench.find_windows("^%s$" % title), 10),
                        "%s stayed open" % title)


class DialogsUnderWine(DialogBench):
    def test_a_binding_bound_again_through_the_popup_taps_the_phone_on_its_new_keys(self):
        w, h = self.client_size()
        b = binding_buttons(w, h)
        self.expand_toolbar()
        self.click_client(b["body"])  # select it: its buttons appear
        # A key held when the popup opens: the hold binding's finger goes down now ...
        mark = self.sim.mark()
        self.xdo("keydown", "h")
        held, finger = self.sim.wait_packet("TouchDown", mark)
        self.assertIsNotNone(held, "H held nothing down: %r" % self.sim.lines()[mark:])
        self.click_client(b["rebind"])
        popup = self.bench.wait_for_window(POPUP_TITLE, timeout=10)
        self.assertIsNotNone(popup, "the key-binding popup never opened")
        # ... and is lifted as the popup takes the keyboard, though H is still down.
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", held, slot=finger["slot"])[0],
                             "a held key's finger stayed down while capturing: %r" % self.sim.lines()[held:])
        self.xdo("keyup", "h")
        time.sleep(0.4)
        self.shot("bind-popup-empty.png", popup)

        # Nothing else takes clicks meanwhile: not the picture (no touch), not the toolbar.
        mark = self.sim.mark()
        self.click_client((w // 2, h - 40))
        self.click_toolbar(TOOLBAR_PRIMARY_EXPANDED)
        time.sleep(0.5)
        self.assertEqual(self.bench.window_geometry(self.toolbar).get("HEIGHT"), TOOLBAR_EXPANDED_HEIGHT,
                         "the toolbar took a click while the popup was open")
        self.assertNotIn("TouchDown", [n for _, n, _ in self.sim.packets(mark)], "a click reached the phone")
        self.assertEqual(len(self.bench.find_windows(POPUP_TITLE)), 1, "a second popup opened")

        g = self.bench.window_geometry(popup)
        self.click_screen(g["X"] + POPUP_CAPTURE_BUTTON[0], g["Y"] + POPUP_CAPTURE_BUTTON[1])
        time.sleep(0.4)
        self.shot("bind-popup-armed.png", popup)
        # Right Ctrl and K join the combination; no key reaches the phone meanwhile.
        self.xtest.key(KEYCODE_CONTROL_R, True)
        self.xdo("key", "k")
        self.xtest.key(KEYCODE_CONTROL_R, False)
        time.sleep(0.4)
        self.shot("bind-popup-combination.png", popup)
        self.xdo("key", "Return")
        self.assertTrue(winebench.wait_until(lambda: not self.bench.find_windows(POPUP_TITLE), 10), "the popup stayed open")
        # (Enter's release, after the popup closed, may follow as a lone key-up.)
        self.assertFalse([f for _, n, f in self.sim.packets(mark) if n == "Key" and f.get("down") == 1],
                         "a key typed into the popup reached the phone: %r" % self.sim.lines()[mark:])

        self.collapse_toolbar()
        self.assertTrue(self.bench.wait_for_focus(self.window), "the mirror window did not get the focus back")
        mark = self.sim.mark()
        self.xtest.key(KEYCODE_CONTROL_R, True)
        self.xdo("key", "k")
        self.xtest.key(KEYCODE_CONTROL_R, False)
        index, down = self.sim.wait_packet("TouchDown", mark)
        self.assertIsNotNone(index, "right Ctrl + K tapped nothing: %r" % self.sim.lines()[mark:])
        self.assertNear(down, bench_input.picture_ppm_to_content_ppm(BINDING[0], BINDING[1]), BINDING_SPREAD)
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", index, slot=down["slot"])[0], "the tap was never lifted")
        # T, the old key, no longer taps: it goes to the phone as its key (20).
        mark = self.sim.mark()
        self.xdo("key", "t")
        self.assertIsNotNone(self.sim.wait_packet("Key", mark, code=20, down=1)[0], "T did not reach the phone as a key")
        self.assertNotIn("TouchDown", [n for _, n, _ in self.sim.packets(mark)])
        self.expand_toolbar()
        saved = self.save_slot1()
        self.assertEqual(saved["tap_t"][16], "163,75", "the saved binding's keys")
        self.assertEqual(saved["tap_t"][17], "RCtrl+K")
        self.assertEqual(saved["hold_h"][16:18], ["72", "H"])

    def test_each_option_dialog_changes_what_the_slot_saves_and_esc_changes_nothing(self):
        w, h = self.client_size()
        self.expand_toolbar()

        # Normal-key options: "不随机移动", radius + twice, "确定".
        b = binding_buttons(w, h)
        dialog = self.open_dialog("普通按键选项", b["settings"], select_first=b["body"])
        card = self.card_of(dialog)
        self.shot("dialog-normal-key.png", dialog)
        self.click_card(card, 300, 90)
        self.click_card(card, -44, 154)
        self.click_card(card, -44, 154)
        self.click_card(card, -80, -31)
        self.wait_closed("普通按键选项")

        # Esc cancels: the hold effect clicked back to 1 never lands.
        dialog = self.open_dialog("普通按键选项", b["settings"])
        card = self.card_of(dialog)
        self.click_card(card, 100, 90)
        self.xdo("key", "Escape")
        self.wait_closed("普通按键选项")

        # View-lock options: preset "其他", X + once, Enter.
        dialog = self.open_dialog("视角设置", lock_settings(w, h))
        card = self.card_of(dialog)
        self.shot("dialog-view-lock.png", dialog)
        self.click_card(card, 80, 55)
        self.click_card(card, -44, 130)
        self.xdo("key", "Return")
        self.wait_closed("视角设置")

        # Compass options: "晃动", the duration slider dragged past its right end, "确定".
        c = compass_points(w, h)
        dialog = self.open_dialog("轮盘设置", c["settings"], select_first=c["body"])
        card = self.card_of(dialog)
        self.shot("dialog-compass.png", dialog)
        self.click_card(card, 224, 53)
        left, top, _, _ = card
        self.xdo("mousemove", "--sync", left + 110, top + 430)
        self.xdo("mousedown", 1)
        for x in (150, 220, 400):
            self.xdo("mousemove", "--sync", left + x, top + 430)
            time.sleep(0.05)
        self.xdo("mouseup", 1)
        time.sleep(0.2)
        self.click_card(card, -76, -29)
        self.wait_closed("轮盘设置")

        # Menu options: radius + once, Enter.
        m = menu_points(w, h)
        dialog = self.open_dialog("菜单设置", m["settings"], select_first=m["body"])
        card = self.card_of(dialog)
        self.shot("dialog-menu.png", dialog)
        self.click_card(card, -44, 96)
        self.xdo("key", "Return")
        self.wait_closed("菜单设置")

        saved = self.save_slot1()
        binding, lock, compass, menu = saved["tap_t"], saved["look"], saved["stick"], saved["menu1"]
        self.assertEqual(binding[11], "2", "hold effect: %r" % binding)
        self.assertEqual(binding[10], "32000", "binding size: %r" % binding)
        self.assertEqual(lock[2], "1", "view-lock slot mode: %r" % lock)
        self.assertEqual(lock[9], "0.600", "view-lock X sensitivity: %r" % lock)
        self.assertEqual(lock[10], "0.500", "view-lock Y sensitivity: %r" % lock)
        self.assertEqual(compass[9], "2", "compass mode: %r" % compass)
        self.assertEqual(compass[25], "8000", "compass duration: %r" % compass)
        self.assertEqual(menu[8], "51000", "menu size: %r" % menu)
        # What no dialog touched is as the fixture had it.
        self.assertEqual(binding[16:18], ["84", "T"])
        self.assertEqual(menu[15:17], ["77", "M"])


# Slot 1 for the letterboxed picture: one tap binding on T at (500000, 300000) and the picture
# kept at its aspect (stretchframe 0), so bars lie beside and above it in the window.
LETTERBOX_FIXTURE = os.path.join(winebench.REPO, "tests", "fixtures", "mapping", "wine_letterbox_slot1.zdmap")
LETTERBOX_BINDING = (500000, 300000, 30000)
BOX_ASPECT = 16.0 / 9.0


def half_up(v):
    return int(math.floor(v + 0.5))


def video_area(cw, ch, vw=bench_input.PICTURE[0], vh=bench_input.PICTURE[1]):
    """Where the presenter shows a picture it may not stretch, in client pixels (left, top,
    width, height): boxed to 16:9, never enlarged in a window, centred."""
    box_w, box_h = float(vw), float(vh)
    if vw / vh > BOX_ASPECT:
        box_h = max(vh, vw / BOX_ASPECT)
    elif vw / vh < BOX_ASPECT:
        box_w = max(vw, vh * BOX_ASPECT)
    scale = min(ch / box_h, cw / box_w) if box_w > cw or box_h > ch else 1.0
    w, h = max(vw * scale, 1.0), max(vh * scale, 1.0)
    x = (cw - box_w * scale) / 2 + (box_w * scale - w) / 2
    y = (ch - box_h * scale) / 2 + (box_h * scale - h) / 2
    return half_up(x), half_up(y), int(w), int(h)


class LetterboxedEditorUnderWine(DialogBench):
    """The editor over a picture that does not fill the window: presses find what the overlay drew
    in the picture's rectangle, and a placement lands where the user clicked in it."""
    slot_file = LETTERBOX_FIXTURE

    def test_a_click_on_a_drawn_binding_selects_it_and_a_placement_lands_where_clicked(self):
        cw, ch = self.client_size()
        left, top, aw, ah = video_area(cw, ch)
        self.assertTrue(left > 20 and top > 20, "the picture fills the window: %r" % ((left, top, aw, ah),))
        self.expand_toolbar()

        # The binding's centre as the overlay draws it; selected, it shows its buttons beside it.
        bx, by = to_pixel(LETTERBOX_BINDING[0], aw), to_pixel(LETTERBOX_BINDING[1], ah)
        r = element_radius(LETTERBOX_BINDING[2], aw, ah)
        button_left = bx - r - 58 if bx - r - 62 >= 0 else bx + r + 8
        self.click_client((left + bx, top + by))
        time.sleep(0.5)
        self.shot("editor-letterboxed.png", self.window)
        self.open_dialog("普通按键选项", (left + button_left + 25, top + by - 39))
        self.xdo("key", "Escape")
        self.wait_closed("普通按键选项")

        # A new key placed on the picture, away from the bars' origin, bound to K.
        self.click_toolbar(TOOLBAR_NEW_KEY)
        px, py = aw // 4, ah * 3 // 4
        self.click_client((left + px, top + py))
        popup = self.bench.wait_for_window(POPUP_TITLE, timeout=10)
        self.assertIsNotNone(popup, "no capture popup after placing a key")
        self.xdo("key", "k")
        time.sleep(0.3)
        self.xdo("key", "Return")
        self.wait_closed("绑定按键")
        placed = self.save_slot1()["key_2"]
        pixel = 1e6 / (aw - 1), 1e6 / (ah - 1)
        for got, at, step in ((int(placed[6]), px, pixel[0]), (int(placed[7]), py, pixel[1])):
            self.assertLessEqual(abs(got - at * step), 1.5 * step, "placed at %r for a click at %r in %r" % (
                placed[6:8], (px, py), (aw, ah)))
        self.assertEqual(placed[16:18], ["75", "K"])


if __name__ == "__main__":
    unittest.main()
