#!/usr/bin/env python3
"""How promptly the mirror window answers while the input daemon link is up and while it is down,
and how the link comes back when the phone side keeps dropping it.

    bench/wine/zandrel_daemon_link_bench.py [--seconds S] [--exe ZANDREL_EXE] [--fake-adb FAKE_ADB_EXE]
                                            [--pinger WINDOW_PINGER] [--phonesim PHONESIM]
    bench/wine/zandrel_daemon_link_bench.py --drop-every S [--minutes M] [...]

Runs zandrel.exe under Wine twice against the simulated phone streaming its picture: once with the
simulator also acting as the daemon on port 18889 (link up), once with nothing on that port (every
deployment fails at the connect and is retried). Each time a WM_NULL is sent to the window every 50 ms
for S seconds (default 30) and the answer times are reported: answered, median, 99th percentile and
slowest, in milliseconds. Each run has a world of its own (private loopback, prefix and display), but
the figures depend on the machine's load: run it on a quiet machine. It measures, it asserts nothing.

With --drop-every S the simulator instead closes each daemon connection S seconds after taking it, for
M minutes (default 6) with no input at all, and the run reports the connections made, the drops, and
how long each drop took to be followed by the next connection's ReleasePcTouches.
"""
import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "win"))
import winebench  # noqa: E402

INTERVAL_MS = 50
TIMEOUT_MS = 10000
STARTUP_S = 30  # the startup notice and the first deployment


def measure(args, daemon_up):
    with winebench.Bench() as bench:
        program = winebench.Zandrel(bench, tessild="stand-in", exe=args.exe, fake_adb=args.fake_adb)
        sim = winebench.Phonesim(bench, args=["--mode", "bands", "--parts", "4", "--fps", "15"], daemon=daemon_up,
                                 phonesim=args.phonesim)
        program.start(["--host", "127.0.0.1", "--port", str(sim.port)])
        program.wait_main_window(focus=False, timeout=90)
        time.sleep(STARTUP_S)
        count = int(args.seconds * 1000 / INTERVAL_MS)
        r = bench.run_native(["wine", args.pinger, "Zandrel", str(count), str(INTERVAL_MS), str(TIMEOUT_MS)],
                             timeout=args.seconds * 4 + 600)
        times = [float(line.split()[1]) for line in r.stdout.splitlines() if line.startswith("answered")]
        return count, times


CONNECTION = "phonesim daemon connection "
DROPPED = "phonesim daemon dropped connection "


def measure_drops(args):
    with winebench.Bench() as bench:
        program = winebench.Zandrel(bench, tessild="stand-in", exe=args.exe, fake_adb=args.fake_adb)
        sim = winebench.Phonesim(bench, args=["--fps", "10", "--daemon-drop-after", str(int(args.drop_every * 1000))],
                                 phonesim=args.phonesim)
        program.start(["--host", "127.0.0.1", "--port", str(sim.port)])
        program.wait_main_window(focus=False, timeout=90)
        stamps = []  # (time, line) as the lines arrive
        seen = 0
        end = time.time() + args.minutes * 60
        while time.time() < end:
            lines = sim.lines()
            now = time.time()
            stamps += [(now, line) for line in lines[seen:]]
            seen = len(lines)
            time.sleep(0.05)
        connections = sum(1 for _, line in stamps if line.startswith(CONNECTION))
        drops = [t for t, line in stamps if line.startswith(DROPPED)]
        delays = []
        for t in drops:
            later = [u for u, line in stamps if u >= t and line == "fake_daemon: ReleasePcTouches"]
            if later:
                delays.append(later[0] - t)
        return connections, len(drops), delays


def main_drops(args):
    connections, drops, delays = measure_drops(args)
    print("drops every %.0f s for %.1f min, no input: %d connections, %d drops, %d followed by a reconnect"
          % (args.drop_every, args.minutes, connections, drops, len(delays)))
    if delays:
        print("drop to the next connection's ReleasePcTouches: median %.1f s, slowest %.1f s"
              % (statistics.median(delays), max(delays)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--exe", default=winebench.DEFAULT_PATHS["zandrel"])
    parser.add_argument("--fake-adb", default=winebench.DEFAULT_PATHS["fake_adb"])
    parser.add_argument("--pinger", default=winebench.DEFAULT_PATHS["window_pinger"])
    parser.add_argument("--phonesim", default=winebench.DEFAULT_PATHS["phonesim"])
    parser.add_argument("--drop-every", type=float, help="seconds each daemon connection lives")
    parser.add_argument("--minutes", type=float, default=6)
    args = parser.parse_args()
    if args.drop_every:
        main_drops(args)
        return
    for daemon_up in (True, False):
        sent, times = measure(args, daemon_up)
        label = "daemon up  " if daemon_up else "daemon dead"
        if not times:
            print("%s: 0 of %d answered" % (label, sent))
            continue
        times.sort()
        p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
        print("%s: %d of %d answered, median %.1f ms, p99 %.1f ms, slowest %.1f ms"
              % (label, len(times), sent, statistics.median(times), p99, times[-1]))


if __name__ == "__main__":
    main()
