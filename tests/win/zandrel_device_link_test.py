"""zandrel.exe under Wine with the fake adb: the device link without a phone, while adb hangs, and
across the USB/Wi-Fi switch.

    zandrel_device_link_test.py ZANDREL_EXE FAKE_ADB_EXE PHONESIM [Class]

- No phone listed (the program started before the phone): after its first minute the program
  runs at most 15 adb commands a minute, and once the phone is listed the picture follows.
- No phone, then the phone listed as unauthorized, then none, then offline: the status lines on the
  debugger output name each state soon after it changes.
- Esc while the fake adb hangs the daemon's push: the program ends, and so do the push and the
  process it started, long before the push's own time limit.
- Esc with the daemon link up while adb hangs every call: the window and the program are gone long
  before adb's time limit, the daemon forward's removal ran at most once, and no adb run is left.
- Esc while the screen stream's check of adb's forward list hangs and the sound stream asks for one
  too: the program is gone long before the check's time limit, and no adb run is left.
- The switch buttons of the settings window move the target to Wi-Fi and back to USB: the
  forwards, the streams and the daemon's commands all carry the new serial, and the picture
  comes back each time.
- "连接" with an address whose "adb connect" hangs: the windows go on answering (window_pinger
  times a round trip to the mirror window and to the settings window), and Esc ends the program
  and the hanging connect with it.
- The address detection the settings window starts when it opens hangs: the windows go on
  answering, and "连接" takes over at once (the hanging probe ended, the address read again, the
  switch made).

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

    def escape_ends_everything(self, what):
        """Esc on the main window (which has the focus) ends the program, and with it every adb run
        of the program's folder; says how soon."""
        pressed = time.time()
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)
        ended = time.time() - pressed
        print("the program ended %.1f s after Esc while %s" % (ended, what))
        self.assertLess(ended, EXIT_LIMIT_S)
        # Wine may take a moment to reap what was ended.
        winebench.wait_until(lambda: not winebench.adb_processes(self.folder), 10)
        self.assertEqual(winebench.adb_processes(self.folder), [], "an adb run outlived the program (Esc while %s)" % what)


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
        self.escape_ends_everything("the push hung")


class SettingsWindowTest(DeviceLinkTest):
    """The settings window's ADB / Wi-Fi group and the adb runs it makes."""
    SETTINGS_TITLE = "Zandrel投屏设置"
    # The hanging adb run lasts only until the program's own 30 s limit ends it, and under Wine on
    # a loaded machine every render (which a round trip may wait for) can take a second: the pings
    # of both windows must be over well before that limit.
    PINGS = 5
    PING_INTERVAL_MS = 100
    # A window whose thread waits on adb answers nothing until adb ends; one that answers does so
    # well within this.
    PING_TIMEOUT_MS = 10000
    # Client centres of the settings window's buttons (its own layout).
    USB_TO_WIFI = (276 + 41, 572 + 13)  # "USB转无线"
    CONNECT = (366 + 27, 572 + 13)  # "连接"
    TOGGLE = (36 + 44, 602 + 10)        # "切到无线" / "切到有线"
    CLOSE_BUTTON_FACE = (318 + 6, 636 + 6)

    def click_client(self, window, point):
        # Wine draws the tool window's frame itself: a 3-pixel border and an 18-pixel caption.
        g = self.bench.window_geometry(window)
        self.xdo("mousemove", "--sync", g["X"] + 3 + point[0], g["Y"] + 18 + point[1])
        self.xdo("click", 1)

    def close_settings(self, settings):
        """Closes the settings window with its button and gives the main window the focus."""
        self.click_client(settings, self.CLOSE_BUTTON_FACE)
        if not self.bench.wait_for_focus(self.window, 5):
            g = self.bench.window_geometry(self.window)
            self.xdo("mousemove", "--sync", g["X"] + g["WIDTH"] // 2, g["Y"] + 10, "click", "1")
            self.assertTrue(self.bench.wait_for_focus(self.window), "the main window did not take the focus back")

    def ping(self, title, what):
        """Round trips to the window of that title while what; returns the milliseconds of each."""
        pinger = winebench.DEFAULT_PATHS["window_pinger"]
        r = self.bench.run_native(["wine", pinger, title, str(self.PINGS), str(self.PING_INTERVAL_MS),
                                   str(self.PING_TIMEOUT_MS)],
                                  timeout=self.PINGS * (self.PING_TIMEOUT_MS / 1000 + 1) + 120)
        lines = [line.strip() for line in r.stdout.splitlines() if line.strip()]
        unanswered = [line for line in lines if not line.startswith("answered") and line != "done"]
        self.assertEqual(unanswered, [], "%s did not answer while %s: %s" % (title, what, lines[-5:]))
        times = [float(line.split()[1]) for line in lines if line.startswith("answered")]
        self.assertEqual(len(times), self.PINGS, lines)
        return times

    def open_settings(self):
        self.xdo("key", "F2")
        settings = self.bench.wait_for_window(self.SETTINGS_TITLE, timeout=30)
        self.assertIsNotNone(settings, "the settings window never appeared")
        self.assertTrue(winebench.wait_until(lambda: self.bench.window_geometry(settings).get("HEIGHT") == 720, 10))
        return settings

    def device_calls_since(self, start):
        """(serial, arguments) of every adb run with -s from the start-th call on."""
        return [(c[1], c[2:]) for c in self.adb_calls()[start:] if len(c) >= 3 and c[0] == "-s"]

    def elsewhere(self, calls_from, serial):
        """Commands from calls_from on that went to another device than serial. Taking the old
        device's forward away (the daemon link's disconnect) is the one that may."""
        return [(s, args) for s, args in self.device_calls_since(calls_from)
                if s != serial and args[:2] != ["forward", "--remove"]]


class UsbWifiSwitchUnderWine(SettingsWindowTest):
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
        settings = self.open_settings()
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
        self.close_settings(settings)
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)



