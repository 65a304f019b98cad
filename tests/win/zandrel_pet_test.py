"""zandrel.exe under Wine: the desktop pet follows the settings section of slot 1.

petmode 1 shows the pet window "QV娘" half transparent at the top-right of the screen, 20 pixels
in, at the size of its scale; petmode 2 shows it opaque; petmode 0 keeps it hidden. The program
still ends with 0 on Escape and Alt+F4 while the pet thread runs.
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

EXE, FAKE_ADB = winebench.arguments("zandrel", "fake_adb")
SLOT_TEMPLATE = os.path.join(winebench.REPO, "tests", "fixtures", "mapping", "empty_default_slot1.zdmap")
ARTIFACTS = winebench.ARTIFACTS
SCREEN_WIDTH = 1280
PET_TITLE = "^QV娘$"
# Sprite 0 is 595 x 435; the pet draws it at int(size x scale).
IDLE_SPRITE = (595, 435)
# A pixel inside the hem of the idle sprite's dress, as a fraction of the picture (see make_pet_sprites.py).
DRESS_AT = (0.5, 0.78)


def slot_text(mode, scale_thousandths):
    with open(SLOT_TEMPLATE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = []
    for line in lines:
        if line.startswith("petmode "):
            line = "petmode %d" % mode
        elif line.startswith("petscale "):
            line = "petscale %d" % scale_thousandths
        elif line.startswith("petpos "):
            line = "petpos 7 9"  # replaced by the first placement
        out.append(line)
    return "\n".join(out) + "\n"


def pixel(png, x, y):
    r = subprocess.run(["convert", png, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                       capture_output=True, timeout=30)
    return tuple(r.stdout[:3])


class PetUnderWine(unittest.TestCase):
    def start(self, bench, mode, scale=300):
        program = winebench.Zandrel(bench, tessild=None, slot_text=slot_text(mode, scale))
        proc = program.start(["--serial", winebench.SERIAL])
        return proc, program.wait_main_window()

    def visible_pet(self, bench):
        r = bench.run_native(["xdotool", "search", "--onlyvisible", "--name", PET_TITLE])
        found = [w for w in r.stdout.split() if w]
        return found[0] if found else None

    def wait_for_pet(self, bench, size, timeout=30):
        expected = (SCREEN_WIDTH - 20 - size[0], 20, size[0], size[1])
        seen = {}

        def placed():
            pet = self.visible_pet(bench)
            if not pet:
                return False
            g = bench.window_geometry(pet)
            seen.update(g)
            return (g.get("X"), g.get("Y"), g.get("WIDTH"), g.get("HEIGHT")) == expected

        self.assertTrue(winebench.wait_until(placed, timeout, 0.1), "pet not at %s: %s" % (expected, seen))
        return self.visible_pet(bench)

    def dress_pixel(self, bench, size, name, timeout=20):
        """The dress pixel and the background beside the pet, once the sprite is drawn there and the
        picture holds still over two screenshots."""
        x = SCREEN_WIDTH - 20 - size[0] + int(size[0] * DRESS_AT[0])
        y = 20 + int(size[1] * DRESS_AT[1])
        seen = []

        def drawn():
            shot = bench.screenshot(os.path.join(ARTIFACTS, name))
            seen.append((pixel(shot, x, y), pixel(shot, SCREEN_WIDTH - 20 - size[0] - 30, y)))
            return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1][0] != seen[-1][1]
        winebench.wait_until(drawn, timeout, 0.2)
        return seen[-1]

    def test_shown_pet_is_half_transparent_at_the_top_right_and_exit_is_clean(self):
        size = (int(IDLE_SPRITE[0] * 0.5), int(IDLE_SPRITE[1] * 0.5))
        with winebench.Bench(compositor=True) as bench:
            proc, _ = self.start(bench, mode=1, scale=500)
            self.wait_for_pet(bench, size)
            shown, background = self.dress_pixel(bench, size, "desktop-pet.png")
            bench.key("Escape")
            self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)

        with winebench.Bench(compositor=True) as bench:
            proc, _ = self.start(bench, mode=2, scale=500)
            self.wait_for_pet(bench, size)
            opaque, opaque_background = self.dress_pixel(bench, size, "desktop-pet-move-mode.png")
            bench.key("alt+F4")
            self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)

        print("dress pixel: shown %s, move mode %s; background %s / %s" % (shown, opaque, background, opaque_background))
        self.assertEqual(background, opaque_background)
        # Half transparent: each channel halfway between the background and the opaque picture.
        for s, o, b in zip(shown, opaque, background):
            self.assertLessEqual(abs(s - (o + b) / 2), 16, (shown, opaque, background))
        self.assertNotEqual(shown, opaque)

    def test_pet_at_the_default_scale_has_the_idle_size_and_widens_while_w_is_held(self):
        size = (178, 130)
        with winebench.Bench() as bench:
            proc, _ = self.start(bench, mode=1, scale=300)
            pet = self.wait_for_pet(bench, size)
            # A held movement key shows the movement pose, 15 pixels wider on each side at 0.3.
            bench.run_native(["xdotool", "keydown", "w"])
            try:
                widened = winebench.wait_until(lambda: bench.window_geometry(pet).get("WIDTH") == 208, 10, 0.05)
            finally:
                bench.run_native(["xdotool", "keyup", "w"])
            self.assertTrue(widened, bench.window_geometry(pet))
            self.assertEqual(bench.window_geometry(pet).get("X"), SCREEN_WIDTH - 20 - 178, "the pet keeps its place")
            self.assertTrue(winebench.wait_until(lambda: bench.window_geometry(pet).get("WIDTH") == 178, 10, 0.05),
                            "the idle pose never came back")
            bench.key("Escape")
            self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)

    def test_mode_zero_keeps_the_pet_hidden(self):
        with winebench.Bench() as bench:
            proc, _ = self.start(bench, mode=0)
            # The pet window exists (its thread started before slot 1 was read) but is never shown.
            self.assertIsNotNone(bench.wait_for_window(PET_TITLE, timeout=20), "the pet thread made no window")
            self.assertFalse(winebench.wait_until(lambda: self.visible_pet(bench) is not None, 2.0, 0.1),
                             "the pet showed with petmode 0")
            bench.key("alt+F4")
            self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
