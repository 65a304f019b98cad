"""The README's "Mapping a key, step by step" walked as it is written, on the one-file build under
Wine: every status line a step quotes comes, in order, after that step's action (none shown before
it counts, and every step that acts quotes one, so that its statuses are in before the next
action); the key then holds a finger on the phone where it was placed, and again after a restart
(scheme 1 is loaded by itself). The quoted texts, the buttons a step clicks and the connected
line's row are read from README.md when the test runs, so the README and the program cannot drift
apart unseen. After the program ends, the README's way for a one-file player to run adb ("Running
adb yourself with the one-file build") is typed into a command prompt and must reach the unpacked
adb.

    zandrel_readme_walk_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM TESSILD ZANDREL_BUNDLE DEBUG_MONITOR_EXE

The program runs in adb mode with nothing beside it but tessild, as zandrel_one_file_test.py
plays it: the fake adb, unpacked from the program's own bundle, forwards nothing, and the
simulator listens on the picture's and the daemon's fixed ports of the bench's private network.
"""
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402
import zandrel_one_file_test as one_file  # noqa: E402  (takes the first five arguments)

winebench.arguments("debug_monitor")

README = os.path.join(winebench.REPO, "README.md")
WALK_SECTION = "## Mapping a key, step by step"
ADB_SECTION = "### Running adb yourself with the one-file build"
CONNECTED_ROW = "| `ADB已连接："
# The connected line's last words for the one-file build's adb.
BUNDLED_SOURCE = "bundled"

# The picture: 360 x 640 of a 1080 x 2400 phone (the fake adb's "wm size"), so the phone's content
# fills the picture's height and the middle 80 % of its width.
PICTURE = ["--width", "360", "--height", "640", "--fps", "10"]
CONTENT_LEFT, CONTENT_WIDTH = 0.1, 0.8
KEY_POINT = (0.8, 0.25)
# A new binding holds 30000 millionths of the picture around its point (37500 of the content's
# width), and xdotool positions are whole pixels.
TOUCH_SPREAD = 37500 + 8000

TOOLBAR_TITLE = "^PC映射$"
COLLAPSED_HEIGHT, EXPANDED_HEIGHT = 54, 760
DOCK_GAP = 8
# Centres of the toolbar's items in its client area at 96 dots per inch, by the caption a step
# tells the player to click. The save button a step means is the one beside 方案 1.
TOOLBAR_BUTTONS = {
    "PC 映射": (50, 27),
    "收起编辑面板": (118, 27),
    "新建按键": (63, 119),
    "保存": (186, 497),
}
KEY = "k"
PHONE_KEY = 37  # what the phone would get for K had no mapping taken it
STATUS_WAIT_S = 30
START_WAIT_S = 90


def readme_text():
    with open(README, encoding="utf-8") as f:
        return f.read()


def section(text, title):
    """The section under the title, up to the next title of its level or a higher one."""
    start = text.index(title + "\n") + len(title) + 1
    level = title.split(" ")[0]
    ends = [m.start() for m in re.finditer(r"^#{1,%d} " % len(level), text[start:], re.M)]
    return text[start:start + ends[0]] if ends else text[start:]


def walk_steps(text):
    """The walk's introduction and its numbered steps, each as one line of text."""
    body = section(text, WALK_SECTION)
    first = re.search(r"^1\. ", body, re.M).start()
    parts = re.split(r"^\d+\. ", body[first:], flags=re.M)[1:]
    # The steps end at the first paragraph after them.
    steps = [" ".join(part.split("\n\n")[0].split()) for part in parts]
    return " ".join(body[:first].split()), steps


def quoted_statuses(step):
    """The status lines a step quotes: the code span after each "status says" / "status then says"."""
    return re.findall(r"[Ss]tatus (?:then )?says `([^`]+)`", step)


def clicked_caption(step):
    """The caption of what a step tells the player to click first."""
    m = re.search(r"[Cc]lick `([^`]+)`", step)
    return m.group(1) if m else None


def status_matches(quoted, shown):
    # A quote ending in a colon stands before what the program fills in ("按键已绑定：" and the key).
    if quoted.endswith("："):
        return shown.startswith(quoted) and len(shown) > len(quoted)
    return shown == quoted


