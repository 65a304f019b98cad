"""zandrel.exe under Wine, driven from its mapping toolbar as a user would, against the simulator's
fake daemon: a mapping is made on the picture, saved, and comes back after a restart; a slot file
with a damaged line says so when it is loaded and is kept beside the file a save writes; the notes a
player wrote into a slot file stay in their places at a save.

    zandrel_toolbar_test.py ZANDREL_EXE FAKE_ADB_EXE SECOND_WINDOW_EXE PHONESIM TESSILD SLOT_FIXTURE ARTIFACT_DIR
                            DEBUG_MONITOR_EXE [CLASS]

The first six arguments are those of zandrel_input_test.py, whose bench pieces (the simulator,
the picture and content geometry) this test shares. The toolbar is the no-activate tool window
"PC映射" docked 8 pixels right of the mirror window; at 96 dots per inch it is 100 x 54 collapsed
and 236 x 760 expanded, and its items sit where the toolbar's layout puts them. Screenshots of the
toolbar collapsed, expanded, and with the overlay in edit mode are kept in ARTIFACT_DIR. The status
lines the toolbar shows are read from the program's debugger output through the debug monitor.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402
import zandrel_input_test as bench_input  # noqa: E402  (takes the first six arguments)

ARTIFACTS = winebench.arguments("artifacts")
winebench.arguments("debug_monitor")

TOOLBAR_TITLE = "^PC映射$"
CAPTURE_TITLE = "^绑定按键$"
COLLAPSED = (100, 54)
EXPANDED = (236, 760)
DOCK_GAP = 8
# Centres of the toolbar's items in its client area at 96 dots per inch.
PRIMARY_COLLAPSED = (50, 27)
PRIMARY_EXPANDED = (118, 27)
NEW_KEY = (63, 119)
NEW_COMPASS = (173, 119)


def load_button(slot):
    return 105, 497 + 32 * (slot - 1)


def save_button(slot):
    return 186, 497 + 32 * (slot - 1)


# The editor's new binding: 30000 millionths of the picture, held at a random point within it.
BINDING_SPREAD = int(30000 * bench_input.PICTURE[0] / bench_input.CONTENT[2]) + bench_input.POSITION_TOLERANCE
COMPASS_SLOT = 1
KEY_K = "k"


class ToolbarBench(bench_input.InputUnderWine):
    """The program mirroring the simulator (started by the input bench), with its toolbar found."""

    def setUp(self):
        super().setUp()
        self.find_toolbar()

    def find_toolbar(self):
        self.toolbar = self.bench.wait_for_window(TOOLBAR_TITLE, timeout=20)
        self.assertIsNotNone(self.toolbar, "the mapping toolbar never appeared")
        self.assertTrue(winebench.wait_until(self._docked, 10), "the toolbar is not docked: %r / %r" % (
            self.bench.window_geometry(self.window), self.bench.window_geometry(self.toolbar)))

    def restart_program(self):
        """Starts the program again in its folder, as a user would after quitting."""
        mark = self.sim.mark()
        self.start_zandrel(["--host", "127.0.0.1", "--port", str(self.screen_port)])
        index = self.sim.wait_line(lambda l: l.startswith("fake_daemon: Config") and "ui=%dx%d" % bench_input.PICTURE in l,
                                   mark, 60)
        self.assertIsNotNone(index, "no display configuration reached the daemon: %r" % self.sim.lines()[mark:])
        self.wait_fitted(20)
        self.find_toolbar()

    def quit_program(self):
        self.xdo("key", "Escape")
        self.assertEqual(self.program.wait_exit(), 0)

    def _docked(self, size=None):
        main = self.bench.window_geometry(self.window)
        bar = self.bench.window_geometry(self.toolbar)
        if size and (bar.get("WIDTH"), bar.get("HEIGHT")) != size:
            return False
        return (bar.get("X"), bar.get("Y")) == (main["X"] + main["WIDTH"] + DOCK_GAP, main["Y"])

    def click_toolbar(self, point):
        bar = self.bench.window_geometry(self.toolbar)
        self.xdo("mousemove", bar["X"] + point[0], bar["Y"] + point[1])
        self.xdo("click", 1)

    def expand(self):
        self.click_toolbar(PRIMARY_COLLAPSED)
        self.assertTrue(winebench.wait_until(lambda: self._docked(EXPANDED), 10), "the toolbar did not expand")

    def collapse(self):
        self.click_toolbar(PRIMARY_EXPANDED)
        self.assertTrue(winebench.wait_until(lambda: self._docked(COLLAPSED), 10), "the toolbar did not collapse")

    def click_content(self, fx, fy):
        """A click on the picture at a point of the phone's content; its client point."""
        _, _, cw, ch = self.client()
        point = bench_input.content_ppm_to_client(fx, fy, cw, ch)
        self.move_to_client(*point)
        self.xdo("click", 1)
        return point

    def screenshot(self, name):
        main = self.bench.window_geometry(self.window)
        bar = self.bench.window_geometry(self.toolbar)
        path = os.path.join(ARTIFACTS, name)
        self.bench.screenshot(path)
        # Keep the part of the screen with the two windows.
        right = bar["X"] + bar["WIDTH"] + 10
        bottom = max(main["Y"] + main["HEIGHT"], bar["Y"] + bar["HEIGHT"]) + 10
        self.bench.run_native(["mogrify", "-crop", "%dx%d+0+0" % (right, bottom), "+repage", path])

    def expect_focus_on_mirror(self):
        self.assertEqual(self.bench.run_native(["xdotool", "getwindowfocus"]).stdout.strip(), str(self.window),
                         "the toolbar took the keyboard focus")
        # A key typed now still reaches the key chain and, unmapped, the phone (A is 30).
        mark = self.sim.mark()
        self.xdo("key", "a")
        self.assertIsNotNone(self.sim.wait_packet("Key", mark, code=30, down=1)[0],
                             "a key typed after a toolbar click never reached the phone: %r" % self.sim.lines()[mark:])

    def drag_client(self, start, end, steps=8):
        self.move_to_client(*start)
        self.xdo("mousedown", 1)
        for i in range(1, steps + 1):
            self.move_to_client(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)
        self.xdo("mouseup", 1)


