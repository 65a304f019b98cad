"""zandrel.exe under Wine with the wheel switch on (from slot 1's settings): each wheel notch over
the mirror is a finger at the simulator's fake daemon that glides 150 phone pixels and is lifted.

    zandrel_wheel_swipe_test.py ZANDREL_EXE FAKE_ADB_EXE SECOND_WINDOW_EXE PHONESIM TESSILD SLOT_FIXTURE
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

# Run alone, the test takes the slot that turns the wheel switch on (the input test has its own).
winebench.DEFAULT_PATHS["input_slot"] = os.path.join(winebench.REPO, "tests", "fixtures", "mapping",
                                                     "wine_wheel_swipe_slot1.zdmap")
from zandrel_input_test import PHONE, InputUnderWine, client_to_content_ppm, content_ppm_to_client  # noqa: E402

# Phone pixels in millionths of the content's height (the picture is portrait like the phone).
STEP = round(15 * 1e6 / PHONE[1])
NOTCH = round(150 * 1e6 / PHONE[1])
SWIPE_SLOT = 15  # the first slot of the free-slot order


class WheelSwipeUnderWine(InputUnderWine):
    slot_file = True

    def swipe(self, button, start):
        """One wheel click; returns the finger's down position and its y positions until the lift."""
        mark = self.sim.mark()
        self.xdo("click", button)
        index, down = self.sim.wait_packet("TouchDown", mark, slot=SWIPE_SLOT)
        self.assertIsNotNone(index, "no finger for the wheel: %r" % self.sim.lines()[mark:])
        self.assertNear(down, start)
        up_index, _ = self.sim.wait_packet("TouchUp", index, slot=SWIPE_SLOT)
        self.assertIsNotNone(up_index, "the wheel's finger was never lifted: %r" % self.sim.lines()[index:])
        between = [(n, f) for i, n, f in self.sim.packets(index + 1) if i < up_index and f.get("slot") == SWIPE_SLOT]
        self.assertEqual({n for n, _ in between}, {"TouchMove"}, between)
        self.assertTrue(all(f["x"] == down["x"] for _, f in between), "the finger left its column")
        # The wheel never reaches the phone as a wheel while it is a finger.
        self.assertNotIn("Wheel", [n for i, n, _ in self.sim.packets(mark) if i <= up_index])
        return down, [f["y"] for _, f in between]

    def test_a_notch_is_a_finger_that_glides_150_pixels_the_wheels_way_and_lifts(self):
        _, _, cw, ch = self.client()
        cx, cy = content_ppm_to_client(0.5, 0.5, cw, ch)
        self.move_to_client(cx, cy)
        start = client_to_content_ppm(cx, cy, cw, ch)

        # Away from the user (button 4): the finger moves down the phone's screen in steps of 15 px.
        down, ys = self.swipe(4, start)
        expected = [min(down["y"] + STEP * (i + 1), down["y"] + NOTCH) for i in range((NOTCH + STEP - 1) // STEP)]
        self.assertEqual(ys, expected)

        # Towards the user (button 5): up the screen.
        down, ys = self.swipe(5, start)
        expected = [max(down["y"] - STEP * (i + 1), down["y"] - NOTCH) for i in range((NOTCH + STEP - 1) // STEP)]
        self.assertEqual(ys, expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
