#!/usr/bin/env python3
"""Runs the win64 screen-receiver test program under Wine against phonesim running natively.

usage: run_receiver_under_wine.py PHONESIM WIN64_TEST_EXE
Starts two simulators on free loopback ports (whole frames with one malformed message on the first
connection; tiles of type 9 with skip and scaled parts), hands their ports to the test program in
PHONESIM_WHOLE_PORT and PHONESIM_SPLIT_PORT and returns its exit code (77 when phonesim is missing).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win"))
import winebench  # noqa: E402

SKIP = 77


def start_phonesim(bench, phonesim, args):
    proc = bench.spawn_native([phonesim, "--port", "0"] + args, stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if "listening on" not in line:
        raise RuntimeError("phonesim did not start: %r" % line)
    return int(line.strip().rsplit(":", 1)[1])


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    phonesim, exe = argv
    if not os.path.exists(phonesim):
        print("phonesim not built (host build): " + phonesim)
        return SKIP
    with winebench.Bench() as bench:
        whole = start_phonesim(bench, phonesim, ["--mode", "whole", "--fps", "30", "--width", "360", "--height", "640",
                                                 "--malformed", "part-outside", "--malformed-after", "5",
                                                 "--chunks", "random"])
        split = start_phonesim(bench, phonesim, ["--mode", "tiles", "--parts", "12", "--type", "9", "--skip",
                                                 "--scale", "2", "--shuffle", "--fps", "60",
                                                 "--width", "480", "--height", "800"])
        env = {"PHONESIM_WHOLE_PORT": str(whole), "PHONESIM_SPLIT_PORT": str(split)}
        proc = bench.spawn(os.path.abspath(exe), [], extra_env=env, cwd=os.path.dirname(os.path.abspath(exe)))
        try:
            code = proc.wait(timeout=100)
        except subprocess.TimeoutExpired:
            print("test program did not finish in time")
            return 1
        return code & 0xFF if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
