#!/usr/bin/env python3
"""How promptly the mirror window answers while the input daemon link is up and while it is down.

    bench/wine/zandrel_daemon_link_bench.py [--seconds S] [--exe ZANDREL_EXE] [--fake-adb FAKE_ADB_EXE]
                                            [--pinger WINDOW_PINGER] [--phonesim PHONESIM]

Runs zandrel.exe under Wine twice against the simulated phone streaming its picture: once with the
simulator also acting as the daemon on port 18889 (link up), once with nothing on that port (every
deployment fails at the connect and is retried). Each time a WM_NULL is sent to the window every 50 ms
for S seconds (default 30) and the answer times are reported: answered, median, 99th percentile and
slowest, in milliseconds. Run it alone on the machine (in a network namespace of its own when other
programs may use port 18889): it measures, it asserts nothing.
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "win"))
import winebench  # noqa: E402

BUILD = os.path.join(REPO, "build")
DAEMON_PORT = 18889
INTERVAL_MS = 50
TIMEOUT_MS = 10000
STARTUP_S = 30  # the startup notice and the first deployment


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def measure(args, daemon_up):
    folder = tempfile.mkdtemp(prefix="zandrel-daemon-bench-")
    try:
        shutil.copy(args.exe, os.path.join(folder, "zandrel.exe"))
        shutil.copy(args.fake_adb, os.path.join(folder, "adb.exe"))
        with open(os.path.join(folder, "tessild"), "wb") as f:
            f.write(b"stand-in daemon\n")
        with winebench.Bench() as bench:
            port = free_port()
            sim = [args.phonesim, "--port", str(port), "--mode", "bands", "--parts", "4", "--fps", "15"]
            if daemon_up:
                sim += ["--daemon-port", str(DAEMON_PORT)]
            log = os.path.join(folder, "phonesim.log")
            with open(log, "w") as out:
                bench.spawn_native(sim, stdout=out, stderr=subprocess.STDOUT)
            winebench.wait_until(lambda: "phonesim listening" in open(log).read(), 20)
            bench.spawn(os.path.join(folder, "zandrel.exe"), ["--host", "127.0.0.1", "--port", str(port)], cwd=folder)
            if bench.wait_for_window("^Zandrel$", timeout=90) is None:
                raise RuntimeError("the main window never appeared")
            time.sleep(STARTUP_S)
            count = int(args.seconds * 1000 / INTERVAL_MS)
            r = bench.run_native(["wine", args.pinger, "Zandrel", str(count), str(INTERVAL_MS), str(TIMEOUT_MS)],
                                 timeout=args.seconds * 4 + 600)
            times = [float(line.split()[1]) for line in r.stdout.splitlines() if line.startswith("answered")]
            return count, times
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--exe", default=os.path.join(BUILD, "dist", "win64", "zandrel.exe"))
    parser.add_argument("--fake-adb", default=os.path.join(BUILD, "win64", "tests", "tools", "fake_adb", "fake_adb.exe"))
    parser.add_argument("--pinger", default=os.path.join(BUILD, "win64", "tests", "win", "window_pinger.exe"))
    parser.add_argument("--phonesim", default=os.path.join(BUILD, "dist", "linux-x86_64", "phonesim"))
    args = parser.parse_args()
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
    winebench.stop_services()


if __name__ == "__main__":
    main()