class WedgedAdbAtExitUnderWine(DeviceLinkTest):
    """Esc with the daemon link up while a wedged adb server hangs every call: the window goes at once,
    the daemon forward's removal runs at most once and is ended by the stop, and nothing of the program
    is left."""

    # The program waits for no adb run at its exit; one that did would wait for the 30 s limit.
    WEDGED_EXIT_LIMIT_S = 15

    def test_escape_while_adb_hangs_every_call_ends_the_program_without_waiting_for_adb(self):
        never = winebench.wine_path(os.path.join(self.folder, "never"))
        sim = self.start_phonesim(PICTURE)
        self.start("", ["--host", "127.0.0.1", "--port", str(sim.port)], focus=True)
        index, _ = sim.wait_packet("ReleasePcTouches", 0, 120)
        self.assertIsNotNone(index, "the daemon link never came up: %r" % self.adb_calls()[-10:])
        calls = len(self.adb_calls())
        write_scenario(self.scenario, "match *\nwait-for %s\n" % never)  # adb is wedged from now on
        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        pressed = time.time()
        self.bench.key("Escape")
        shown = lambda: self.bench.run_native(["xdotool", "search", "--onlyvisible", "--name", winebench.MAIN_TITLE]).stdout.split()  # noqa: E731
        gone = winebench.wait_until(lambda: not shown(), self.WEDGED_EXIT_LIMIT_S)
        window_gone = time.time() - pressed
        self.assertEqual(self.program.wait_exit(), 0)
        ended = time.time() - pressed
        print("with adb wedged and the link up, the window was gone %.1f s and the program %.1f s after Esc" %
              (window_gone, ended))
        self.assertTrue(gone, "the window was still there %d s after Esc" % self.WEDGED_EXIT_LIMIT_S)
        self.assertLess(ended, self.WEDGED_EXIT_LIMIT_S)
        # The removal's adb is ended a second after it starts; under Wine a process may take that
        # long to start, so it may be ended before it logs its call, but it never runs twice.
        removals = [c for c in self.adb_calls()[calls:] if c[-3:] == ["forward", "--remove", "tcp:%d" % winebench.DAEMON_PORT]]
        print("the daemon forward's removal logged %d time(s) at the exit" % len(removals))
        self.assertLessEqual(len(removals), 1, "the daemon forward's removals at the exit: %r" % removals)
        # Wine may take a moment to reap what was ended.
        winebench.wait_until(lambda: not winebench.adb_processes(self.folder), 10)
        self.assertEqual(winebench.adb_processes(self.folder), [], "an adb run of the exit outlived the program")


class WedgedForwardListUnderWine(DeviceLinkTest):
    """Esc while the screen stream's check of adb's forward list hangs and the sound stream, whose
    connection fell too, asks for its own check: every stream's stop ends at once (the sound's is
    made first and must not wait for the screen's check), the program is gone long before the
    check's 30 s limit, and no adb run is left."""

    WEDGED_EXIT_LIMIT_S = 15

    def test_escape_while_a_forward_list_check_hangs_ends_the_program_without_waiting_for_it(self):
        never = winebench.wine_path(os.path.join(self.folder, "never"))
        screen = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        # The sound service on its own: short connections, each carrying sound.
        sound = self.start_phonesim(args=["--audio-port", str(winebench.AUDIO_PORT), "--audio-chunks", "50"],
                                    daemon=False)
        self.start("match -s * forward --list\nwait-for %s\n" % never, focus=True)
        self.assertIsNotNone(screen.wait_line(lambda l: l == "phonesim screen connection 1", 0, 90), screen.lines()[-10:])
        self.assertIsNotNone(sound.wait_line(lambda l: l == "phonesim audio connection 2", 0, 90), sound.lines()[-10:])

        # The screen's service goes: its next attempt finds nothing and reads adb's forward list, which hangs.
        screen.kill()
        listing = lambda: [c for c in winebench.adb_processes(self.folder) if "forward --list" in c]  # noqa: E731
        self.assertTrue(winebench.wait_until(listing, 90), self.adb_calls()[-10:])
        # Then the sound's: its connection falls, and its next one is closed at once, so it asks for a check too.
        sound.kill()
        closer = winebench.PortHolder(winebench.AUDIO_PORT, hold=False)
        self.addCleanup(closer.close)
        self.assertTrue(winebench.wait_until(lambda: closer.connections >= 1, 90),
                        "the sound stream never came back to its port")
        self.assertTrue(listing(), "the forward list check ended by itself")

        self.assertTrue(self.bench.wait_for_focus(self.window), "the main window never got the keyboard focus")
        pressed = time.time()
        self.bench.key("Escape")
        self.assertEqual(self.program.wait_exit(), 0)
        ended = time.time() - pressed
        print("with adb's forward list hanging for one stream and another asking, the program ended %.1f s after "
              "Esc" % ended)
        self.assertLess(ended, self.WEDGED_EXIT_LIMIT_S, "a stream's stop waited for another stream's adb run")
        winebench.wait_until(lambda: not winebench.adb_processes(self.folder), 10)
        self.assertEqual(winebench.adb_processes(self.folder), [], "an adb run outlived the program")


