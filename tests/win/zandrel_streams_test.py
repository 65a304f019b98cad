"""zandrel.exe under Wine against the simulated phone: its three streams reconnect without churn.

    zandrel_streams_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM TESSILD

- While the audio and centre-region services are missing, their connections are retried without
  making their adb forwards again: each of the three forwards is made once.
- A phone that stops sending on every stream without closing them (phonesim's stall and silence
  options) is left after a few silent seconds: the program connects again on all three, and the
  centre region asks for its video again.
- A still phone screen (phonesim pauses its screen stream, its connection open, until the program
  has left the silent connection and made a new one) keeps its picture on screen throughout: while
  the silent connection is left and made again, and after the phone sends again.
- One damaged JPEG among good ones (phonesim's --damage-jpeg) is dropped, and the window goes on
  showing the good frames after it.
- Split frames of 2 x 2 tiles whose top two tiles stay still (sent as skip parts) while the bottom
  two change, one of them abandoned (its last tile never sent, its sender moved on to the next
  frame): the frames after it show, their still top as last shown.
- One JPEG of far more scans than any encoder writes, whole or as a band of a split frame, is
  dropped at once (a decoder that took its scans would be held for minutes): the good frames after
  it show, and Esc then ends the program promptly.
- Esc while JPEGs that decode cleanly but slowly are being decoded ends the program promptly, the
  decodes ended unfinished instead of being waited for: split parts, split frames left unfinished
  for the next one, a whole frame, while the connection that sent them is made again, and beside
  the centre-region and audio streams.
"""
import re
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

winebench.arguments("zandrel", "fake_adb", "phonesim", "tessild")

FORWARDS = {
    winebench.SCREEN_PORT: "localabstract:zandrel_screen_mirror",
    winebench.AUDIO_PORT: "localabstract:zandrel_screen_audio",
    winebench.VIDEO_PORT: "localabstract:zandrel_center_roi_video",
}
PICTURE = ["--width", "360", "--height", "640", "--fps", "20"]
# The frame after this many good ones on the first screen connection has its JPEG damaged.
DAMAGE_AFTER = 60
# Pictures shown after the damaged one before the window counts as going on (a few seconds' worth).
SHOWN_AFTER_DAMAGE = 40
MIRROR_SEQUENCE = re.compile(r"\[zandrel\] mirror .* sequence=(\d+) ")
# The split frame of still top tiles whose last tile is never sent.
ABANDON_FRAME = 60
# Generous bounds for a loaded machine under Wine, not latency figures.
PICTURE_WAIT_S = 120
# The frame of many scans: on a phone screen's picture, idle scans enough that a decoder taking them
# all would be held for minutes (about 0.3 ms a scan whole, half that for a band of two), within
# the stream's payload limit.
MANY_SCANS_PICTURE = ["--width", "1080", "--height", "2400", "--fps", "10"]
MANY_SCANS = 1300000
# Dropping it and going on takes a loaded machine seconds; a decoder held by its scans, minutes
# (Esc then ended the program six minutes later).
MOVES_ON_S = 90
# Esc to the end of the program.
EXIT_LIMIT_S = 20
# Frames of two bands whose JPEGs decode cleanly but slowly (arithmetic coding, 500 DC scans restarting
# after every block: a second or more each at a phone screen's size), from the frame after this many on;
# Esc comes once this many of them were sent. The program ends its decodes rather than wait for them.
SLOW_AFTER = 20
SLOW_FRAMES_SENT = 3
SLOW_BANDS = ["--mode", "bands", "--parts", "2", "--type", "5"]
# Looks at the picture after the new connection, and after the phone sent again.
STILL_SAMPLES = 5


def lit_share(pixels):
    """The share of pixels that are not black: the phone's picture is, a dropped one is not."""
    return sum(1 for p in pixels if max(p) > 24) / max(len(pixels), 1)


