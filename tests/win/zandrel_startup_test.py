"""zandrel.exe under Wine: opens its window where it should, idles quietly, and ends with 0."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402
from winebench import AUDIO_PORT, DAEMON_PORT, VIDEO_PORT  # noqa: E402

EXE, FAKE_ADB, BASELINE = winebench.arguments("zandrel", "fake_adb", "second_window")
ARTIFACTS = winebench.ARTIFACTS
# On Windows the idle pattern (two zero-length sleeps, one wait of at most 1 ms) stays well under
# 5 % of a core. Under Wine every queue look costs a round trip to the wineserver, so the same
# pattern alone costs about that much; the program's own idle work is measured on top of it.
# A loaded machine makes every round trip dearer, and the program waits on more things than the
# bare loop, so its share grows faster with the load: the bound scales with the loop measured
# beside it. A loop that spins or redraws while idle takes many times more.
IDLE_CPU_LIMIT_PERCENT = 5.0
IDLE_RATIO_OVER_BASELINE = 2.5
IDLE_EXTRA_OVER_BASELINE_PERCENT = 3.0


def process_cpu_seconds(proc):
    """User and system time of the Windows process (wine runs it in the process it started)."""
    with open("/proc/%d/stat" % proc.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class QuietPhone:
    """A phone that is connected and has nothing to say: the screen stream, the audio stream, the
    centre-region video and the daemon's forward accept and hold their connections, so the program
    sits idle with its links up."""

    def __init__(self):
        self.screen = winebench.PortHolder(0)
        self.daemon = winebench.PortHolder(DAEMON_PORT)
        self.audio = winebench.PortHolder(AUDIO_PORT)
        self.video = winebench.PortHolder(VIDEO_PORT)
        self.screen_port = self.screen.port

    @property
    def daemon_connections(self):
        return self.daemon.connections

    def close(self):
        for holder in (self.screen, self.daemon, self.audio, self.video):
            holder.close()


class ProgramStart(winebench.ZandrelTest):
    def start(self, args=()):
        return self.start_zandrel(args), self.window


class StartupUnderWine(ProgramStart):
    def test_device_choice_asks_adb_for_its_devices(self):
        proc, _ = self.start()
        self.bench.key("Escape")
        self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)
        calls = self.adb_calls()
        self.assertGreaterEqual(len(calls), 2, calls)
        self.assertEqual(calls[:2], [["start-server"], ["devices"]])

    def test_serial_option_skips_the_device_list(self):
        proc, _ = self.start(["--serial", "R58M123"])
        self.bench.key("Escape")
        self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)
        calls = self.adb_calls()
        # The device choice would be the first two calls; the daemon link's own checks come later.
        self.assertNotEqual(calls[:1], [["start-server"]], calls)
        self.assertNotIn(["devices"], calls)

    def test_closing_the_window_ends_with_zero(self):
        proc, window = self.start()
        time.sleep(0.5)
        self.bench.key("alt+F4")
        self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)



class IdleUnderWine(ProgramStart):
    """The program's idle CPU time (run while nothing else of the suite runs)."""

    @staticmethod
    def idle_percents(procs, windows=5, seconds=2.0):
        """CPU use of each process in the same time windows, so a loaded machine weighs on all alike."""
        samples = [[] for _ in procs]
        for _ in range(windows):
            before, t0 = [process_cpu_seconds(p) for p in procs], time.time()
            time.sleep(seconds)
            elapsed = time.time() - t0
            for i, p in enumerate(procs):
                samples[i].append((process_cpu_seconds(p) - before[i]) / elapsed * 100)
        return samples

    def test_window_opens_at_its_place_idles_and_ends_on_escape(self):
        bench = self.bench
        phone = QuietPhone()
        self.addCleanup(phone.close)
        proc, window = self.start(["--host", "127.0.0.1", "--port", str(phone.screen_port)])
        self.assertTrue(winebench.wait_until(lambda: phone.daemon_connections > 0, 30), "the daemon link never came up")
        self.assertTrue(winebench.wait_until(lambda: bench.window_geometry(window).get("WIDTH") == 720, 10))
        geometry = bench.window_geometry(window)
        self.assertEqual((geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]), (100, 100, 720, 220))
        time.sleep(1.0)
        bench.screenshot(os.path.join(ARTIFACTS, "startup-window.png"))

        # The bare idle loop runs beside the program and is measured in the same windows.
        baseline = bench.spawn(BASELINE, [])
        self.assertIsNotNone(bench.wait_for_window("^IdleLoopBaseline$", timeout=60))
        if not bench.wait_for_focus(window, 2):
            # The baseline took the foreground: a click on the program's caption gives it back.
            bench.xdo("mousemove", "--sync", geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + 10, "click", "1")
            self.assertTrue(bench.wait_for_focus(window), "the main window did not take the focus back")
        samples, floor_samples = self.idle_percents([proc, baseline])
        print("idle CPU of one core: zandrel %s %%; the bare idle loop %s %%" %
              (", ".join("%.1f" % v for v in samples), ", ".join("%.1f" % v for v in floor_samples)))
        # The quietest window: other work on a loaded machine only ever adds to it.
        ours = min(samples)
        floor = min(floor_samples)
        allowed = max(IDLE_CPU_LIMIT_PERCENT, IDLE_RATIO_OVER_BASELINE * floor + IDLE_EXTRA_OVER_BASELINE_PERCENT)
        self.assertLess(ours, allowed, "zandrel idles at %.1f %% of a core, the bare idle loop at %.1f %%" % (ours, floor))
        winebench.end_group(baseline)
        if not bench.wait_for_focus(window, 5):
            # The baseline held the foreground when it ended: give it back for the Escape.
            bench.xdo("mousemove", "--sync", geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + 10, "click", "1")
            self.assertTrue(bench.wait_for_focus(window), "the main window did not take the focus back")

        bench.key("Escape")
        self.assertEqual(proc.wait(timeout=winebench.EXIT_WAIT_S), 0)

if __name__ == "__main__":
    unittest.main(verbosity=2)
