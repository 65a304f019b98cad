"""zandrel.exe under Wine while the input daemon link cannot come up: the window keeps answering
messages and painting the picture.

    zandrel_daemon_down_test.py ZANDREL_EXE FAKE_ADB_EXE WINDOW_PINGER PHONESIM

The simulated phone streams its picture, but nothing listens on the daemon's port 18889. First the
daemon's start command hangs in the fake adb (until the test lets it go, or the program's own time
limit for an adb run ends it); then every deployment runs to its end and fails at the dead port,
and the program keeps retrying. Through both, every message sent to the window is answered and the
picture keeps changing on the screen; the exit hotkey still ends the program.

A window that waited for the hanging step would answer only once the step had ended, so the
window's answers are checked against the fake adb (the step still running after them), not
against a time: on a loaded machine an answer may take seconds.
"""
import hashlib
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

EXE, FAKE_ADB, PINGER, PHONESIM = winebench.arguments("zandrel", "fake_adb", "window_pinger", "phonesim")

TITLE = "Zandrel"
PINGS = 40
# Asked while the start command hangs: few, so that even slow answers come within the program's time
# limit for that step.
HELD_PINGS = 10
PING_INTERVAL_MS = 50
# Only ends a pinger whose window never answers; far beyond a loaded machine's slowest answer.
PING_TIMEOUT_MS = 120000
# A hanging start command the program's time limit ended before the window's answers were in says
# nothing either way; the next deployment's start hangs again, and is asked about again.
HELD_TRIES = 3
# A deployment is some fifteen adb runs, each a Wine process start: a minute and more when loaded.
DEPLOYMENT_WAIT_S = 300
PICTURE_CHANGE_WAIT_S = 120


class DaemonDownUnderWine(winebench.ZandrelTest):
    # Pushed and "started" by the fake adb; nothing ever listens on the daemon's port.
    tessild = "stand-in"

    def setUp(self):
        super().setUp()
        self.release = os.path.join(self.folder, "release-start")
        scenario = os.path.join(self.folder, "scenario.txt")
        with open(scenario, "w") as f:
            # The daemon's start command hangs until the test creates the release file.
            f.write("match * shell nohup *\nwait-for %s\n" % winebench.wine_path(self.release))
        self.sim = self.start_phonesim(["--mode", "bands", "--parts", "4", "--fps", "15"], daemon=False)
        self.start_zandrel(["--host", "127.0.0.1", "--port", str(self.sim.port)],
                           extra_env={"ZANDREL_FAKE_ADB_SCENARIO": scenario}, focus=False)

    def start_commands(self):
        return sum(1 for call in self.adb_calls() if any(arg.startswith("nohup ") for arg in call))

    def start_hangs(self, count):
        """Whether the count-th start command is the last one and still runs."""
        return self.start_commands() == count and any("nohup " in c for c in winebench.adb_processes(self.folder))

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
        x, y, w, h = self.client()
        full = os.path.join(self.folder, "screen.png")
        self.bench.screenshot(full)
        rgb = subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "rgb:-"],
                             check=True, capture_output=True).stdout
        return hashlib.sha1(rgb).hexdigest()

    def picture_changes(self):
        first = self.client_digest()
        return winebench.wait_until(lambda: self.client_digest() != first, PICTURE_CHANGE_WAIT_S, 0.3)

    def answered_while_a_start_hung(self):
        """Pings the window while a start command hangs; whether every answer came before that
        command ended, at one of a few deployments."""
        held = 0
        for _ in range(HELD_TRIES):
            # The next start command that hangs: the one under way, or a later deployment's.
            if not winebench.wait_until(lambda: self.start_commands() > held and self.start_hangs(self.start_commands()),
                                        DEPLOYMENT_WAIT_S):
                return False
            held = self.start_commands()
            self.assert_all_answered(self.ping(HELD_PINGS), HELD_PINGS, "while an adb step of the deployment hung")
            if self.start_hangs(held):
                return True
        return False

    def test_window_answers_and_paints_while_the_daemon_link_is_down(self):
        # A deployment is under way and hangs in the daemon's start command.
        self.assertTrue(winebench.wait_until(lambda: self.start_commands() >= 1, DEPLOYMENT_WAIT_S),
                        "no deployment reached the daemon's start: %r" % self.adb_calls()[-10:])
        self.assertTrue(self.answered_while_a_start_hung(),
                        "the window answered only once the hanging start command had ended: %r" % self.adb_calls()[-10:])
        self.assertTrue(self.picture_changes(), "the picture stopped changing while the deployments hung")

        # The start command returns; the deployment then meets the dead port, and retries follow.
        with open(self.release, "w"):
            pass
        tried = self.start_commands()
        self.assert_all_answered(self.ping(PINGS * 3), PINGS * 3, "while connects to the dead daemon port failed")
        self.assertTrue(winebench.wait_until(lambda: self.start_commands() > tried, DEPLOYMENT_WAIT_S),
                        "the link was not tried again after the failed connect")
        self.assert_all_answered(self.ping(PINGS), PINGS, "while the link was retried")
        self.assertTrue(self.picture_changes(), "the picture stopped changing while the link was retried")

        # The exit hotkey still ends the program, a deployment running or not.
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(90), 0)

if __name__ == "__main__":
    unittest.main()
