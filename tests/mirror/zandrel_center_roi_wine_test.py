"""zandrel.exe under Wine with phonesim's centre-region port on 27185: start-up builds the centre-region
receiver on the presenter's device, which puts the adb forward in place, asks for the video with
"ZDVIDEO\\n" and, Wine having no video decoding, keeps running on hard-failure pictures until Escape
ends the program with 0.

usage: zandrel_center_roi_wine_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win"))
import winebench  # noqa: E402

EXE, FAKE_ADB, PHONESIM = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
ROI_PORT = 27185
ARTIFACTS = os.path.join(winebench.REPO, "build", "test-artifacts")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CentreRegionUnderWine(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(PHONESIM):
            self.skipTest("phonesim not built (host build)")
        self.folder = tempfile.mkdtemp(prefix="zandrel-roi-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        shutil.copy(EXE, self.folder)
        shutil.copy(FAKE_ADB, os.path.join(self.folder, "adb.exe"))
        self.adb_log = os.path.join(self.folder, "adb-calls.log")
        self.bench = winebench.Bench()
        self.addCleanup(self.bench.close)
        self.lines = []
        self.lock = threading.Lock()

    def start_phonesim(self, screen_port, timeout=40):
        # 27185 is one per machine: while another program holds it phonesim ends at once; try again.
        deadline = time.time() + timeout
        while True:
            proc = self.bench.spawn_native([PHONESIM, "--port", str(screen_port), "--fps", "10",
                                            "--roi-port", str(ROI_PORT), "--roi-codec", "640x360",
                                            "--roi-full", "720x1280", "--roi-fps", "30"],
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            with self.lock:
                self.lines = []
            threading.Thread(target=self._read, args=(proc,), daemon=True).start()
            if winebench.wait_until(lambda: self.has("phonesim roi listening") or proc.poll() is not None, 10) \
                    and self.has("phonesim roi listening"):
                return proc
            if proc.poll() is None or time.time() >= deadline:
                raise RuntimeError("phonesim did not start: %r" % self.lines)
            proc.wait()
            time.sleep(0.5)

    def _read(self, proc):
        for raw in iter(proc.stdout.readline, b""):
            with self.lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def has(self, prefix):
        with self.lock:
            return any(line.startswith(prefix) for line in self.lines)

    def adb_calls(self):
        if not os.path.exists(self.adb_log):
            return []
        with open(self.adb_log, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t")[1:] for line in f if line.strip()]

    def test_the_program_requests_the_video_and_survives_its_hard_failure(self):
        screen_port = free_port()
        self.start_phonesim(screen_port)
        proc = self.bench.spawn(os.path.join(self.folder, "zandrel.exe"),
                                ["--host", "127.0.0.1", "--port", str(screen_port)], cwd=self.folder,
                                extra_env={"ZANDREL_FAKE_ADB_LOG": self.adb_log})
        window = self.bench.wait_for_window("^Zandrel$", timeout=60)
        self.assertIsNotNone(window, "the main window never appeared")
        self.assertTrue(winebench.wait_until(lambda: self.has("phonesim roi request 1"), 30),
                        "the program never asked for the centre-region video: %r" % self.lines[-10:])
        forwards = [c for c in self.adb_calls() if "forward" in c]
        self.assertTrue(any("tcp:27185" in c and "localabstract:zandrel_center_roi_video" in c for c in forwards),
                        forwards)
        # Packets keep coming; every one becomes a hard-failure picture in the centre-region slot.
        time.sleep(3.0)
        self.assertIsNone(proc.poll(), "the program ended while the centre-region video ran")
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.bench.screenshot(os.path.join(ARTIFACTS, "centre-region-hard-fail.png"))
        self.assertTrue(self.bench.wait_for_focus(window), "the main window never got the keyboard focus")
        self.bench.key("Escape")
        self.assertEqual(proc.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
