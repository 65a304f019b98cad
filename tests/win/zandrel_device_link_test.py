"""zandrel.exe under Wine with the fake adb: the device link without a phone, while adb hangs, and
across the USB/Wi-Fi switch.

    zandrel_device_link_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM [Class]

- No phone listed (the program started before the phone): after its first minute the program
  runs at most 15 adb commands a minute, and once the phone is listed the picture follows.
- No phone, then the phone listed as unauthorized, then none, then offline: the status lines on the
  debugger output name each state soon after it changes.
- Esc while the fake adb hangs the daemon's push: the program ends, and so do the push and the
  process it started, long before the push's own time limit.
- The switch buttons of the settings window move the target to Wi-Fi and back to USB: the
  forwards, the streams and the daemon's commands all carry the new serial, and the picture
  comes back each time.

The measured figures are printed; the asserts hold only the guarantees, with room for a loaded
machine.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

winebench.arguments("zandrel", "fake_adb", "phonesim")

PICTURE = ["--width", "360", "--height", "640", "--fps", "10", "--log-connections"]
SERIAL = winebench.SERIAL
WIFI = "192.168.1.23:5555"
# What adb says without a phone: an empty device list, and an error for every command that needs one.
NO_PHONE = "match devices\nout List of devices attached\\n\\n\n" + "".join(
    "match %s\nerr error: no devices/emulators found\\n\nexit 1\n" % glob
    for glob in ["*get-state", "*shell *", "*forward tcp:*", "*push *"])
PER_MINUTE_LIMIT = 15
# Far beyond the five seconds the program keeps to on an idle machine.
FIRST_PICTURE_LIMIT_S = 45
# The push's own time limit is 30 s; a program that waited for it would take that long.
EXIT_LIMIT_S = 20


def write_scenario(path, text):
    # Every fake adb reads the scenario anew: a file replaced whole is never seen half written.
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


class DeviceLinkTest(winebench.ZandrelTest):
    # The simulator plays the daemon; the program only needs a file to push.
    tessild = "stand-in"

    def setUp(self):
        super().setUp()
        self.scenario = os.path.join(self.folder, "scenario.txt")

    def start(self, scenario, args=(), focus=False):
        write_scenario(self.scenario, scenario)
        return self.start_zandrel(list(args), extra_env={"ZANDREL_FAKE_ADB_SCENARIO": self.scenario}, focus=focus)

    def fitted(self):
        return self.bench.window_geometry(self.window).get("HEIGHT", 0) > 400


class NoPhoneUnderWine(DeviceLinkTest):
    def test_without_a_phone_adb_runs_rarely_and_the_picture_follows_the_phone(self):
        phone = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        started = time.time()
        self.start(NO_PHONE)
        time.sleep(max(0.0, started + 60 - time.time()))
        first = len(self.adb_calls())
        minute_from = time.time()
        time.sleep(max(0.0, minute_from + 60 - time.time()))
        second_minute = self.adb_calls()[first:]
        self.assertFalse(self.fitted(), "a picture without a phone")

        write_scenario(self.scenario, "")  # the phone is listed from now on
        listed = time.time()
        self.assertTrue(winebench.wait_until(self.fitted, FIRST_PICTURE_LIMIT_S, 0.05),
                        "no picture after the phone was listed: %r" % self.adb_calls()[-12:])
        shown = time.time() - listed
        print("adb runs without a phone: %d in the first minute, %d in the second (%s); first picture %.1f s after "
              "the phone was listed" % (first, len(second_minute), ", ".join(sorted(set(" ".join(c) for c in second_minute))),
                                        shown))
        self.assertLessEqual(len(second_minute), PER_MINUTE_LIMIT, second_minute)
        self.assertIsNotNone(phone.wait_line(lambda l: l == "phonesim screen connection 1", 0, 10))
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)


def listed_as(state, says):
    """What adb says with the phone listed in a state other than "device": the list line, and
    adb's words for every command that needs the phone."""
    return ("match devices*\nout List of devices attached\\n%s\\t%s\\n\\n\n" % (SERIAL, state)) + "".join(
        "match %s\nerr %s\\n\nexit 1\n" % (glob, says) for glob in ["*get-state", "*shell *", "*forward tcp:*", "*push *"])


UNAUTHORIZED = listed_as("unauthorized", "error: device unauthorized.\\nThis adb server's $ADB_VENDOR_KEYS is not set"
                                         "\\nTry 'adb kill-server' if that seems wrong.\\nOtherwise check for a "
                                         "confirmation dialog on your device.")
