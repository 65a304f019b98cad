"""The one-file build under Wine: zandrel.exe with adb appended as its tool bundle, tessild beside
it and nothing else (no adb beside it, none on the search path), plays the simulated phone.

    zandrel_one_file_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM TESSILD ZANDREL_BUNDLE [Class]

The bundle is made as a user makes it, with zandrel-bundle from a platform-tools folder, here the
fake adb as adb.exe beside two stand-in libraries. The program runs in adb mode: the screen stream
and the daemon link both go through the fake adb's forwards to the simulator (picture on the screen
port, fake daemon on the daemon port). The fake adb logs each command line as it got it, so the log
says which adb each run was. A second case lays the program and %TEMP% under a user's name of
blanks and Chinese characters, with another adb on the search path that must never run; a third
gives a %TEMP% where the bundle cannot be unpacked; a fourth plays the plain build (no bundle) with
adb on the search path only.
"""
import os
import re
import shutil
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
# A user whose name holds a blank and Chinese characters; the program lies on that user's desktop.
USER_FOLDER = "张 三"
PLAYER_FOLDER = os.path.join(USER_FOLDER, "桌面", "zandrel 游戏")
REMOTE_DAEMON = "/data/local/tmp/tessild"
# The picture's status once its forward stands, before the serial and the adb's source label.
FORWARD_MADE = "ADB已连接：端口 27183"


def unescape_field(field):
    """A field of the fake adb's log as it was (the log writes backslashes, tabs and line ends escaped)."""
    named = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}
    return re.sub(r"\\(x[0-9A-Fa-f]{2}|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if len(m.group(1)) == 3 else named.get(m.group(1), m.group(1)),
                  field)


