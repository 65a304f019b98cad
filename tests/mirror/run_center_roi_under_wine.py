#!/usr/bin/env python3
"""Runs the win64 centre-region test program under Wine against phonesim's centre-region port.

usage: run_center_roi_under_wine.py PHONESIM WIN64_TEST_EXE
Starts phonesim natively with real H.264 (640x360 in a 1080x2400 picture) on a free loopback port,
hands the port to the test program in PHONESIM_ROI_PORT and returns its exit code (77 when
phonesim is missing).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win"))
import winebench  # noqa: E402

SKIP = 77


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    phonesim, exe = argv
    if not os.path.exists(phonesim):
        print("phonesim not built (host build): " + phonesim)
        return SKIP
    with winebench.Bench() as bench:
        proc = bench.spawn_native([phonesim, "--port", "0", "--roi-port", "0", "--roi-codec", "640x360",
                                   "--roi-full", "1080x2400", "--roi-fps", "60"],
                                  stdout=subprocess.PIPE, text=True)
        port = 0
        for _ in range(4):
            line = proc.stdout.readline()
            if "roi listening on" in line:
                port = int(line.strip().rsplit(":", 1)[1])
                break
        if not port:
            print("phonesim did not open its centre-region port")
            return 1
        env = {"PHONESIM_ROI_PORT": str(port)}
        test = bench.spawn(os.path.abspath(exe), [], extra_env=env, cwd=os.path.dirname(os.path.abspath(exe)))
        try:
            code = test.wait(timeout=100)
        except subprocess.TimeoutExpired:
            print("test program did not finish in time")
            return 1
        return code & 0xFF if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