OFFLINE = listed_as("offline", "error: device offline")
# Only stops a test whose status never names the new state: the device check runs every four
# seconds at most, and each adb run is a Wine process start (seconds on a loaded machine).
STATE_SHOWN_LIMIT_S = 90


class DeviceStatesUnderWine(DeviceLinkTest):
    def test_the_status_names_the_state_adb_lists_now_from_the_first_plug_in_on(self):
        monitor = winebench.DebugMonitor(self.bench)
        self.start(NO_PHONE)
        # The program started before the phone: nothing is listed.
        self.assertIsNotNone(monitor.wait_status(lambda t: t.startswith("ADB连接失败：未检测到设备"), 0, 90),
                             monitor.statuses()[-10:])
        shown = []
        # Plugged in (unauthorized until the user allows it), taken away, and back offline.
        for scenario, title in [(UNAUTHORIZED, "设备未授权"), (NO_PHONE, "未检测到设备"), (OFFLINE, "设备离线")]:
            mark = monitor.mark()
            changed = time.time()
            write_scenario(self.scenario, scenario)
            status = monitor.wait_status(lambda t: t.startswith("ADB连接失败：" + title), mark, STATE_SHOWN_LIMIT_S)
            self.assertIsNotNone(status, "%s never shown: %r" % (title, monitor.statuses(mark)[-10:]))
            shown.append("%s %.1f s" % (title, time.time() - changed))
        print("each state shown after the change: " + ", ".join(shown))
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)


class HangingPushUnderWine(DeviceLinkTest):
    def test_escape_while_the_push_hangs_ends_the_program_the_push_and_what_it_started(self):
        never = winebench.wine_path(os.path.join(self.folder, "never"))
        sim = self.start_phonesim(PICTURE)
        self.start("match -s * push *\nspawn hang-child\nwait-for %s\nmatch hang-child\nwait-for %s\n" % (never, never),
                   ["--host", "127.0.0.1", "--port", str(sim.port)], focus=True)
        running = lambda: winebench.adb_processes(self.folder)  # noqa: E731
        pushing = lambda: [c for c in running() if " push " in c]  # noqa: E731
        self.assertTrue(winebench.wait_until(lambda: pushing() and any("hang-child" in c for c in running()),
                                             120), "the push never started: %r" % self.adb_calls()[-10:])
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        pressed = time.time()
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)
        ended = time.time() - pressed
        print("the program ended %.1f s after Esc while the push hung" % ended)
        self.assertLess(ended, EXIT_LIMIT_S)
        # Wine may take a moment to reap what was ended.
        winebench.wait_until(lambda: not winebench.adb_processes(self.folder), 10)
        self.assertEqual(winebench.adb_processes(self.folder), [], "the hung push or what it started outlived the program")


