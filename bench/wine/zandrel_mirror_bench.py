#!/usr/bin/env python3
"""Whole-program benchmark of zandrel.exe under Wine: does the program keep up with the phone?

Run on demand (not a CTest test), after the host, win64 and android-arm64 builds:

    python3 bench/wine/zandrel_mirror_bench.py [--cases whole30,split30,...] [--warmup 60] [--seconds 60]

Defaults: every case below, in this order; 60 s of warm-up from the window's appearance, then 60 s
of measurement; about two and a half minutes per case (the program's start and end included), so
some 23 minutes for all nine. --json FILE also writes the figures; --program-env NAME=VALUE sets
the program's environment.

Each case starts the simulated phone (phonesim at 1080x2400, whole frames or 12-part split frames,
30 or 60 fps, with or without its audio and centre-region ports; the input daemon's port always
answers) and zandrel.exe beside the fake adb, lets the program warm up, then measures:

- received / published / presented fps, the decode stage (for split frames also its parts' decode
  times added up and how long the parts take to arrive) and how soon the main thread takes a
  published picture (average and longest), from the program's once-a-second "[zandrel] mirror"
  line on the debugger output;
- the wake-up of a bare thread waiting as the run loop does, after another thread signals its
  event (bench/wine/event_wake_probe.exe, beside the program): the floor under the take time;
- a standalone decode of the same picture (bench/wine/jpeg_decode_probe.exe, the same libjpeg-turbo,
  the same Wine) run at the stream's rate during the same window;
- adb runs per minute (the fake adb's log), the main thread's and the whole process's CPU
  (/proc), and frame-sized picture buffers allocated per published picture.

The case "nocapture" has the phone connected and nothing listening at all: only the CPU counts.
The run happens in a world of its own (winebench: private loopback, prefix copy, wineserver), so
it neither sees nor disturbs the fixed ports of other runs on the machine.

Cases: whole30, whole30-services, split30, split30-services, whole60, whole60-services, split60,
split60-services (whole or split frames, 30 or 60 fps, "-services" with the audio and centre-region
streams too) and nocapture.

The table has one line per case; its columns (the key is printed under the table too):

    recv, publ, pres  frames per second received from the phone, published for the window
                      (decoded), presented on screen
    skip              published pictures never shown, per second
    dec               decode stage of a picture, ms (median; for split frames the span from its
                      first part's decode to its last one's)
    decsum            split frames: the parts' decode times added up, ms (whole frames: as dec)
    rcv               split frames: from the first part's read to the last one's, ms
    alone             a standalone decode of the same picture in the same run, ms
    take, takmax      publish to the main thread's intake, ms: mean and longest
    wake              a bare thread's wake-up after its event is signalled, ms: the floor under take
    adb/m             adb runs per minute after the warm-up
    main, proc        CPU of the main thread and of the whole process, in cores
    buf/f             frame-sized picture buffers allocated per published picture (0 once warm)
    load0, load1      the machine's load average at the case's start and end

After each line come its checks, each "yes" or "NO", the targets the program keeps on an unloaded
machine:

    figures            a case with a capture service produced "[zandrel] mirror" lines at all
    published=received 30 fps cases: every received frame is published (within 2 %)
    main<0.3           30 fps cases: the main thread needs under 0.3 of a core
    decode<=1.5x       the decode work of a picture is at most 1.5 times the standalone decode
                       (split frames: the parts' decodes added up)
    adb<=2/min         cases without the audio and centre-region services: the streams' adb
                       forwards stand, so the program runs at most 2 adb commands a minute
    cpu<2%             nocapture: a program with nothing to show uses under 2 % of a core

Exit status: 0 when every check of every case says "yes", 1 when one says "NO" (the checks that
failed are listed at the end); the figures are printed either way. A loaded machine (see load0 and
load1) can fail checks that an idle one passes.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "win"))
import winebench  # noqa: E402

WIDTH, HEIGHT = 1080, 2400
SPLIT_PARTS = 12
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
STATS_PREFIX = "[zandrel] mirror "

# name: (fps, split frames, audio and centre-region services)
CASES = {
    "whole30": (30, False, False),
    "whole30-services": (30, False, True),
    "split30": (30, True, False),
    "split30-services": (30, True, True),
    "whole60": (60, False, False),
    "whole60-services": (60, False, True),
    "split60": (60, True, False),
    "split60-services": (60, True, True),
    "nocapture": (0, False, False),
}


def default_paths():
    return {
        "exe": winebench.DEFAULT_PATHS["zandrel"],
        "fake_adb": winebench.DEFAULT_PATHS["fake_adb"],
        "probe": os.path.join(winebench.BUILD, "win64", "bench", "wine", "jpeg_decode_probe.exe"),
        "wake_probe": os.path.join(winebench.BUILD, "win64", "bench", "wine", "event_wake_probe.exe"),
        "phonesim": winebench.DEFAULT_PATHS["phonesim"],
        "tessild": winebench.DEFAULT_PATHS["tessild"],
    }


def cpu_ticks(pid, tid=None):
    path = "/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%d/stat" % (pid, tid)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def line_count(path):
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as f:
        return sum(1 for line in f if line.strip())


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def stats_lines(path, begin, end):
    """The program's statistics lines written between two offsets of its debug output."""
    with open(path, "rb") as f:
        f.seek(begin)
        text = f.read(max(0, end - begin)).decode("utf-8", "replace")
    rows = []
    for line in text.splitlines():
        at = line.find(STATS_PREFIX)
        if at < 0:
            continue
        fields = line[at + len(STATS_PREFIX):].replace("\\n", " ").strip(' "').split()
        row = {}
        for field in fields:
            key, _, value = field.partition("=")
            try:
                row[key] = float(value)
            except ValueError:
                pass
        if "received" in row:
            rows.append(row)
    return rows