class ToolbarUnderWine(ToolbarBench):
    def test_the_toolbar_stays_docked_and_never_takes_the_keyboard_focus(self):
        self.assertTrue(self._docked(COLLAPSED))
        self.expand()
        self.expect_focus_on_mirror()
        self.collapse()
        self.expect_focus_on_mirror()

        # The user moves the mirror window by its caption: the toolbar follows.
        main = self.bench.window_geometry(self.window)
        self.xdo("mousemove", main["X"] + 120, main["Y"] + 10)
        self.xdo("mousedown", 1)
        for step in range(1, 6):
            self.xdo("mousemove", main["X"] + 120 + 12 * step, main["Y"] + 10 + 6 * step)
            time.sleep(0.05)
        self.xdo("mouseup", 1)
        self.assertTrue(winebench.wait_until(lambda: self.bench.window_geometry(self.window)["X"] == main["X"] + 60, 10),
                        "the window was not moved: %r" % self.bench.window_geometry(self.window))
        self.assertTrue(winebench.wait_until(lambda: self._docked(COLLAPSED), 10), "the toolbar did not follow the move")

        # ... and resizes it by its right border: the toolbar stays at the new right edge.
        main = self.bench.window_geometry(self.window)
        self.xdo("mousemove", main["X"] + main["WIDTH"] - 2, main["Y"] + main["HEIGHT"] // 2)
        self.xdo("mousedown", 1)
        for step in range(1, 6):
            self.xdo("mousemove", main["X"] + main["WIDTH"] - 2 + 14 * step, main["Y"] + main["HEIGHT"] // 2)
            time.sleep(0.05)
        self.xdo("mouseup", 1)
        # The resize follows the pointer step by step: wait for its last step.
        self.assertTrue(winebench.wait_until(
            lambda: self.bench.window_geometry(self.window)["WIDTH"] == main["WIDTH"] + 70, 10),
            "the window was not resized: %r" % self.bench.window_geometry(self.window))
        self.assertTrue(winebench.wait_until(lambda: self._docked(COLLAPSED), 10), "the toolbar did not follow the resize")
        self.expand()
        self.assertTrue(self._docked(EXPANDED))
        self.quit_program()

    def test_a_mapping_made_on_the_picture_is_saved_and_plays_after_a_restart(self):
        self.expand()
        time.sleep(0.5)
        self.screenshot("toolbar-expanded.png")

        # A key: the tool, a click on the picture, then the key in the capture popup.
        self.click_toolbar(NEW_KEY)
        key_point = self.click_content(0.8, 0.25)
        popup = self.bench.wait_for_window(CAPTURE_TITLE, timeout=20)
        self.assertIsNotNone(popup, "no capture popup after placing a key")
        self.xdo("key", KEY_K)
        time.sleep(0.3)
        self.xdo("key", "Return")
        self.assertTrue(winebench.wait_until(lambda: not self.bench.find_windows(CAPTURE_TITLE), 10),
                        "the capture popup stayed open")

        # A WASD joystick: the tool, then a click where it goes.
        self.click_toolbar(NEW_COMPASS)
        _, _, cw, ch = self.client()
        # In the middle, so that keeping its rim inside the picture leaves it where it was placed.
        compass_point = self.click_content(0.5, 0.68)
        time.sleep(0.5)
        self.screenshot("toolbar-edit-overlay.png")

        # The key is dragged to its new place.
        new_point = bench_input.content_ppm_to_client(0.25, 0.3, cw, ch)
        self.drag_client(key_point, new_point)
        key_target = bench_input.client_to_content_ppm(*new_point, cw, ch)
        compass_centre = bench_input.client_to_content_ppm(*compass_point, cw, ch)

        # Saved to scheme 2; the program ends.
        slot2 = os.path.join(self.folder, "zandrel_slot2.zdmap")
        self.click_toolbar(save_button(2))
        self.assertTrue(winebench.wait_until(lambda: os.path.exists(slot2), 10), "scheme 2 was not saved")
        self.quit_program()

        # Started again: scheme 2 is loaded from the toolbar, and the panel collapsed for play.
        self.restart_program()
        self.expand()
        self.click_toolbar(load_button(2))
        time.sleep(0.5)
        self.collapse()
        time.sleep(0.5)
        self.screenshot("toolbar-collapsed.png")  # run mode: the loaded mapping faded over the picture

        # K holds a finger at the key's new place.
        mark = self.sim.mark()
        self.xdo("keydown", KEY_K)
        index, down = self.sim.wait_packet("TouchDown", mark)
        self.xdo("keyup", KEY_K)
        self.assertIsNotNone(index, "K pressed nothing after the load: %r" % self.sim.lines()[mark:])
        self.assertNotEqual(down["slot"], COMPASS_SLOT)
        self.assertNear(down, key_target, BINDING_SPREAD)
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", index, slot=down["slot"])[0], "the key's finger was never lifted")

        # W moves the joystick's finger up from where the joystick was placed.
        centre = compass_centre
        mark = self.sim.mark()
        self.xdo("keydown", "w")
        cindex, cdown = self.sim.wait_packet("TouchDown", mark, slot=COMPASS_SLOT)
        moved = winebench.wait_until(lambda: any(
            n == "TouchMove" and f["slot"] == COMPASS_SLOT for _, n, f in self.sim.packets(mark)), 5)
        self.xdo("keyup", "w")
        self.assertIsNotNone(cindex, "W held gave no joystick finger: %r" % self.sim.lines()[mark:])
        self.assertTrue(moved, "the joystick finger never moved: %r" % self.sim.lines()[mark:])
        self.assertLess(cdown["y"], centre[1], "the finger went down below the joystick's centre: %r" % cdown)
        self.assertLess(abs(cdown["x"] - centre[0]), 150000, "the finger went down away from the joystick: %r" % cdown)
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", cindex, slot=COMPASS_SLOT)[0],
                             "the joystick finger was never lifted")
        self.quit_program()


# The input fixture with one binding line whose coordinate holds letters ("5OOOOO"), line 5.
DAMAGED_LINE = "binding key_k 1 75 2 5 5OOOOO 500000 0 1 30000 1 0 3200 1800 16 75 K"
DAMAGED_LINE_NUMBER = 5


# The notes a player writes into a slot file by hand.
NOTES_AT_THE_TOP = ["# Shooter layout, shared by Li", ""]
NOTE_ABOVE_T = "# T taps the fire button"
NOTE_AT_THE_END = "# the end"


class DamagedSlotUnderWine(ToolbarBench):
    def test_a_damaged_line_is_named_at_load_and_its_file_is_kept_beside_the_saved_one(self):
        monitor = winebench.DebugMonitor(self.bench)
        with open(bench_input.SLOT_FIXTURE, encoding="utf-8") as f:
            lines = f.read().splitlines()
        lines.insert(DAMAGED_LINE_NUMBER - 1, DAMAGED_LINE)
        self.program.write_slot("\n".join(lines) + "\n", number=2)
        slot2 = os.path.join(self.folder, "zandrel_slot2.zdmap")
        with open(slot2, "rb") as f:
            damaged = f.read()

        self.expand()
        mark = monitor.mark()
        self.click_toolbar(load_button(2))
        skipped = "；第%d行无法读取，已跳过" % DAMAGED_LINE_NUMBER
        status = monitor.wait_status(lambda t: t.endswith(skipped), mark, 20)
        self.assertIsNotNone(status, "the load did not name the damaged line: %r" % monitor.statuses(mark))
        self.assertTrue(status.startswith("已应用映射文件："), status)
        time.sleep(0.3)
        self.screenshot("toolbar-skipped-line.png")
        # The rest of the file was loaded: T taps where its binding says.
        self.collapse()
        tap = self.sim.mark()
        self.xdo("key", "t")
        self.assertIsNotNone(self.sim.wait_packet("TouchDown", tap)[0],
                             "T pressed nothing after the load: %r" % self.sim.lines()[tap:])

        self.expand()
        mark = monitor.mark()
        self.click_toolbar(save_button(2))
        backup = slot2 + ".bak"
        saved = monitor.wait_status(lambda t: t.startswith("已保存到槽位2"), mark, 20)
        self.assertEqual(saved, "已保存到槽位2（映射、宏和设置）；原文件有1行无法读取，已备份为 zandrel_slot2.zdmap.bak")
        self.assertTrue(os.path.exists(backup), "no backup beside the saved slot: %r" % os.listdir(self.folder))
        with open(backup, "rb") as f:
            self.assertEqual(f.read(), damaged, "the backup is not the old file")
        with open(slot2, "rb") as f:
            written = f.read().decode("utf-8")
        self.assertNotIn("5OOOOO", written)
        self.assertIn("binding tap_t ", written, "the readable bindings were not saved")
        self.assertFalse([n for n in os.listdir(self.folder) if n.endswith(".saving")], "a temporary was left behind")

        # Saved again over the file now whole: the one backup stays as it was.
        mark = monitor.mark()
        self.click_toolbar(save_button(2))
        self.assertEqual(monitor.wait_status(lambda t: t.startswith("已保存到槽位2"), mark, 20),
                         "已保存到槽位2（映射、宏和设置）")
        with open(backup, "rb") as f:
            self.assertEqual(f.read(), damaged)
        self.quit_program()

    def test_the_notes_a_player_wrote_into_a_slot_file_stay_in_their_places_at_a_save(self):
        monitor = winebench.DebugMonitor(self.bench)
        with open(bench_input.SLOT_FIXTURE, encoding="utf-8") as f:
            lines = f.read().splitlines()
        # Notes as a player writes them in a text editor (CRLF line ends): at the top, above a
        # binding, a blank line before the macros and one at the end.
        fire_at = next(i for i, line in enumerate(lines) if line.startswith("binding tap_t "))
        lines.insert(fire_at, NOTE_ABOVE_T)
        lines.insert(lines.index("# ZDMACRO1"), "")
        lines = NOTES_AT_THE_TOP + lines + [NOTE_AT_THE_END]
        self.program.write_slot("\n".join(lines) + "\n", number=2)
        slot2 = os.path.join(self.folder, "zandrel_slot2.zdmap")

        self.expand()
        mark = monitor.mark()
        self.click_toolbar(load_button(2))
        status = monitor.wait_status(lambda t: t.startswith("已应用映射文件："), mark, 20)
        self.assertIsNotNone(status, "the slot did not load: %r" % monitor.statuses(mark))
        self.assertNotIn("无法读取", status, "a note was taken for a line the program cannot read")
        mark = monitor.mark()
        self.click_toolbar(save_button(2))
        self.assertEqual(monitor.wait_status(lambda t: t.startswith("已保存到槽位2"), mark, 20),
                         "已保存到槽位2（映射、宏和设置）")
        self.assertFalse([n for n in os.listdir(self.folder) if n.endswith((".bak", ".saving"))],
                         "a backup or a temporary beside the saved slot: %r" % os.listdir(self.folder))
        with open(slot2, "rb") as f:
            written = f.read().decode("utf-8")
        self.assertNotIn("\r", written)
        saved = written.split("\n")
        self.assertEqual(saved[:3], NOTES_AT_THE_TOP + ["ZDMAP16"])
        self.assertTrue(saved[saved.index(NOTE_ABOVE_T) + 1].startswith("binding tap_t "), written)
        self.assertEqual(saved[saved.index("# ZDMACRO1") - 1], "", written)
        self.assertEqual(saved[-2:], [NOTE_AT_THE_END, ""], written)
        self.quit_program()


if __name__ == "__main__":
    unittest.main(verbosity=2)