class UsbWifiSwitchUnderWine(DeviceLinkTest):
    SETTINGS_TITLE = "Zandrel投屏设置"
    # Client centres of the settings window's buttons (its own layout).
    USB_TO_WIFI = (276 + 41, 572 + 13)  # "USB转无线"
    TOGGLE = (36 + 44, 602 + 10)        # "切到无线" / "切到有线"
    CLOSE_BUTTON_FACE = (318 + 6, 636 + 6)

    def click_client(self, window, point):
        # Wine draws the tool window's frame itself: a 3-pixel border and an 18-pixel caption.
        g = self.bench.window_geometry(window)
        self.xdo("mousemove", "--sync", g["X"] + 3 + point[0], g["Y"] + 18 + point[1])
        self.xdo("click", 1)

    def device_calls_since(self, start):
        """(serial, arguments) of every adb run with -s from the start-th call on."""
        return [(c[1], c[2:]) for c in self.adb_calls()[start:] if len(c) >= 3 and c[0] == "-s"]

    def elsewhere(self, calls_from, serial):
        """Commands from calls_from on that went to another device than serial. Taking the old
        device's forward away (the daemon link's disconnect) is the one that may."""
        return [(s, args) for s, args in self.device_calls_since(calls_from)
                if s != serial and args[:2] != ["forward", "--remove"]]

    def releases(self, start):
        return sum(1 for _, name, _ in self.phone.packets(start) if name == "ReleasePcTouches")

    def wait_back_on(self, serial, calls_from, lines_from, connection):
        """Waits until the screen stream, the forwards of all three streams and the daemon link are
        back on serial; returns when the screen stream and when the daemon link came back."""
        self.assertIsNotNone(self.phone.wait_line(lambda l: l == "phonesim screen connection %d" % connection,
                                                  lines_from, 60), self.phone.lines()[lines_from:])
        screen = time.time()

        def forwards_made():
            made = {args[1] for s, args in self.device_calls_since(calls_from) if s == serial and args[0] == "forward"
                    and len(args) == 3}
            return {"tcp:27183", "tcp:27184", "tcp:27185", "tcp:18889"} <= made
        self.assertTrue(winebench.wait_until(forwards_made, 90), self.adb_calls()[calls_from:])
        self.assertTrue(winebench.wait_until(
            lambda: any(s == serial and args[0] == "shell" and args[1].startswith("nohup ")
                        for s, args in self.device_calls_since(calls_from)), 90), self.adb_calls()[calls_from:])
        # The daemon link is up again, and a picture that came after it told the daemon its size.
        self.assertTrue(winebench.wait_until(lambda: self.releases(lines_from) >= 1, 60), self.phone.lines()[lines_from:])
        self.assertIsNotNone(self.phone.wait_line(lambda l: l.startswith("fake_daemon: Config"), lines_from, 60),
                             "the picture did not come back to the daemon: %r" % self.phone.lines()[lines_from:][-10:])
        return screen, time.time()

    def test_the_switch_buttons_move_every_link_to_wifi_and_back(self):
        self.phone = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        self.start("match -s * shell ip -f inet addr show wlan0\n"
                   "out 3: wlan0: <UP>\\n    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\\n\n",
                   focus=True)
        self.assertIsNotNone(self.phone.wait_line(lambda l: l.startswith("fake_daemon: Config"), 0, 90),
                             self.phone.lines()[-10:])
        self.xdo("key", "F2")
        settings = self.bench.wait_for_window(self.SETTINGS_TITLE, timeout=30)
        self.assertIsNotNone(settings, "the settings window never appeared")
        self.assertTrue(winebench.wait_until(lambda: self.bench.window_geometry(settings).get("HEIGHT") == 720, 10))
        # Opening it read the phone's Wi-Fi address over USB.
        self.assertTrue(winebench.wait_until(lambda: any(
            args == ["shell", "ip", "-f", "inet", "addr", "show", "wlan0"] for _, args in self.device_calls_since(0)), 30))

        # To Wi-Fi: tcpip 5555 on the USB phone, connect, and everything follows the new serial.
        calls, lines = len(self.adb_calls()), self.phone.mark()
        switched = time.time()
        self.click_client(settings, self.USB_TO_WIFI)
        self.assertTrue(winebench.wait_until(lambda: ["connect", WIFI] in self.adb_calls()[calls:], 60),
                        self.adb_calls()[calls:])
        self.assertIn((SERIAL, ["tcpip", "5555"]), self.device_calls_since(calls))
        connected_at = [c[:2] for c in self.adb_calls()].index(["connect", WIFI], calls)
        screen, daemon = self.wait_back_on(WIFI, connected_at, lines, 2)
        print("over Wi-Fi: the screen stream back %.1f s and the daemon link %.1f s after the click" %
              (screen - switched, daemon - switched))
        self.assertEqual(self.elsewhere(connected_at + 1, WIFI), [], "a command after the switch still went to the USB serial")

        # Back to USB.
        calls, lines = len(self.adb_calls()), self.phone.mark()
        switched = time.time()
        self.click_client(settings, self.TOGGLE)
        screen, daemon = self.wait_back_on(SERIAL, calls, lines, 3)
        print("back on USB: the screen stream back %.1f s and the daemon link %.1f s after the click" %
              (screen - switched, daemon - switched))
        self.assertEqual(self.elsewhere(calls, SERIAL), [], "a command after the switch back still went to the Wi-Fi serial")

        # With the settings window closed, the exit key on the main window ends the program.
        self.click_client(settings, self.CLOSE_BUTTON_FACE)
        if not self.bench.wait_for_focus(self.window, 5):
            g = self.bench.window_geometry(self.window)
            self.xdo("mousemove", "--sync", g["X"] + g["WIDTH"] // 2, g["Y"] + 10, "click", "1")
            self.assertTrue(self.bench.wait_for_focus(self.window), "the main window did not take the focus back")
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