class ReadmeWalkUnderWine(winebench.ZandrelTest):
    def setUp(self):
        self.bench = winebench.Bench()
        self.addCleanup(self.bench.close)
        self.one_file_exe = one_file.make_one_file_build(self.bench.workdir)
        self.program = winebench.Zandrel(self.bench, tessild="real", exe=self.one_file_exe, adb_beside=False)
        self.program.adb_log = os.path.join(self.bench.workdir, "adb-calls.log")
        self.folder = self.program.folder
        self.proc = None
        self.window = None
        self.monitor = winebench.DebugMonitor(self.bench)
        # The centre-region stream's tries would otherwise run adb twice a second.
        self.hold_port(winebench.VIDEO_PORT)
        self.sim = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)

    # --- the program as the player has it ---

    def next_status(self, want, start, what):
        """The index of the first status line from line start on for which want holds."""
        prefix = winebench.DebugMonitor.STATUS

        def shown(line):
            text = line.partition(" ")[2]
            return text.startswith(prefix) and want(text[len(prefix):])
        index = self.monitor.wait_line(shown, start, STATUS_WAIT_S)
        self.assertIsNotNone(index, "%s never came; statuses: %r" % (what, self.monitor.statuses(start)[-15:]))
        return index

    def expect_statuses(self, quoted, start, what):
        """Each quoted status in order from line start on; the index after the last one."""
        for text in quoted:
            start = self.next_status(lambda shown, text=text: status_matches(text, shown), start,
                                     "%s: the status `%s`" % (what, text)) + 1
        return start

    def expect_step_statuses(self, steps, number, mark):
        """The statuses step number quotes, from mark on. A step that acts must quote one: its
        statuses are then waited for before the next action, which could otherwise show what the
        README puts under the next step before its action."""
        quoted = quoted_statuses(steps[number - 1])
        self.assertTrue(quoted, "step %d quotes no status, so the walk cannot tell its statuses from the next "
                        "step's: %s" % (number, steps[number - 1]))
        return self.expect_statuses(quoted, mark, "step %d" % number)

    def action_mark(self, mark):
        """Where a step's statuses are looked for: after the last one expected and after every line
        shown before the step's action."""
        return max(mark, self.monitor.mark())

    def start_program(self):
        mark = self.monitor.mark()
        self.start_zandrel()
        self.wait_fitted(START_WAIT_S)
        self.toolbar = self.bench.wait_for_window(TOOLBAR_TITLE, timeout=20)
        self.assertIsNotNone(self.toolbar, "the mapping toolbar never appeared")
        self.assertTrue(winebench.wait_until(self.toolbar_docked, 20), "the toolbar never docked to the window")
        return mark

    def toolbar_docked(self):
        main = self.bench.window_geometry(self.window)
        bar = self.bench.window_geometry(self.toolbar)
        return (bar.get("X"), bar.get("Y")) == (main["X"] + main["WIDTH"] + DOCK_GAP, main["Y"])

    def quit_program(self):
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window lost the keyboard focus")
        self.xdo("key", "Escape")
        self.assertEqual(self.program.wait_exit(), 0)

    def toolbar_height(self):
        return self.bench.window_geometry(self.toolbar).get("HEIGHT")

    def click_caption(self, caption, step_number):
        self.assertIn(caption, TOOLBAR_BUTTONS, "step %d clicks `%s`, which this walk cannot find" %
                      (step_number, caption))
        x, y = TOOLBAR_BUTTONS[caption]
        bar = self.bench.window_geometry(self.toolbar)
        self.xdo("mousemove", bar["X"] + x, bar["Y"] + y)
        self.xdo("click", 1)

    def click_content(self, fx, fy):
        left, top, width, height = self.client()
        self.xdo("mousemove", left + int((CONTENT_LEFT + fx * CONTENT_WIDTH) * width), top + int(fy * height))
        self.xdo("click", 1)

    def expect_key_holds_a_finger(self, what):
        mark = self.sim.mark()
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window lost the keyboard focus")
        self.xdo("keydown", KEY)
        index, down = self.sim.wait_packet("TouchDown", mark, timeout=20)
        self.xdo("keyup", KEY)
        self.assertIsNotNone(index, "%s: the key touched nothing: %r" % (what, self.sim.lines()[mark:]))
        self.assertLess(abs(down["x"] - KEY_POINT[0] * 1e6), TOUCH_SPREAD, "%s: %r" % (what, down))
        self.assertLess(abs(down["y"] - KEY_POINT[1] * 1e6), TOUCH_SPREAD, "%s: %r" % (what, down))
        self.assertIsNotNone(self.sim.wait_packet("TouchUp", index, slot=down["slot"])[0],
                             "%s: the finger was never lifted" % what)
        self.assertFalse([f for _, n, f in self.sim.packets(mark) if n == "Key" and f.get("code") == PHONE_KEY],
                         "%s: the mapped key also went to the phone as a key" % what)

    # --- the walk ---

    def test_mapping_a_key_goes_as_the_readme_says_on_the_one_file_build(self):
        text = readme_text()
        intro, steps = walk_steps(text)
        self.assertEqual(len(steps), 7, steps)
        ready = re.findall(r"`(tessil：[^`]+)`", intro)
        self.assertTrue(ready, intro)

        mark = self.start_program()
        # The connected line reads as its row says for the one-file build's adb.
        row = next(line for line in text.splitlines() if line.startswith(CONNECTED_ROW))
        self.assertIn("`%s`" % BUNDLED_SOURCE, row)
        quoted_line = re.match(r"\| `([^`]+)`", row).group(1).replace("\\|", "|")
        connected = quoted_line.rsplit(" | ", 1)[0] + " | " + BUNDLED_SOURCE
        mark = self.next_status(lambda t: t == connected, mark, "the connected line `%s`" % connected) + 1
        mark = self.expect_statuses(ready, mark, "before the walk")

        # Each step's statuses are looked for from its action on: one shown before it proves nothing.
        # 1: the panel opens in edit mode.
        mark = self.action_mark(mark)
        self.click_caption(clicked_caption(steps[0]), 1)
        self.assertTrue(winebench.wait_until(lambda: self.toolbar_height() == EXPANDED_HEIGHT, 10),
                        "step 1: the panel did not open")
        mark = self.expect_step_statuses(steps, 1, mark)
        # 2: the key tool.
        mark = self.action_mark(mark)
        self.click_caption(clicked_caption(steps[1]), 2)
        mark = self.expect_step_statuses(steps, 2, mark)
        # 3: a click on the picture places the key and opens the small window the step names.
        mark = self.action_mark(mark)
        self.click_content(*KEY_POINT)
        mark = self.expect_step_statuses(steps, 3, mark)
        window = re.search(r"small window `([^`]+)` opens", steps[2]).group(1)
        popup = self.bench.wait_for_window("^%s$" % window, timeout=20)
        self.assertIsNotNone(popup, "step 3: no `%s`" % window)
        # 4: the key, then Enter.
        mark = self.action_mark(mark)
        self.xdo("key", KEY)
        time.sleep(0.3)  # a player's pace, not a proof: the key is let go before Enter
        self.xdo("key", "Return")
        mark = self.expect_step_statuses(steps, 4, mark)
        self.assertTrue(winebench.wait_until(lambda: not self.bench.find_windows("^%s$" % window), 10),
                        "step 4: `%s` stayed open" % window)
        # 5 (adjusting) is left as it is. 6: saved to scheme 1.
        self.assertEqual(quoted_statuses(steps[4]), [])
        mark = self.action_mark(mark)
        self.click_caption(clicked_caption(steps[5]), 6)
        mark = self.expect_step_statuses(steps, 6, mark)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "zandrel_slot1.zdmap")), os.listdir(self.folder))
        # 7: the panel folds back; the key now holds a finger where it was placed.
        mark = self.action_mark(mark)
        self.click_caption(clicked_caption(steps[6]), 7)
        self.assertTrue(winebench.wait_until(lambda: self.toolbar_height() == COLLAPSED_HEIGHT, 10),
                        "step 7: the panel did not fold back")
        self.expect_statuses(quoted_statuses(steps[6]), mark, "step 7")
        self.expect_key_holds_a_finger("after step 7")
        self.quit_program()

        # "Scheme 1 is loaded by itself at the next start."
        self.assertIn("Scheme 1 is loaded by itself at the next start", steps[5])
        mark = self.start_program()
        self.expect_statuses(ready, mark, "after the restart")
        self.expect_key_holds_a_finger("after the restart")
        self.quit_program()

        self.run_adb_as_the_readme_says(text)

    def run_adb_as_the_readme_says(self, text):
        """The README's command prompt lines find the unpacked adb's folder; adb kill-server typed
        in it runs that adb."""
        body = section(text, ADB_SECTION)
        typed = [line[4:] for line in body.splitlines() if line.startswith("    ")]
        self.assertEqual(len(typed), 2, body)
        listing = self.run_batch("list.bat", typed)
        folders = [line.strip() for line in listing.splitlines() if re.fullmatch(r"[0-9a-f]{16}", line.strip())]
        self.assertEqual(len(folders), 1, listing)
        self.assertIn("`cd ` and the folder's name", body)
        before = len(one_file.split_runs(self.program.adb_log))
        # The adb that answers says where it runs from.
        scenario = os.path.join(self.bench.workdir, "self.scenario")
        with open(scenario, "w") as f:
            f.write("match kill-server\nreport-self\n")
        said = self.run_batch("kill.bat", [typed[0], "cd " + folders[0], "adb kill-server"],
                              {"ZANDREL_FAKE_ADB_SCENARIO": winebench.wine_path(scenario)})
        runs = one_file.split_runs(self.program.adb_log)[before:]
        self.assertEqual([args for _, args in runs], [["kill-server"]], runs)
        self.assertIn(one_file.BUNDLE_FOLDER + folders[0] + "\\adb.exe", said)

    def run_batch(self, name, lines, extra_env=None):
        """What a command prompt prints for the lines typed into it (run as a batch file)."""
        path = os.path.join(self.bench.workdir, name)
        with open(path, "w", encoding="ascii", newline="\r\n") as f:
            f.write("@echo off\n" + "\n".join(lines) + "\n")
        proc = self.bench.spawn("cmd", ["/c", winebench.wine_path(path)], cwd=self.bench.workdir,
                                extra_env=dict(extra_env or {}, ZANDREL_FAKE_ADB_LOG=self.program.adb_log),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out, _ = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 0, out)
        return out.decode("utf-8", "replace")


if __name__ == "__main__":
    unittest.main()
