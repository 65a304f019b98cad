"""zandrel.exe under Wine: opens its window where it should, idles quietly, and ends with 0."""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

EXE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(winebench.REPO, "build", "dist", "win64", "zandrel.exe"))
FAKE_ADB = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                           os.path.join(winebench.REPO, "build", "win64", "tests", "tools", "fake_adb", "fake_adb.exe"))
BASELINE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                           os.path.join(winebench.REPO, "build", "win64", "tests", "win", "idle_loop_baseline.exe"))
TESSILD = os.path.join(winebench.REPO, "build", "dist", "android-arm64", "tessild")
ARTIFACTS = os.path.join(winebench.REPO, "build", "test-artifacts")
# On Windows the idle pattern (two zero-length sleeps, one wait of at most 1 ms) stays well under
# 5 % of a core. Under Wine every queue look costs a round trip to the wineserver, so the same
# pattern alone costs about that much; the program's own idle work is measured on top of it.
IDLE_CPU_LIMIT_PERCENT = 5.0
IDLE_EXTRA_OVER_BASELINE_PERCENT = 3.0


def process_cpu_seconds(proc):
    """User and system time of the Windows process (wine runs it in the process it started)."""
    with open("/proc/%d/stat" % proc.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


DAEMON_PORT = 18889
AUDIO_PORT = 27184
VIDEO_PORT = 27185


class QuietPhone:
    """A phone that is connected and has nothing to say: the screen stream, the audio stream, the
    centre-region video and the daemon's forward accept and hold their connections, so the program
    sits idle with its links up."""

    def __init__(self):
        self.screen = self._listen(0)
        self.daemon = self._listen(DAEMON_PORT)
        self.audio = self._listen(AUDIO_PORT)
        self.video = self._listen(VIDEO_PORT)
        self.screen_port = self.screen.getsockname()[1]
        self.held = []
        self.daemon_connections = 0
        for sock, is_daemon in ((self.screen, False), (self.daemon, True), (self.audio, False), (self.video, False)):
            threading.Thread(target=self._accept, args=(sock, is_daemon), daemon=True).start()

    @staticmethod
    def _listen(port, timeout=180):
        # The daemon's port is fixed and one per machine: while another program holds it, wait.
        deadline = time.time() + timeout
        while True:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                sock.bind(("127.0.0.1", port))
            except OSError:
                sock.close()
                if time.time() >= deadline:
                    raise
                time.sleep(0.5)
                continue
            sock.listen(8)
            return sock

    def _accept(self, sock, is_daemon):
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            self.held.append(conn)
            if is_daemon:
                self.daemon_connections += 1

    def close(self):
        for sock in [self.screen, self.daemon, self.audio, self.video] + self.held:
            sock.close()


class StartupUnderWine(unittest.TestCase):
    def setUp(self):
        # The program's folder as a user has it: zandrel.exe with adb.exe beside it.
        self.folder = tempfile.mkdtemp(prefix="zandrel-startup-")
        shutil.copy(EXE, self.folder)
        shutil.copy(FAKE_ADB, os.path.join(self.folder, "adb.exe"))
        # The daemon the program pushes to the phone lies beside it, as the deliverables are laid out.
        shutil.copy(TESSILD, os.path.join(self.folder, "tessild"))
        self.adb_log = os.path.join(self.folder, "adb-calls.log")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, bench, args=()):
        proc = bench.spawn(os.path.join(self.folder, "zandrel.exe"), list(args), cwd=self.folder,
                           extra_env={"ZANDREL_FAKE_ADB_LOG": self.adb_log})
        window = bench.wait_for_window("^Zandrel$", timeout=60)
        self.assertIsNotNone(window, "the main window never appeared")
        self.assertTrue(bench.wait_for_focus(window), "the main window never got the keyboard focus")
        return proc, window

    def adb_calls(self):
        if not os.path.exists(self.adb_log):
            return []
        with open(self.adb_log, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t")[1:] for line in f if line.strip()]

    def test_device_choice_asks_adb_for_its_devices(self):
        with winebench.Bench() as bench:
            proc, _ = self.start(bench)
            bench.key("Escape")
            self.assertEqual(proc.wait(timeout=20), 0)
        calls = self.adb_calls()
        self.assertGreaterEqual(len(calls), 2, calls)
        self.assertEqual(calls[:2], [["start-server"], ["devices"]])

    def test_serial_option_skips_the_device_list(self):
        with winebench.Bench() as bench:
            proc, _ = self.start(bench, ["--serial", "R58M123"])
            bench.key("Escape")
            self.assertEqual(proc.wait(timeout=20), 0)
        calls = self.adb_calls()
        # The device choice would be the first two calls; the daemon link's own checks come later.
        self.assertNotEqual(calls[:1], [["start-server"]], calls)
        self.assertNotIn(["devices"], calls)

    def idle_percent(self, proc, windows=5, seconds=2.0):
        """The least of several windows: other work on a loaded machine only ever adds to it."""
        samples = []
        for _ in range(windows):
            before, t0 = process_cpu_seconds(proc), time.time()
            time.sleep(seconds)
            samples.append((process_cpu_seconds(proc) - before) / (time.time() - t0) * 100)
        return min(samples), samples

    def test_window_opens_at_its_place_idles_and_ends_on_escape(self):
        with winebench.Bench() as bench:
            baseline = bench.spawn(BASELINE, [])
            self.assertIsNotNone(bench.wait_for_window("^IdleLoopBaseline$", timeout=60))
            time.sleep(1.0)
            floor, floor_samples = self.idle_percent(baseline)
            os.killpg(baseline.pid, 9)
            baseline.wait(timeout=10)

            phone = QuietPhone()
            self.addCleanup(phone.close)
            proc, window = self.start(bench, ["--host", "127.0.0.1", "--port", str(phone.screen_port)])
            self.assertTrue(winebench.wait_until(lambda: phone.daemon_connections > 0, 30), "the daemon link never came up")
            self.assertTrue(winebench.wait_until(lambda: bench.window_geometry(window).get("WIDTH") == 720, 10))
            geometry = bench.window_geometry(window)
            self.assertEqual((geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]), (100, 100, 720, 220))
            time.sleep(1.0)
            bench.screenshot(os.path.join(ARTIFACTS, "startup-window.png"))

            ours, samples = self.idle_percent(proc)
            print("idle CPU of one core: zandrel %s %%; the bare idle loop %s %%" %
                  (", ".join("%.1f" % v for v in samples), ", ".join("%.1f" % v for v in floor_samples)))
            self.assertLess(ours, max(IDLE_CPU_LIMIT_PERCENT, floor + IDLE_EXTRA_OVER_BASELINE_PERCENT))

            bench.key("Escape")
            self.assertEqual(proc.wait(timeout=20), 0)

    def test_closing_the_window_ends_with_zero(self):
        with winebench.Bench() as bench:
            proc, window = self.start(bench)
            time.sleep(0.5)
            bench.key("alt+F4")
            self.assertEqual(proc.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
