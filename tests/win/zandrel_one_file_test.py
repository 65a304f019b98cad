"""The one-file build under Wine: zandrel.exe with adb appended as its tool bundle, tessild beside
it and nothing else (no adb beside it, none on the search path), plays the simulated phone.

    zandrel_one_file_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM TESSILD ZANDREL_BUNDLE [Class]

The bundle is made as a user makes it, with zandrel-bundle from a platform-tools folder, here the
fake adb as adb.exe beside two stand-in libraries. The program runs in adb mode: the screen stream
and the daemon link both go through the fake adb's forwards to the simulator (picture on the screen
port, fake daemon on the daemon port). The fake adb logs each command line as it got it, so the log
says which adb each run was.
"""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

winebench.DEFAULT_PATHS.setdefault("zandrel_bundle",
                                   os.path.join(winebench.BUILD, "dist", "linux-x86_64", "zandrel-bundle"))
EXE, FAKE_ADB, PHONESIM, TESSILD, BUNDLE_TOOL = winebench.arguments(
    "zandrel", "fake_adb", "phonesim", "tessild", "zandrel_bundle")

PICTURE = ["--width", "360", "--height", "640", "--fps", "10"]
BUNDLE_FOLDER = "\\zandrel_adb_bundle\\"
# The daemon link's own adb commands: its forward and the daemon's push.
DAEMON_FORWARD = "localabstract:zandrel_tessil"
# Generous bounds for a loaded machine under Wine, not latency figures.
PICTURE_WAIT_S = 90
DAEMON_WAIT_S = 90


def unescape_field(field):
    """A field of the fake adb's log as it was (the log writes backslashes, tabs and line ends escaped)."""
    named = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}
    return re.sub(r"\\(x[0-9A-Fa-f]{2}|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if len(m.group(1)) == 3 else named.get(m.group(1), m.group(1)),
                  field)


def make_one_file_build(workdir):
    """zandrel.exe with the fake adb and two stand-in libraries appended, as zandrel-bundle makes it."""
    tools = os.path.join(workdir, "platform-tools")
    os.makedirs(tools, exist_ok=True)
    with open(FAKE_ADB, "rb") as f, open(os.path.join(tools, "adb.exe"), "wb") as out:
        out.write(f.read())
    for name in ("AdbWinApi.dll", "AdbWinUsbApi.dll"):
        with open(os.path.join(tools, name), "wb") as out:
            out.write(b"stand-in for " + name.encode())
    bundled = os.path.join(workdir, "zandrel-one-file.exe")
    made = subprocess.run([BUNDLE_TOOL, EXE, tools, bundled], capture_output=True, text=True)
    if made.returncode != 0:
        raise RuntimeError("zandrel-bundle failed: %s %s" % (made.stdout, made.stderr))
    return bundled


class OneFileBuildUnderWine(winebench.ZandrelTest):
    def setUp(self):
        self.bench = winebench.Bench()
        self.addCleanup(self.bench.close)
        self.program = winebench.Zandrel(self.bench, tessild="real", exe=make_one_file_build(self.bench.workdir),
                                         adb_beside=False)
        # The log lies outside the program's folder: tessild is all there is beside zandrel.exe.
        self.program.adb_log = os.path.join(self.bench.workdir, "adb-calls.log")
        self.folder = self.program.folder
        self.proc = None
        self.window = None

    def raw_command_lines(self):
        """The command line of every adb run so far, as the run got it."""
        if not os.path.exists(self.program.adb_log):
            return []
        with open(self.program.adb_log, encoding="utf-8") as f:
            return [unescape_field(line.rstrip("\n").split("\t")[0]) for line in f if line.strip()]

    def test_a_key_tap_reaches_the_phone_through_the_bundled_adb(self):
        self.assertEqual(sorted(os.listdir(self.folder)), ["tessild", "zandrel.exe"])
        sim = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        self.start_zandrel()
        # The picture comes through the streams' adb (the bundle's)...
        self.program.wait_fitted(PICTURE_WAIT_S)
        # ...and the daemon link comes up too: the picture's size reaches the daemon.
        index = sim.wait_line(lambda l: l.startswith("fake_daemon: Config"), 0, DAEMON_WAIT_S)
        lines = self.raw_command_lines()
        self.assertIsNotNone(index, "the daemon link never came up; adb runs: %r" % lines[-20:])
        mark = sim.mark()
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window lost the keyboard focus")
        self.xdo("key", "a")
        down, _ = sim.wait_packet("Key", mark, code=30, down=1)
        self.assertIsNotNone(down, "no key-down for A: %r" % sim.lines()[mark:])
        self.assertIsNotNone(sim.wait_packet("Key", down, code=30, down=0)[0], "no key-up for A")

        # Every adb run was the extracted bundle's adb.exe, the daemon link's among them.
        self.assertTrue(lines)
        runs = [line.split('"')[1] if line.startswith('"') else line.split(" ")[0] for line in lines]
        self.assertEqual({BUNDLE_FOLDER in run and run.lower().endswith("\\adb.exe") for run in runs}, {True},
                         sorted(set(runs)))
        daemon_runs = [line for line in lines if DAEMON_FORWARD in line or " push " in line]
        self.assertTrue(any(" push " in line for line in daemon_runs), lines)
        self.assertTrue(any(DAEMON_FORWARD in line for line in daemon_runs), lines)
        # Still nothing beside the program but the daemon: the bundle went to the temporary folder.
        self.assertEqual(sorted(os.listdir(self.folder)), ["tessild", "zandrel.exe"])


if __name__ == "__main__":
    unittest.main()
