#!/usr/bin/env python3
"""How soon a tap binding plays when slot 1 holds a great many menus beside it, and how long the
window goes without answering meanwhile.

    bench/wine/zandrel_big_slot_bench.py [--menus N] [--names random|colliding|one] [--seconds S]
                                         [--exe ZANDREL_EXE] [--fake-adb FAKE_ADB_EXE]
                                         [--pinger WINDOW_PINGER] [--monitor DEBUG_MONITOR]
                                         [--phonesim PHONESIM]

Writes a slot 1 of one tap binding on T and N menus (default 50000) of 256-byte names: random
ones, names that all share one value of the standard string hash, or one name for all. Starts
zandrel.exe under Wine against the simulated phone and its fake daemon, presses T every half
second from the moment the window is there and prints when the first touch of the tap reached the
daemon, counted from the start (a file the load refuses leaves no tap to play). Meanwhile
window_pinger.exe sends the window a WM_NULL every 50 ms for S seconds (default 60); the slowest
answer and the unanswered ones are printed too, and the slot's status line. It measures, it
asserts nothing; the figures depend on the machine's load.
"""
import argparse
import os
import random
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "win"))
import winebench  # noqa: E402

INTERVAL_MS = 50
TIMEOUT_MS = 30000
TAP_WAIT_S = 300
NAME_BYTES = 256

MASK = (1 << 64) - 1
MUL = 0xC6A4A7935BD1E995
MUL_INVERSE = pow(MUL, -1, 1 << 64)
TOP_BIT = 1 << 63


def shift_mix(v):
    return v ^ (v >> 47)


def mix(block):
    return (shift_mix((block * MUL) & MASK) * MUL) & MASK


def unmix(v):
    return (shift_mix((v * MUL_INVERSE) & MASK) * MUL_INVERSE) & MASK


def plain_name_bytes(block):
    return all(c > 0x20 and c not in (0x25, 0xA0, 0xC2) for c in block.to_bytes(8, "little"))


def block_pair(rng):
    """Two 8-byte blocks whose mixed values (libstdc++'s string hash) differ only in the top bit."""
    while True:
        block = rng.getrandbits(64)
        if not plain_name_bytes(block):
            continue
        partner = unmix(mix(block) ^ TOP_BIT)
        if plain_name_bytes(partner):
            return block.to_bytes(8, "little"), partner.to_bytes(8, "little")


def colliding_names(count):
    """count names of NAME_BYTES bytes sharing one standard string hash: each 16-byte unit is one
    of two forms that leave the hash's state alike."""
    rng = random.Random(1)
    a, a2 = block_pair(rng)
    b, b2 = block_pair(rng)
    forms = (a + b, a2 + b2)
    units = NAME_BYTES // 16
    return [b"".join(forms[(i >> bit) & 1] for bit in range(units)) for i in range(count)]


def random_names(count):
    rng = random.Random(2)
    alphabet = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
    return [bytes(rng.choice(alphabet) for _ in range(NAME_BYTES)) for _ in range(count)]


def slot_text(menus, names):
    if names == "colliding":
        chosen = colliding_names(menus)
    elif names == "random":
        chosen = random_names(menus)
    else:
        chosen = [b"m" * NAME_BYTES] * menus
    lines = [b"ZDMAP16", b"name slot1", b"binding tap_t 1 84 1 3 400000 600000 0 1 20000 1 0 0 0 8 84 T"]
    lines += [b"menu " + name + b" 2 1 1 1 500000 500000 30000 1 8 0 600000 600000 500 81 Q" for name in chosen]
    return b"\r\n".join(lines) + b"\r\n"


def ping(bench, args, out):
    count = int(args.seconds * 1000 / INTERVAL_MS)
    r = bench.run_native(["wine", args.pinger, "Zandrel", str(count), str(INTERVAL_MS), str(TIMEOUT_MS)],
                         timeout=args.seconds * 4 + 600)
    out.extend(r.stdout.splitlines())


def measure(args):
    text = slot_text(args.menus, args.names)
    with winebench.Bench() as bench:
        program = winebench.Zandrel(bench, tessild="stand-in", exe=args.exe, fake_adb=args.fake_adb)
        with open(os.path.join(program.folder, "zandrel_slot1.zdmap"), "wb") as f:
            f.write(text)
        sim = winebench.Phonesim(bench, args=["--fps", "10"], daemon=True, phonesim=args.phonesim)
        monitor = winebench.DebugMonitor(bench, monitor=args.monitor)
        start = time.time()
        program.start(["--host", "127.0.0.1", "--port", str(sim.port)])
        program.wait_main_window(focus=False, timeout=TAP_WAIT_S)
        shown = time.time() - start
        answers = []
        pinger = threading.Thread(target=ping, args=(bench, args, answers))
        pinger.start()
        mark = sim.mark()
        tapped = None
        deadline = start + TAP_WAIT_S
        while time.time() < deadline and (pinger.is_alive() or time.time() < start + args.seconds):
            bench.key("t")
            if sim.wait_packet("TouchDown", mark, 0.5)[0] is not None:
                tapped = time.time() - start
                break
        pinger.join()
        slot = [s for s in monitor.statuses() if "映射" in s or "槽位" in s]
        return len(text), shown, tapped, answers, slot


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--menus", type=int, default=50000)
    parser.add_argument("--names", choices=("random", "colliding", "one"), default="random")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--exe", default=winebench.DEFAULT_PATHS["zandrel"])
    parser.add_argument("--fake-adb", default=winebench.DEFAULT_PATHS["fake_adb"])
    parser.add_argument("--pinger", default=winebench.DEFAULT_PATHS["window_pinger"])
    parser.add_argument("--monitor", default=winebench.DEFAULT_PATHS["debug_monitor"])
    parser.add_argument("--phonesim", default=winebench.DEFAULT_PATHS["phonesim"])
    args = parser.parse_args()
    size, shown, tapped, answers, slot = measure(args)
    times = [float(line.split()[1]) for line in answers if line.startswith("answered")]
    unanswered = [line for line in answers if line.startswith("unanswered")]
    print("slot 1: %d menus, %s names, %.1f MB" % (args.menus, args.names, size / 1e6))
    print("main window after %.1f s; the tap played %s" % (shown, "after %.1f s" % tapped if tapped else "never"))
    print("slot status: %s" % (slot[-1] if slot else "none"))
    if times:
        print("WM_NULL every %d ms: %d answered, slowest %.0f ms%s"
              % (INTERVAL_MS, len(times), max(times), ", " + unanswered[0] if unanswered else ""))
    else:
        print("WM_NULL: none answered %s" % (unanswered[:1] or answers[:1]))


if __name__ == "__main__":
    main()
