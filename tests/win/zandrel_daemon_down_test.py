"""zandrel.exe under Wine while the input daemon link cannot come up: the window keeps answering
messages and painting the picture.

    zandrel_daemon_down_test.py ZANDREL_EXE FAKE_ADB_EXE WINDOW_PINGER PHONESIM

The simulated phone streams its picture, but nothing listens on the daemon's port 18889. First the
daemon's start command hangs in the fake adb (until the test lets it go); then every deployment runs
to its end and fails at the dead port, and the program keeps retrying. Through both, every message
sent to the window is answered and the picture keeps changing on the screen; the exit hotkey
still ends the program.
"""
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402


def _arg(default):
    return os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else default)


BUILD = os.path.join(winebench.REPO, "build")
EXE = _arg(os.path.join(BUILD, "dist", "win64", "zandrel.exe"))
FAKE_ADB = _arg(os.path.join(BUILD, "win64", "tests", "tools", "fake_adb", "fake_adb.exe"))
PINGER = _arg(os.path.join(BUILD, "win64", "tests", "win", "window_pinger.exe"))
PHONESIM = _arg(os.path.join(BUILD, "dist", "linux-x86_64", "phonesim"))

DAEMON_PORT = 18889
TITLE = "Zandrel"
PINGS = 40
PING_INTERVAL_MS = 50
# Far beyond any answer of a window that is not blocked; a window blocked in an adb step does not
# answer before that step ends, which the test holds back for longer.
PING_TIMEOUT_MS = 15000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def port_listened(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


class DaemonDownUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zandrel-daemon-down-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        if port_listened(DAEMON_PORT):
            self.skipTest("something listens on the daemon port %d on this machine" % DAEMON_PORT)
        shutil.copy(EXE, os.path.join(self.folder, "zandrel.exe"))
        shutil.copy(FAKE_ADB, os.path.join(self.folder, "adb.exe"))
        with open(os.path.join(self.folder, "tessild"), "wb") as f:
            f.write(b"stand-in daemon that never listens\n")
        self.adb_log = os.path.join(self.folder, "adb.log")
        self.release = os.path.join(self.folder, "release-start")
        scenario = os.path.join(self.folder, "scenario.txt")
        with open(scenario, "w") as f:
            # The daemon's start command hangs until the test creates the release file.
            f.write("match * shell nohup *\nwait-for %s\n" % self._wine_path(self.release))
        self.addCleanup(self._end_stragglers)
        self.bench = winebench.Bench()
        self.addCleanup(self.bench.close)
        port = free_port()
        log = os.path.join(self.folder, "phonesim.log")
        with open(log, "w") as out:
            self.sim = self.bench.spawn_native([PHONESIM, "--port", str(port), "--mode", "bands", "--parts", "4",
                                                "--fps", "15"], stdout=out, stderr=subprocess.STDOUT)
        self.assertTrue(winebench.wait_until(lambda: "phonesim listening" in read(log), 20), read(log))
        self.proc = self.bench.spawn(os.path.join(self.folder, "zandrel.exe"), ["--host", "127.0.0.1", "--port", str(port)],
                                     cwd=self.folder,
                                     extra_env={"ZANDREL_FAKE_ADB_LOG": self._wine_path(self.adb_log),
                                                "ZANDREL_FAKE_ADB_SCENARIO": self._wine_path(scenario)})
        self.window = self.bench.wait_for_window("^%s$" % TITLE, timeout=90)
        self.assertIsNotNone(self.window, "the main window never appeared")

    @staticmethod
    def _wine_path(path):
        return "Z:" + path.replace("/", "\\")

    def _end_stragglers(self):
        tag = os.path.basename(self.folder).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if tag in f.read():
                        os.kill(int(pid), 9)
            except OSError:
                pass

    def start_commands(self):
        return read(self.adb_log).count("nohup")

    def ping(self, count):
        """Sends count messages to the window; returns the pinger's lines."""
        r = self.bench.run_native(["wine", PINGER, TITLE, str(count), str(PING_INTERVAL_MS), str(PING_TIMEOUT_MS)],
                                  timeout=count * (PING_TIMEOUT_MS / 1000 + 1) + 120)
        return [line.strip() for line in r.stdout.splitlines() if line.strip()]

    def assert_all_answered(self, lines, count, when):
        unanswered = [line for line in lines if not line.startswith("answered") and line != "done"]
        self.assertEqual(unanswered, [], "the window did not answer %s: %s" % (when, lines[-5:]))
        self.assertEqual(sum(1 for line in lines if line.startswith("answered")), count, lines[-5:])

    def client_digest(self):
        g = self.bench.window_geometry(self.window)
        x, y, w, h = g["X"] + 4, g["Y"] + 23, g["WIDTH"] - 8, g["HEIGHT"] - 27
        full = os.path.join(self.folder, "screen.png")
        self.bench.screenshot(full)
        rgb = subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "rgb:-"],
                             check=True, capture_output=True).stdout
        return hashlib.sha1(rgb).hexdigest()

    def picture_changes(self, timeout=30):
        first = self.client_digest()
        return winebench.wait_until(lambda: self.client_digest() != first, timeout, 0.3)

    def test_window_answers_and_paints_while_the_daemon_link_is_down(self):
        # A deployment is under way and hangs in the daemon's start command.
        self.assertTrue(winebench.wait_until(lambda: self.start_commands() >= 1, 120),
                        "no deployment reached the daemon's start: " + read(self.adb_log)[-2000:])
        self.assert_all_answered(self.ping(PINGS), PINGS, "while an adb step of the deployment hung")
        self.assertTrue(self.picture_changes(), "the picture stopped changing while an adb step hung")
        self.assertFalse(os.path.exists(self.release))

        # The start command returns; the deployment then meets the dead port, and retries follow.
        with open(self.release, "w"):
            pass
        self.assert_all_answered(self.ping(PINGS * 3), PINGS * 3, "while connects to the dead daemon port failed")
        self.assertTrue(winebench.wait_until(lambda: self.start_commands() >= 2, 120),
                        "the link was not tried again after the failed connect")
        self.assert_all_answered(self.ping(PINGS), PINGS, "while the link was retried")
        self.assertTrue(self.picture_changes(), "the picture stopped changing while the link was retried")

        # The exit hotkey still ends the program, a deployment running or not.
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        self.bench.key("Escape")
        self.assertTrue(winebench.wait_until(lambda: self.proc.poll() is not None, 90), "the program did not end")
        self.assertEqual(self.proc.returncode, 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