def split_runs(adb_log):
    """(program, arguments) of every adb run so far: the program as the command line names it,
    the arguments as the fake adb's CommandLineToArgvW split them."""
    if not os.path.exists(adb_log):
        return []
    runs = []
    with open(adb_log, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            fields = [unescape_field(field) for field in line.rstrip("\n").split("\t")]
            raw = fields[0]
            program = raw.split('"')[1] if raw.startswith('"') else raw.split(" ")[0]
            runs.append((program, fields[1:]))
    return runs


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
        self.one_file_exe = make_one_file_build(self.bench.workdir)
        self.program = winebench.Zandrel(self.bench, tessild="real", exe=self.one_file_exe, adb_beside=False)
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

    def split_runs(self):
        return split_runs(self.program.adb_log)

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

    def start_in_a_session(self, program, temp, extra_env=None):
        """Starts the program with %TEMP% set to temp and an adb on the search path (the fake adb in
        a folder of its own)."""
        path_tools = os.path.join(self.bench.workdir, "path-tools")
        os.makedirs(path_tools)
        shutil.copy(FAKE_ADB, os.path.join(path_tools, "adb.exe"))
        # Wine takes %TEMP% from its registry, not from the environment it starts with: a command
        # shell sets it for the program as the user's session would. The words go as separate
        # arguments, so Wine quotes none of them and the shell gets the blank as typed.
        temp_windows = winebench.wine_path(temp)
        shell = "set TMP=%s& set TEMP=%s& zandrel.exe" % (temp_windows, temp_windows)
        self.assertNotIn("  ", shell)
        env = {"ZANDREL_FAKE_ADB_LOG": program.adb_log, "WINEPATH": winebench.wine_path(path_tools)}
        env.update(extra_env or {})
        self.proc = self.bench.spawn("cmd", ["/c"] + shell.split(" "), cwd=program.folder, extra_env=env)
        self.window = program.wait_main_window()

    def play_a_key(self, sim):
        index = sim.wait_line(lambda l: l.startswith("fake_daemon: Config"), 0, DAEMON_WAIT_S)
        self.assertIsNotNone(index, "the daemon link never came up; adb runs: %r" % self.split_runs()[-20:])
        mark = sim.mark()
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window lost the keyboard focus")
        self.xdo("key", "a")
        self.assertIsNotNone(sim.wait_packet("Key", mark, code=30, down=1)[0], "no key-down for A: %r" %
                             sim.lines()[mark:])

    def test_under_a_users_name_of_blanks_and_chinese_the_bundles_adb_deploys_with_another_adb_on_the_path(self):
        # The program's folder and %TEMP% both lie under the user's name, and an adb on the search
        # path stands ready: the bundle's adb runs every command, the daemon link's too, and gets
        # the daemon's path back exactly as it is on the disk.
        program = winebench.Zandrel(self.bench, tessild="real", exe=self.one_file_exe, adb_beside=False,
                                    folder_name=PLAYER_FOLDER)
        program.adb_log = self.program.adb_log
        self.program = program
        temp = os.path.join(self.bench.workdir, USER_FOLDER, "AppData", "Local", "Temp")
        phone = os.path.join(self.bench.workdir, "phone")
        os.makedirs(phone)
        sim = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        self.start_in_a_session(program, temp, {"ZANDREL_FAKE_ADB_PHONE_DIR": winebench.wine_path(phone)})
        program.wait_fitted(PICTURE_WAIT_S)
        self.play_a_key(sim)

        runs = self.split_runs()
        bundled = winebench.wine_path(temp) + BUNDLE_FOLDER
        self.assertEqual({run.startswith(bundled) and run.lower().endswith("\\adb.exe") for run, _ in runs}, {True},
                         sorted({run for run, _ in runs}))
        self.assertTrue(any(DAEMON_FORWARD in args for _, args in runs), runs)
        pushes = [args[args.index("push") + 1:] for _, args in runs if "push" in args]
        daemon_file = winebench.wine_path(os.path.join(program.folder, "tessild"))
        self.assertTrue(pushes, runs)
        self.assertEqual({tuple(push) for push in pushes}, {(daemon_file, REMOTE_DAEMON)})
        with open(os.path.join(phone, "tessild"), "rb") as pushed, \
                open(os.path.join(program.folder, "tessild"), "rb") as beside:
            self.assertEqual(pushed.read(), beside.read(), "adb pushed another file than the daemon beside the program")
        self.assertEqual(sorted(os.listdir(program.folder)), ["tessild", "zandrel.exe"])

    def test_a_plain_build_with_adb_on_the_search_path_plays_and_its_connected_line_says_it_carries_no_bundle(self):
        # No bundle and no adb beside the program: the search path's adb runs everything, and the
        # connected line ends in the reason no bundled adb was taken, which is no failure here.
        program = winebench.Zandrel(self.bench, tessild="real", exe=EXE, adb_beside=False, folder_name="plain")
        program.adb_log = self.program.adb_log
        self.program = program
        monitor = winebench.DebugMonitor(self.bench)
        sim = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        self.start_in_a_session(program, os.path.join(self.bench.workdir, "Temp"))
        program.wait_fitted(PICTURE_WAIT_S)
        self.play_a_key(sim)
        connected = monitor.wait_status(lambda t: t.startswith(FORWARD_MADE), 0, PICTURE_WAIT_S)
        self.assertEqual(connected, FORWARD_MADE + " | 设备 R58M123 | bundle magic missing", monitor.statuses()[-10:])
        self.assertEqual({run for run, _ in self.split_runs()}, {"adb"})

    def test_a_bundle_that_cannot_be_unpacked_leaves_both_links_on_the_search_paths_adb_and_the_status_says_why(self):
        # %TEMP% lies below a file, so no cache folder can be made: the picture and the touches
        # both take the search path's adb (never one each), and the picture's status line names the
        # reason instead of passing over it.
        monitor = winebench.DebugMonitor(self.bench)
        blocker = os.path.join(self.bench.workdir, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("a file where the temporary folder's parent should be\n")
        sim = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        self.start_in_a_session(self.program, os.path.join(blocker, "Temp"))
        self.program.wait_fitted(PICTURE_WAIT_S)
        self.play_a_key(sim)

        connected = monitor.wait_status(lambda t: t.startswith(FORWARD_MADE), 0, PICTURE_WAIT_S)
        self.assertEqual(connected, FORWARD_MADE + " | 设备 R58M123 | create temp dir failed",
                         monitor.statuses()[-10:])
        runs = self.split_runs()
        self.assertEqual({run for run, _ in runs}, {"adb"})
        self.assertTrue(any(DAEMON_FORWARD in args for _, args in runs), runs)
        self.assertEqual(sorted(os.listdir(self.folder)), ["tessild", "zandrel.exe"])


if __name__ == "__main__":
    unittest.main()