def parse_probe(path, figure="decodeMs"):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        for line in f:
            if line.startswith("probe " + figure):
                return {k: float(v) for k, v in (p.split("=") for p in line.split()[2:])}
    return None


def start_phone(bench, fps, split, services):
    """phonesim on the program's screen port (its adb forward's), the fake daemon on the daemon port."""
    frames = os.path.join(bench.workdir, "first-frame")
    os.makedirs(frames, exist_ok=True)
    args = ["--width", str(WIDTH), "--height", str(HEIGHT), "--fps", str(fps), "--save-first-frame", frames]
    if split:
        args += ["--mode", "bands", "--parts", str(SPLIT_PARTS)]
    if services:
        args += ["--audio-port", str(winebench.AUDIO_PORT), "--audio-chunks", str(1 << 40),
                 "--roi-port", str(winebench.VIDEO_PORT), "--roi-full", "%dx%d" % (WIDTH, HEIGHT)]
    return winebench.Phonesim(bench, port=winebench.SCREEN_PORT, args=args), frames


def run_case(name, paths, warmup, seconds, program_env=None):
    fps, split, services = CASES[name]
    result = {"case": name, "fps": fps, "split": split, "services": services, "load_start": load_average()}
    with winebench.Bench() as bench:
        program = winebench.Zandrel(bench, exe=paths["exe"], fake_adb=paths["fake_adb"])
        folder = program.folder
        adb_log = program.adb_log
        debug_out = os.path.join(bench.workdir, "zandrel-debug.txt")
        frames = start_phone(bench, fps, split, services)[1] if fps else None
        with open(debug_out, "wb") as err:
            proc = bench.spawn(os.path.join(folder, "zandrel.exe"), [], cwd=folder, stderr=err,
                               extra_env=dict(program_env or {}, ZANDREL_FAKE_ADB_LOG=adb_log,
                                              WINEDEBUG="-all,+debugstr"))
            if bench.wait_for_window("^Zandrel$", timeout=90) is None:
                raise SystemExit("bench: the window of zandrel.exe never appeared")
            started = time.time()
            time.sleep(max(0.0, warmup - (time.time() - started)))

            probe_out = os.path.join(bench.workdir, "probe.txt")
            probe = None
            jpegs = sorted(os.path.join(frames, f) for f in os.listdir(frames)) if frames else []
            wake_out = os.path.join(bench.workdir, "wake-probe.txt")
            wake_probe = None
            if jpegs:
                with open(probe_out, "w") as out:
                    probe = bench.spawn(paths["probe"], [str(seconds), str(fps)] + jpegs, stdout=out)
                with open(wake_out, "w") as out:
                    wake_probe = bench.spawn(paths["wake_probe"], [str(seconds), str(fps)], stdout=out)
                time.sleep(1.0)  # the probes' own start (Wine processes) lies outside the window
            a = {"t": time.time(), "cpu": cpu_ticks(proc.pid), "main": cpu_ticks(proc.pid, proc.pid),
                 "adb": line_count(adb_log), "debug": file_size(debug_out)}
            time.sleep(seconds)
            b = {"t": time.time(), "cpu": cpu_ticks(proc.pid), "main": cpu_ticks(proc.pid, proc.pid),
                 "adb": line_count(adb_log), "debug": file_size(debug_out)}
            for p in (probe, wake_probe):
                if p is not None:
                    p.wait(timeout=120)
            elapsed = b["t"] - a["t"]
            result.update({
                "seconds": round(elapsed, 1),
                "process_cpu": (b["cpu"] - a["cpu"]) / CLOCK_TICKS / elapsed,
                "main_cpu": (b["main"] - a["main"]) / CLOCK_TICKS / elapsed,
                "adb_runs_first_phase": a["adb"],
                "adb_per_minute": (b["adb"] - a["adb"]) * 60.0 / elapsed,
                "load_end": load_average(),
            })
            rows = stats_lines(debug_out, a["debug"], b["debug"])
            if rows:
                def mean(key):
                    return statistics.fmean(r.get(key, 0.0) for r in rows)
                published = rows[-1]["sequence"] - rows[0]["sequence"]
                buffers = rows[-1]["frameBuffers"] - rows[0]["frameBuffers"]
                result.update({
                    "received_fps": mean("received"), "published_fps": mean("published"),
                    "presented_fps": mean("presented"),
                    "decode_ms": statistics.median(r["decodeMs"] for r in rows),
                    "decode_sum_ms": statistics.median(r.get("decodeSumMs", r["decodeMs"]) for r in rows),
                    "receive_ms": statistics.median(r.get("receiveMs", 0.0) for r in rows),
                    "skipped_per_second": mean("skipped"),
                    "take_ms": mean("takeMs") if "takeMs" in rows[0] else None,
                    "take_max_ms": max(r.get("takeMaxMs", 0.0) for r in rows) if "takeMaxMs" in rows[0] else None,
                    "frame_buffers_per_frame": buffers / published if published > 0 else None,
                    "frame_buffers_total": rows[-1]["frameBuffers"],
                })
            standalone = parse_probe(probe_out) if probe is not None else None
            if standalone:
                result["standalone_decode_ms"] = standalone["median"]
            wake = parse_probe(wake_out, "wakeMs") if wake_probe is not None else None
            if wake:
                result["wake_floor_ms"] = wake["mean"]
            bench.key("Escape")
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
    return result