class HangingWifiConnectUnderWine(SettingsWindowTest):
    def test_the_windows_answer_while_connect_hangs_and_escape_still_ends_the_program(self):
        never = winebench.wine_path(os.path.join(self.folder, "never"))
        self.phone = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        self.start("match -s * shell ip -f inet addr show wlan0\n"
                   "out 3: wlan0: <UP>\\n    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\\n\n"
                   "match connect *\nwait-for %s\n" % never, focus=True)
        self.assertIsNotNone(self.phone.wait_line(lambda l: l == "phonesim screen connection 1", 0, 90),
                             self.phone.lines()[-10:])
        settings = self.open_settings()

        self.click_client(settings, self.CONNECT)
        connecting = lambda: [c for c in winebench.adb_processes(self.folder) if " connect " in c]  # noqa: E731
        self.assertTrue(winebench.wait_until(lambda: ["connect", WIFI] in self.adb_calls() and connecting(), 60),
                        self.adb_calls()[-10:])
        main_ms = self.ping("Zandrel", "adb connect hung")
        settings_ms = self.ping(self.SETTINGS_TITLE, "adb connect hung")
        self.assertTrue(connecting(), "the connect ended by itself: the windows were not asked while it hung")
        print("while adb connect hung: the mirror window answered in %.1f ms at most (median %.1f), the settings "
              "window in %.1f ms at most" % (max(main_ms), sorted(main_ms)[len(main_ms) // 2], max(settings_ms)))

        # The settings window closes and the mirror window takes the exit key, the connect still hanging.
        self.close_settings(settings)
        self.assertTrue(connecting())
        self.escape_ends_everything("adb connect hung")
        # The switch never happened.
        self.assertEqual(self.elsewhere(0, SERIAL), [])


class HangingWifiDetectionUnderWine(SettingsWindowTest):
    CONNECTED = "WiFi：已连接 %s，已切到无线" % WIFI

    def test_the_windows_answer_while_the_detection_hangs_and_a_button_takes_over(self):
        never = winebench.wine_path(os.path.join(self.folder, "never"))
        monitor = winebench.DebugMonitor(self.bench)
        self.phone = self.start_phonesim(args=PICTURE, port=winebench.SCREEN_PORT)
        # The first address probe (the one opening the window makes) hangs; the next ones answer.
        self.start("match -s * shell ip -f inet addr show wlan0\ntimes 1\nwait-for %s\n"
                   "match -s * shell ip -f inet addr show wlan0\n"
                   "out 3: wlan0: <UP>\\n    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\\n\n" % never,
                   focus=True)
        self.assertIsNotNone(self.phone.wait_line(lambda l: l == "phonesim screen connection 1", 0, 90),
                             self.phone.lines()[-10:])
        settings = self.open_settings()
        probing = lambda: [c for c in winebench.adb_processes(self.folder) if " inet addr show wlan0" in c]  # noqa: E731
        self.assertTrue(winebench.wait_until(probing, 60), self.adb_calls()[-10:])
        main_ms = self.ping("Zandrel", "the address detection hung")
        settings_ms = self.ping(self.SETTINGS_TITLE, "the address detection hung")
        self.assertTrue(probing(), "the detection ended by itself: the windows were not asked while it hung")
        print("while the address detection hung: the mirror window answered in %.1f ms at most (median %.1f), the "
              "settings window in %.1f ms at most" % (max(main_ms), sorted(main_ms)[len(main_ms) // 2], max(settings_ms)))

        # "连接" is taken at once: the hanging probe is ended, the address read again, and the
        # connect's outcome applied on the main window.
        mark = len(monitor.lines())
        self.click_client(settings, self.CONNECT)
        self.assertIsNotNone(monitor.wait_status(lambda t: t == self.CONNECTED, mark, 60),
                             "no switch after the click: %r %r" % (monitor.statuses(mark), self.adb_calls()[-10:]))
        self.assertTrue(winebench.wait_until(lambda: not probing(), 10), "the hanging probe outlived the detection")
        self.assertIn(["connect", WIFI], self.adb_calls())

        self.close_settings(settings)
        self.escape_ends_everything("the switch was over")


if __name__ == "__main__":
    unittest.main(verbosity=2)
