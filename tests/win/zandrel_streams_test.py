"""zandrel.exe under Wine against the simulated phone: its three streams reconnect without churn.

    zandrel_streams_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM TESSILD

- While the audio and centre-region services are missing, their connections are retried without
  making their adb forwards again: each of the three forwards is made once.
- A phone that stops sending on every stream without closing them (phonesim's stall options) is
  left after a few silent seconds: the program connects again on all three, and the centre region
  asks for its video again.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402


def _arg(default):
    return os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else default)


BUILD = os.path.join(winebench.REPO, "build")
EXE = _arg(os.path.join(BUILD, "dist", "win64", "zandrel.exe"))
FAKE_ADB = _arg(os.path.join(BUILD, "win64", "tests", "tools", "fake_adb", "fake_adb.exe"))
PHONESIM = _arg(os.path.join(BUILD, "dist", "linux-x86_64", "phonesim"))
TESSILD = _arg(os.path.join(BUILD, "dist", "android-arm64", "tessild"))

FORWARDS = {
    27183: "localabstract:zandrel_screen_mirror",
    27184: "localabstract:zandrel_screen_audio",
    27185: "localabstract:zandrel_center_roi_video",
}
PICTURE = ["--width", "360", "--height", "640", "--fps", "20"]


class Phone:
    """phonesim on the fixed stream ports, with the fake daemon; its output kept line by line."""

    def __init__(self, bench, extra):
        args = [PHONESIM, "--port", "27183", "--daemon-port", "18889"] + PICTURE + extra
        self.proc = bench.spawn_native(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        if not winebench.wait_until(lambda: self.has("phonesim listening"), 20):
            raise AssertionError("phonesim did not start: %r" % self.lines)

    def _read(self):
        for raw in self.proc.stdout:
            with self._lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def has(self, text):
        with self._lock:
            return any(text in line for line in self.lines)

    def stop(self):
        """Ends phonesim the way a user would (SIGTERM) and returns its closing line."""
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=20)
        time.sleep(0.2)
        with self._lock:
            return [line for line in self.lines if line.startswith("phonesim served")]


class StreamsUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zandrel-streams-")
        shutil.copy(EXE, self.folder)
        shutil.copy(FAKE_ADB, os.path.join(self.folder, "adb.exe"))
        shutil.copy(TESSILD, os.path.join(self.folder, "tessild"))
        self.adb_log = os.path.join(self.folder, "adb-calls.log")
        self.bench = winebench.Bench()
        self.addCleanup(self.bench.close)
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start(self):
        proc = self.bench.spawn(os.path.join(self.folder, "zandrel.exe"), [], cwd=self.folder,
                                extra_env={"ZANDREL_FAKE_ADB_LOG": self.adb_log})
        self.assertIsNotNone(self.bench.wait_for_window("^Zandrel$", timeout=90), "the main window never appeared")
        return proc

    def adb_calls(self):
        if not os.path.exists(self.adb_log):
            return []
        with open(self.adb_log, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t")[1:] for line in f if line.strip()]

    def forwards_made(self, port):
        return sum(1 for c in self.adb_calls() if c[-2:] == ["tcp:%d" % port, FORWARDS[port]])

    def test_missing_services_are_retried_without_making_their_forwards_again(self):
        phone = Phone(self.bench, [])
        self.addCleanup(phone.stop)
        self.start()
        # The screen stream comes up: the first picture's size reaches the daemon.
        self.assertTrue(winebench.wait_until(lambda: phone.has("fake_daemon: Config"), 90), phone.lines[-10:])
        self.assertTrue(winebench.wait_until(lambda: all(self.forwards_made(p) for p in FORWARDS), 30),
                        self.adb_calls())
        # Twenty seconds of refused audio and centre-region connections, many attempts each.
        time.sleep(20)
        made = {port: self.forwards_made(port) for port in FORWARDS}
        self.assertEqual(made, {27183: 1, 27184: 1, 27185: 1}, self.adb_calls())

    def test_a_phone_that_falls_silent_is_left_and_connected_again(self):
        phone = Phone(self.bench, ["--stall-after", "40", "--audio-port", "27184", "--audio-stall-after", "100",
                                   "--roi-port", "27185", "--roi-full", "360x640", "--roi-stall-after", "40"])
        self.start()
        self.assertTrue(winebench.wait_until(lambda: phone.has("phonesim roi request 1"), 90), phone.lines[-10:])
        # Each stream went silent without closing; the program leaves it and comes back.
        self.assertTrue(winebench.wait_until(lambda: phone.has("phonesim audio connection 2"), 60),
                        [line for line in phone.lines if "audio" in line])
        self.assertTrue(winebench.wait_until(lambda: phone.has("phonesim roi request 2"), 60),
                        [line for line in phone.lines if "roi" in line])
        served = phone.stop()
        self.assertEqual(len(served), 1, phone.lines[-10:])
        connections = int(served[0].split()[2])
        self.assertGreaterEqual(connections, 2, served[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