def judge(r):
    """The checks of one case as (name, passed, note): the targets on this machine."""
    checks = []

    def check(name, ok, detail=""):
        checks.append((name, ok, "%s: %s%s" % (name, "yes" if ok else "NO", detail)))

    if r["fps"] == 0:
        check("cpu<2%", r["process_cpu"] < 0.02)
        return checks
    check("figures", "received_fps" in r)
    if "published_fps" in r and r["fps"] == 30:
        ok = r["received_fps"] > 0 and abs(r["published_fps"] - r["received_fps"]) <= 0.02 * r["received_fps"]
        check("published=received", ok)
        check("main<0.3", r["main_cpu"] < 0.3)
    if "standalone_decode_ms" in r and "decode_ms" in r and r["standalone_decode_ms"] > 0:
        # The decode work of a picture against one thread decoding the same JPEGs one after the
        # other: for a whole frame its one decode, for split frames its parts' decodes added up.
        # (A split frame's stage, the span from its first part's decode to its last one's, follows
        # the parts' arrival: "rcv" shows how long they take to come in.)
        work = r["decode_sum_ms"] if r["split"] else r["decode_ms"]
        ratio = work / r["standalone_decode_ms"]
        r["decode_ratio"] = ratio
        check("decode<=1.5x", ratio <= 1.5, " (%.2fx)" % ratio)
    if not r["services"]:
        check("adb<=2/min", r["adb_per_minute"] <= 2)
    return checks