class StreamsUnderWine(winebench.ZandrelTest):
    def start_phone(self, extra=()):
        # On the program's own screen port: in adb mode it connects there through its forward.
        return self.start_phonesim(args=PICTURE + list(extra), port=winebench.SCREEN_PORT)

    def forwards_made(self, port):
        return sum(1 for c in self.adb_calls() if c[-2:] == ["tcp:%d" % port, FORWARDS[port]])

    def test_missing_services_are_retried_without_making_their_forwards_again(self):
        phone = self.start_phone()
        self.start_zandrel(focus=False)
        # The screen stream comes up: the first picture's size reaches the daemon.
        self.assertIsNotNone(phone.wait_line(lambda l: l.startswith("fake_daemon: Config"), 0, 90), phone.lines()[-10:])
        self.assertTrue(winebench.wait_until(lambda: all(self.forwards_made(p) for p in FORWARDS), 30),
                        self.adb_calls())
        # Twenty seconds of refused audio and centre-region connections, many attempts each.
        time.sleep(20)
        made = {port: self.forwards_made(port) for port in FORWARDS}
        self.assertEqual(made, {port: 1 for port in FORWARDS}, self.adb_calls()[-30:])

    def test_a_phone_that_falls_silent_is_left_and_connected_again(self):
        phone = self.start_phone(["--stall-after", "40",
                                  "--audio-port", str(winebench.AUDIO_PORT), "--audio-stall-after", "100",
                                  "--roi-port", str(winebench.VIDEO_PORT), "--roi-full", "360x640",
                                  "--roi-silent-after", "40"])
        self.start_zandrel(focus=False)
        self.assertIsNotNone(phone.wait_line(lambda l: l == "phonesim roi request 1", 0, 90), phone.lines()[-10:])
        # Each stream went silent without closing; the program leaves it and comes back.
        self.assertIsNotNone(phone.wait_line(lambda l: l == "phonesim audio connection 2", 0, 60),
                             [line for line in phone.lines() if "audio" in line])
        self.assertIsNotNone(phone.wait_line(lambda l: l == "phonesim roi request 2", 0, 60),
                             [line for line in phone.lines() if "roi" in line])
        self.assertIsNotNone(phone.wait_line(lambda l: l == "phonesim screen connection 2", 0, 60),
                             [line for line in phone.lines() if "screen" in line])

    def picture_area(self):
        """The lower half of the client area, clear of the statistics panel."""
        x, y, w, h = self.client()
        return self.bench.pixels(x + 4, y + h // 2, x + w - 4, y + h - 4)

    def test_a_still_screen_keeps_its_picture_while_its_silent_connection_is_made_again(self):
        # The phone's screen stays still until the test lets it go on: only once the program has
        # left the silent connection and made a new one, and the picture was looked at then.
        resume = os.path.join(self.folder, "resume-screen")
        phone = self.start_phone(["--pause-after", "60", "--pause-until", resume])
        self.start_zandrel(focus=False)
        self.wait_fitted(PICTURE_WAIT_S)
        self.assertTrue(winebench.wait_until(lambda: lit_share(self.picture_area()) > 0.9, PICTURE_WAIT_S),
                        "no picture before the pause")
        paused = phone.wait_line(lambda l: l.startswith("phonesim screen paused"), 0, PICTURE_WAIT_S)
        self.assertIsNotNone(paused, phone.lines()[-10:])
        # Each sample notes whether the program had made a new connection before the picture was
        # looked at, and whether the phone had sent again by the time it had been.
        samples = []

        def sample():
            reconnected = phone.has("phonesim screen connection 2")
            lit = lit_share(self.picture_area())
            samples.append((lit, reconnected, phone.has("phonesim screen resumed")))
            time.sleep(0.2)

        def sample_until(done, limit_s):
            deadline = time.time() + limit_s
            while not done() and time.time() < deadline:
                sample()
            return done()

        self.assertTrue(sample_until(lambda: phone.has("phonesim screen connection 2"), PICTURE_WAIT_S),
                        "the silent connection was never left: %r" % phone.lines()[-10:])
        for _ in range(STILL_SAMPLES):
            sample()
        with open(resume, "w"):
            pass
        self.assertTrue(sample_until(lambda: phone.has("phonesim screen resumed"), PICTURE_WAIT_S),
                        "the phone never sent again: %r" % phone.lines()[-10:])
        for _ in range(STILL_SAMPLES):
            sample()
        dark = [i for i, (lit, _, _) in enumerate(samples) if lit <= 0.9]
        self.assertEqual(dark, [], "the picture went away %d of %d samples: %r" % (
            len(dark), len(samples), [(round(lit, 2), r, m) for lit, r, m in samples]))
        self.assertTrue(any(r and not m for _, r, m in samples),
                        "no sample between the new connection and the end of the pause: %r" % (
                            [line for line in phone.lines() if "screen" in line],))
        self.bench.screenshot(os.path.join(winebench.BUILD, "test-artifacts", "still-screen.png"))


    def picture_top(self):
        """The top quarter of the client area: the frame number and the square that moves each frame."""
        x, y, w, h = self.client()
        return self.bench.pixels(x + 4, y + 4, x + w - 4, y + h // 4)

    def test_a_damaged_jpeg_is_dropped_and_the_good_frames_after_it_show(self):
        monitor = winebench.DebugMonitor(self.bench)
        phone = self.start_phone(["--damage-jpeg", "huffman", "--damage-after", str(DAMAGE_AFTER)])
        self.start_zandrel(focus=False)
        self.wait_fitted(PICTURE_WAIT_S)
        self.assertIsNotNone(phone.wait_line(lambda l: l.startswith("phonesim screen damaged frame"), 0,
                                             PICTURE_WAIT_S), phone.lines()[-10:])
        self.assert_pictures_go_on(monitor, monitor.mark(), 90)
        self.bench.screenshot(os.path.join(winebench.BUILD, "test-artifacts", "after-damaged-jpeg.png"))

    def picture_bottom(self):
        """The bottom quarter of the client area: where an upside-down pattern changes each frame."""
        x, y, w, h = self.client()
        return self.bench.pixels(x + 4, y + h * 3 // 4, x + w - 4, y + h - 4)

    def test_split_frames_after_an_abandoned_one_show_with_their_still_tiles(self):
        monitor = winebench.DebugMonitor(self.bench)
        phone = self.start_phone(["--mode", "tiles", "--parts", "4", "--type", "7", "--skip", "--upside-down",
                                  "--abandon-frame", str(ABANDON_FRAME)])
        self.start_zandrel(focus=False)
        self.wait_fitted(PICTURE_WAIT_S)
        self.assertIsNotNone(phone.wait_line(lambda l: l.startswith("phonesim screen abandoned frame"), 0,
                                             PICTURE_WAIT_S), phone.lines()[-10:])
        self.assert_pictures_go_on(monitor, monitor.mark(), 90, self.picture_bottom)
        self.bench.screenshot(os.path.join(winebench.BUILD, "test-artifacts", "after-abandoned-frame.png"))
        top = self.picture_area_top()
        self.assertGreater(lit_share(top), 0.9, "the still top tiles are not shown")
        self.assertFalse(any(text in ("split part decode/reuse failed", "split stream state invalid - frame dropped")
                             for text in monitor.statuses()),
                         "an abandoned frame is no fault of the frames after it: %r" % monitor.statuses())

    def picture_area_top(self):
        """A strip of the upper half of the client area at its left edge, beside the statistics panel."""
        x, y, w, h = self.client()
        return self.bench.pixels(x + 1, y + 4, x + 7, y + h // 2 - 4)

    def assert_pictures_go_on(self, monitor, since, timeout, changing=None):
        """The program's own figures (a line with a picture shown a second or more after the last
        line), from the first one written after line since: the sequence number of the picture
        shown grows by SHOWN_AFTER_DAMAGE within timeout. A decoder that stopped at the damage
        writes no further line. And on the screen, the part of the picture that changes each frame
        (by default its top: the frame number, the moving square) keeps changing."""
        def sequence(line):
            m = MIRROR_SEQUENCE.search(line.partition(" ")[2])
            return int(m.group(1)) if m else None

        def figures():
            return [line.partition(" ")[2] for line in monitor.lines()[since:] if sequence(line) is not None]
        first = monitor.wait_line(lambda l: sequence(l) is not None, since, 60)
        self.assertIsNotNone(first, "no mirror figures after the damaged or abandoned frame")
        shown_then = sequence(monitor.lines()[first])
        self.assertIsNotNone(
            monitor.wait_line(lambda l: (sequence(l) or 0) >= shown_then + SHOWN_AFTER_DAMAGE, first, timeout),
            "the pictures stopped at the damaged or abandoned frame: %r" % figures()[-5:])
        changing = changing or self.picture_top
        before = changing()
        self.assertTrue(winebench.wait_until(lambda: changing() != before, 30),
                        "the picture stands still after the damaged or abandoned frame")

    def many_scans_are_dropped_at_once(self, mode, status, artifact):
        monitor = winebench.DebugMonitor(self.bench)
        phone = self.start_phonesim(args=MANY_SCANS_PICTURE + mode + [
            "--damage-jpeg", "scans", "--damage-scans", str(MANY_SCANS), "--damage-after", str(DAMAGE_AFTER)],
            port=winebench.SCREEN_PORT)
        self.start_zandrel(focus=False)
        self.wait_fitted(PICTURE_WAIT_S)
        self.assertIsNotNone(phone.wait_line(lambda l: l.startswith("phonesim screen damaged frame"), 0,
                                             PICTURE_WAIT_S), phone.lines()[-10:])
        sent = time.time()
        sent_at = monitor.mark()
        # From the start: the frame may be dropped before the phone's line is read here.
        self.assertIsNotNone(monitor.wait_status(lambda text: text == status, 0, MOVES_ON_S),
                             "the frame of many scans was not dropped: %r" % monitor.statuses())
        print("the frame of many scans was dropped %.1f s after it was sent" % (time.time() - sent))
        self.assert_pictures_go_on(monitor, sent_at, MOVES_ON_S)
        self.bench.screenshot(os.path.join(winebench.BUILD, "test-artifacts", artifact))
        self.assert_esc_ends_the_program()

    def assert_esc_ends_the_program(self):
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        pressed = time.time()
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)
        ended = time.time() - pressed
        print("the program ended %.1f s after Esc" % ended)
        self.assertLess(ended, EXIT_LIMIT_S)

    def test_a_whole_frame_of_many_scans_is_dropped_at_once_and_the_good_frames_after_it_show(self):
        self.many_scans_are_dropped_at_once([], "jpeg decode failed", "after-many-scans-whole.png")

    def test_a_band_of_many_scans_is_dropped_at_once_and_the_good_frames_after_it_show(self):
        self.many_scans_are_dropped_at_once(["--mode", "bands", "--parts", "2", "--type", "5"],
                                            "split part decode/reuse failed", "after-many-scans-split.png")

    def esc_with_slow_decodes_in_flight(self, extra, wait_for=None):
        phone = self.start_phonesim(args=MANY_SCANS_PICTURE + ["--slow-jpegs-after", str(SLOW_AFTER)] + extra,
                                    port=winebench.SCREEN_PORT)
        self.start_zandrel(focus=False)
        self.wait_fitted(PICTURE_WAIT_S)
        # Sent whole, so the frames before it are in the program, and their decodes under way.
        last = wait_for or "phonesim screen slow frame %d" % (SLOW_AFTER + SLOW_FRAMES_SENT)
        self.assertIsNotNone(phone.wait_line(lambda l: l.startswith(last), 0, PICTURE_WAIT_S), phone.lines()[-10:])
        self.assert_esc_ends_the_program()

    def test_esc_ends_the_program_while_split_parts_that_decode_slowly_are_in_flight(self):
        self.esc_with_slow_decodes_in_flight(SLOW_BANDS)

    def test_esc_ends_the_program_while_slow_split_frames_left_unfinished_are_in_flight(self):
        self.esc_with_slow_decodes_in_flight(SLOW_BANDS + ["--slow-parts-sent", "1"])

    def test_esc_ends_the_program_while_a_whole_frame_that_decodes_slowly_is_in_flight(self):
        self.esc_with_slow_decodes_in_flight([])

    def test_esc_ends_the_program_while_the_connection_of_slow_frames_is_made_again(self):
        # The phone closes the connection right after the slow frames: Esc comes while the program
        # waits to connect again.
        frames = SLOW_AFTER + SLOW_FRAMES_SENT
        self.esc_with_slow_decodes_in_flight(SLOW_BANDS + ["--frames", str(frames), "--log-connections"],
                                             "phonesim screen slow frame %d" % frames)

    def test_esc_ends_the_program_with_slow_decodes_beside_the_centre_region_and_audio_streams(self):
        self.esc_with_slow_decodes_in_flight(SLOW_BANDS + [
            "--audio-port", str(winebench.AUDIO_PORT), "--roi-port", str(winebench.VIDEO_PORT),
            "--roi-full", "360x640"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
