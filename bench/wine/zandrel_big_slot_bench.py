#!/usr/bin/env python3
"""How soon a tap binding plays when slot 1 holds a great many elements beside it, and how long the
window goes without answering meanwhile.

    bench/wine/zandrel_big_slot_bench.py [--menus N] [--names random|colliding|one]
                                         [--shape menus|compasses|locks|labels|point-menus]
                                         [--edit] [--resize] [--seconds S]
                                         [--exe ZANDREL_EXE] [--fake-adb FAKE_ADB_EXE]
                                         [--pinger WINDOW_PINGER] [--monitor DEBUG_MONITOR]
                                         [--phonesim PHONESIM]

Writes a slot 1 of one tap binding on T and N menus (default 50000) of 256-byte names: random
ones, names that all share one value of the standard string hash, or one name for all. The other
shapes put N of the costliest elements to draw beside the binding instead (N = 499 makes the
most elements a load takes): the largest compasses with their sectors, view locks over the whole
picture, bindings of the longest labels a line holds, item menus linked from corner to corner.
--edit clicks the toolbar's `PC 映射` once it is docked, so the overlay draws in edit mode;
--resize makes the window a little larger and smaller every second while the pings run. Starts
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


ELEMENT_LINES = {
    "compasses": b"compass c 500000 500000 150000 250000 15 15 1 2 0 140 90 90 90 90 90",
    "locks": b"lock l 2 500000 500000 0 0 1000000 1000000 0.5 0.5 5 2 9 0 - -",
    "labels": b"binding b 1 85 1 4 500000 500000 0 1 60000 1 0 0 0 8 85 " + b"W" * 1900,
    "point-menus": b"menu m 3 1 1 1 0 0 60000 11 8 0 1000000 1000000 500 - - -1 -1 -1 -1 0.5 0.5 4 4 0 0 5 200 20"
                   b" 0 0 0 1000000",
}
TOOLBAR_TITLE = "^PC映射$"
EDIT_BUTTON = (50, 27)  # `PC 映射` in the toolbar's client area


def slot_text(menus, names, shape="menus"):
    if shape != "menus":
        lines = [b"ZDMAP16", b"name slot1", b"binding tap_t 1 84 1 3 400000 600000 0 1 20000 1 0 0 0 8 84 T"]
        lines += [ELEMENT_LINES[shape]] * menus
        return b"\r\n".join(lines) + b"\r\n"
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


def enter_edit_mode(bench):
    toolbar = bench.wait_for_window(TOOLBAR_TITLE, timeout=60)
    if toolbar is None:
        return False
    time.sleep(2)  # until it docks beside the window
    bar = bench.window_geometry(toolbar)
    bench.xdo("mousemove", bar["X"] + EDIT_BUTTON[0], bar["Y"] + EDIT_BUTTON[1])
    bench.xdo("click", 1)
    return True


def resize_while(bench, window, alive):
    grow = True
    while alive():
        size = (900, 700) if grow else (800, 600)
        bench.xdo("windowsize", window, *size)
        grow = not grow
        time.sleep(1)


def measure(args):
    text = slot_text(args.menus, args.names, args.shape)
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
        if args.edit:
            enter_edit_mode(bench)
        if args.resize:
            window = bench.wait_for_window(winebench.MAIN_TITLE, timeout=10)
            threading.Thread(target=resize_while, args=(bench, window, pinger.is_alive), daemon=True).start()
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
    parser.add_argument("--shape", choices=("menus",) + tuple(ELEMENT_LINES), default="menus")
    parser.add_argument("--edit", action="store_true")
    parser.add_argument("--resize", action="store_true")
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
    what = "%s names" % args.names if args.shape == "menus" else args.shape
    print("slot 1: %d %s, %s, %.1f MB%s%s" % (args.menus, "menus" if args.shape == "menus" else "elements", what,
                                           size / 1e6, ", edit mode" if args.edit else "",
                                           ", resizing" if args.resize else ""))
    print("main window after %.1f s; the tap played %s" % (shown, "after %.1f s" % tapped if tapped else "never"))
    print("slot status: %s" % (slot[-1] if slot else "none"))
    if times:
        print("WM_NULL every %d ms: %d answered, slowest %.0f ms%s"
              % (INTERVAL_MS, len(times), max(times), ", " + unanswered[0] if unanswered else ""))
    else:
        print("WM_NULL: none answered %s" % (unanswered[:1] or answers[:1]))


if __name__ == "__main__":
    main()