# The key printed under the table, one line per column after "case".
COLUMN_KEY = """\
recv publ pres: fps received, published (decoded), presented | skip: published pictures never shown /s
dec: decode stage ms (split: first part's decode to last one's) | decsum: split parts' decodes added up ms
rcv: split parts' arrival ms | alone: standalone decode of the same picture ms
take takmax: publish to the main thread's intake ms, mean and longest | wake: bare thread wake-up ms
adb/m: adb runs a minute | main proc: CPU of the main thread and the process, cores
buf/f: picture buffers allocated per published picture | load0 load1: load average at start and end"""


def report(results):
    columns = [("case", "%-17s"), ("received_fps", "%6.1f"), ("published_fps", "%6.1f"), ("presented_fps", "%6.1f"),
               ("skipped_per_second", "%5.1f"), ("decode_ms", "%6.2f"), ("decode_sum_ms", "%6.2f"),
               ("receive_ms", "%6.2f"), ("standalone_decode_ms", "%6.2f"), ("take_ms", "%5.2f"),
               ("take_max_ms", "%6.1f"), ("wake_floor_ms", "%5.2f"),
               ("adb_per_minute", "%5.1f"), ("main_cpu", "%5.2f"),
               ("process_cpu", "%5.2f"), ("frame_buffers_per_frame", "%6.3f"), ("load_start", "%5.1f"),
               ("load_end", "%5.1f")]
    heads = ["case", "recv", "publ", "pres", "skip", "dec", "decsum", "rcv", "alone", "take", "takmax", "wake", "adb/m",
             "main", "proc", "buf/f", "load0", "load1"]
    print(" ".join(h.rjust(len(fmt % 0) if k != "case" else 17) for (k, fmt), h in zip(columns, heads)))
    for r in results:
        cells = []
        for key, fmt in columns:
            value = r.get(key)
            width = 17 if key == "case" else len(fmt % 0)
            cells.append((fmt % value) if value is not None else "-".rjust(width))
        print(" ".join(cells), " ", "; ".join(note for _, _, note in judge(r)))
    print()
    print(COLUMN_KEY)
    failed = ["%s %s" % (r["case"], name) for r in results for name, ok, _ in judge(r) if not ok]
    if failed:
        print("bench: %d check%s failed: %s" % (len(failed), "" if len(failed) == 1 else "s", ", ".join(failed)))
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     epilog="Columns, checks and exit status: see the top of this file.")
    parser.add_argument("--cases", default=",".join(CASES), help="comma-separated: " + ", ".join(CASES))
    parser.add_argument("--warmup", type=float, default=60.0,
                        help="seconds from the window to the measurement (default 60)")
    parser.add_argument("--seconds", type=float, default=60.0, help="length of the measurement (default 60)")
    parser.add_argument("--json", help="also write the results to this file")
    parser.add_argument("--program-env", action="append", default=[], metavar="NAME=VALUE",
                        help="environment of zandrel.exe (for instance LP_NUM_THREADS=2 for the software renderer)")
    for key, path in default_paths().items():
        parser.add_argument("--" + key.replace("_", "-"), default=path)
    args = parser.parse_args()

    paths = {k: getattr(args, k) for k in default_paths()}
    for key, path in paths.items():
        if not os.path.exists(path):
            raise SystemExit("bench: %s not found at %s (build host, win64 and android-arm64 first)" % (key, path))
    winebench.paths["phonesim"] = paths["phonesim"]
    winebench.paths["tessild"] = paths["tessild"]
    results = []
    for name in [c for c in args.cases.split(",") if c]:
        if name not in CASES:
            raise SystemExit("bench: unknown case " + name)
        print("bench: %s ..." % name, flush=True)
        program_env = dict(item.split("=", 1) for item in args.program_env)
        results.append(run_case(name, paths, args.warmup, args.seconds, program_env))
    failed = report(results)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
