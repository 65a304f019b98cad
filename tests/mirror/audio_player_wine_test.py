#!/usr/bin/env python3
"""The audio player's waveOut edge under Wine, against phonesim's audio port run natively.

audio_player_wine_test.py PROBE_EXE PHONESIM      (exit code 77 when phonesim is not built)

Each case starts phonesim with its audio port (recording what it sends), runs the win64 probe, which drives the
real player until the connection ends, and reads what reached the bench's ALSA file device:
- real time: the file holds the PCM sent, in order and unaltered; no more is missing than the
  queue resets account for (five 10 ms blocks each, and Wine's buffer), and the last sound sent is
  played;
- burst (the output cannot keep up, as if stalled): the queue is reset again and again instead of
  growing, and what is played at the end is the newest sound sent;
- a chunk length of a sample frame and a half ends the connection and the player connects again;
- volume 50 reaches the output (Wine scales the samples by 32767/65535);
- without any sound device (a HOME without the ALSA file device) the connection stays up and
  every chunk is dropped.
Wine fills its own silence (all-zero frames) where the output ran dry; those are skipped.
"""
import os
import struct
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win"))
import winebench  # noqa: E402

FRAME = 4
CHUNK_FRAMES = 480  # 10 ms
MAX_PENDING_BLOCKS = 5
WINE_BUFFER_FRAMES = 9600  # 200 ms, more than Wine's own output buffer


def decode_frames(data):
    """Frame indices of the simulator's sequence; None for silence; raises on a foreign frame."""
    out = []
    for at in range(0, len(data) - len(data) % FRAME, FRAME):
        left, right = struct.unpack_from("<HH", data, at)
        if left == 0 and right == 0:
            continue
        if not right & 0x4000:
            raise AssertionError("frame at byte %d is not one the simulator sent: %r" % (at, data[at:at + 4]))
        out.append(left | ((right & 0x3FFF) << 16))
    return out


def parse_counters(text):
    return {k: int(v) for k, v in (item.split("=") for item in text.split())}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


SKIP = 77
AUDIO_READY = "phonesim audio listening on 127.0.0.1:"


def start_phonesim(bench, phonesim, audio_args):
    """phonesim with its screen port unused and its audio port on a free port; returns (proc, port)."""
    proc = bench.spawn_native([phonesim, "--port", "0", "--audio-port", "0"] + audio_args,
                              stdout=subprocess.PIPE, text=True)
    for _ in range(4):
        line = proc.stdout.readline()
        if line.startswith(AUDIO_READY):
            return proc, int(line[len(AUDIO_READY):])
    raise Failure("phonesim did not open its audio port")


def run_case(bench, sim_exe, probe_exe, sim_args, probe_args=(), extra_env=None, decode=True):
    record = os.path.join(bench.workdir, "sent.raw")
    if os.path.exists(bench.alsa_out):
        os.remove(bench.alsa_out)
    sim, port = start_phonesim(bench, sim_exe, ["--audio-record", record] + sim_args)
    probe = bench.spawn(probe_exe, ["--port", str(port)] + list(probe_args), extra_env=extra_env,
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out, _ = probe.communicate(timeout=90)
    check(probe.returncode == 0, "probe ended with %s: %r" % (probe.returncode, out))
    # A simulator that stays silent until the player closes writes its recording once it has seen
    # the close; it says so on the line that ends the connection.
    watchdog = threading.Timer(30, sim.kill)
    watchdog.start()
    try:
        if "--audio-stall-after" in sim_args:
            for line in sim.stdout:
                if line.startswith("phonesim audio sent"):
                    break
    finally:
        watchdog.cancel()
    sim.kill()
    sim.wait(timeout=30)
    counters = parse_counters(out.decode())
    with open(record, "rb") as f:
        sent = f.read()
    played = b""
    if os.path.exists(bench.alsa_out):
        with open(bench.alsa_out, "rb") as f:
            played = f.read()
    if not decode:
        return counters, sent, played
    return counters, decode_frames(sent), decode_frames(played)


def gaps_of(indices):
    return [(indices[i - 1], indices[i]) for i in range(1, len(indices)) if indices[i] != indices[i - 1] + 1]


def check_in_order(sent, played, label):
    check(played, label + ": nothing reached the ALSA file")
    check(sent == list(range(len(sent))), label + ": the recording is not the simulator's sequence")
    backwards = [g for g in gaps_of(played) if g[1] <= g[0]]
    check(not backwards, label + ": sound played twice or out of order at %s" % backwards[:5])
    check(played[-1] == sent[-1], label + ": the last frame sent (%d) was not played; last played %d"
          % (sent[-1], played[-1]))


def case_real_time(bench, sim_exe, probe_exe):
    # Left open after the last chunk, and ended by the probe once the player has read nothing for a
    # while (see case_burst).
    counters, sent, played = run_case(bench, sim_exe, probe_exe, ["--audio-stall-after", "300"],
                                      ["--quiet-ms", "2000", "--timeout-ms", "80000"])
    label = "real time"
    check(counters["chunks"] == 300 and counters["dropped"] == 0, label + ": %r" % counters)
    check_in_order(sent, played, label)
    gaps = gaps_of(played)
    # How often the output falls behind (and the queue is reset) depends on the machine's load;
    # what is lost may not. A reset drops the five blocks the queue may hold, and Wine drops what it
    # had already taken from them into its own buffer; Wine may also lose one buffer of its own when
    # its output thread is starved. Back-to-back resets may leave one longer gap, so the sum counts.
    missing = played[0] + sum(g[1] - g[0] - 1 for g in gaps)
    allowed = counters["resets"] * (MAX_PENDING_BLOCKS * CHUNK_FRAMES + WINE_BUFFER_FRAMES) + WINE_BUFFER_FRAMES
    check(missing <= allowed, label + ": %d frames lost with %d resets (at most %d): gaps %s, first frame %d"
          % (missing, counters["resets"], allowed, gaps[:10], played[0]))
    print("%s: %r; %d of %d frames played, gaps (frames) %s" % (label, counters, len(played), len(sent),
                                                              [g[1] - g[0] - 1 for g in gaps]))


def case_burst(bench, sim_exe, probe_exe):
    # A player that resets its output again and again falls behind the sender on a loaded machine:
    # the connection stays open after the last chunk until the player closes it, and the probe
    # stops the player once it has read nothing new for a while, so the newest sound it queued has
    # had the time to play.
    counters, sent, played = run_case(bench, sim_exe, probe_exe,
                                      ["--audio-stall-after", "2000", "--audio-burst"],
                                      ["--quiet-ms", "2000", "--timeout-ms", "80000"])
    label = "burst"
    check(counters["chunks"] == 2000, label + ": %r" % counters)
    check(counters["resets"] >= 2000 // MAX_PENDING_BLOCKS // 2,
          label + ": the backlog was not thrown away (%d resets)" % counters["resets"])
    check_in_order(sent, played, label)
    check(len(played) < len(sent) // 2, label + ": %d of %d frames played: the backlog was kept"
          % (len(played), len(sent)))
    print("%s: %r; %d of %d frames played" % (label, counters, len(played), len(sent)))


def case_bad_length(bench, sim_exe, probe_exe):
    counters, sent, played = run_case(
        bench, sim_exe, probe_exe,
        ["--audio-chunks", "100", "--audio-bad-length-after", "20", "--audio-bad-length", "6", "--audio-connections", "2"],
        ["--disconnects", "2"])
    label = "bad length"
    check(counters["connections"] == 2 and counters["bad"] == 2 and counters["chunks"] == 40,
          label + ": %r" % counters)
    check(len(sent) == 40 * CHUNK_FRAMES, label + ": the simulator sent %d frames" % len(sent))
    if played:
        backwards = [g for g in gaps_of(played) if g[1] <= g[0]]
        check(not backwards, label + ": sound out of order at %s" % backwards[:5])
    print("%s: %r" % (label, counters))


def case_half_volume(bench, sim_exe, probe_exe):
    counters, _, played = run_case(bench, sim_exe, probe_exe, ["--audio-chunks", "100", "--audio-hold-ms", "1000"],
                                   ["--volume", "50"], decode=False)
    label = "volume 50"
    check(counters["chunks"] == 100, label + ": %r" % counters)
    frames = [struct.unpack_from("<hh", played, at) for at in range(0, len(played) - len(played) % FRAME, FRAME)]
    sound = [f for f in frames if f != (0, 0)]
    check(sound, label + ": nothing reached the ALSA file")
    # The first 65536 frames all carry 0x4000 on the right: at half volume 16384 * 32767 / 65535.
    wrong = [f for f in sound if f[1] not in (8191, 8192) or not -16384 <= f[0] <= 16384]
    check(not wrong, label + ": %d frames not at half volume, e.g. %s" % (len(wrong), wrong[:3]))
    print("%s: %r; %d frames at half volume" % (label, counters, len(sound)))


def case_no_device(bench, sim_exe, probe_exe):
    empty_home = os.path.join(bench.workdir, "home-without-sound")
    os.makedirs(empty_home, exist_ok=True)
    counters, _, played = run_case(bench, sim_exe, probe_exe, ["--audio-chunks", "50", "--audio-hold-ms", "300"],
                                   extra_env={"HOME": empty_home}, decode=False)
    label = "no device"
    check(counters["connections"] == 1 and counters["chunks"] == 50 and counters["dropped"] == 50,
          label + ": the connection must stay and every chunk be dropped: %r" % counters)
    check(not played, label + ": %d bytes reached a device that should not exist" % len(played))
    print("%s: %r" % (label, counters))


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    probe_exe, sim_exe = (os.path.abspath(a) for a in argv)
    if not os.path.exists(sim_exe):
        print("phonesim not built (host build): " + sim_exe)
        return SKIP
    failures = 0
    with winebench.Bench() as bench:
        for case in (case_real_time, case_burst, case_bad_length, case_half_volume, case_no_device):
            try:
                case(bench, sim_exe, probe_exe)
            except Failure as e:
                print("FAILED " + str(e))
                failures += 1
            except AssertionError as e:
                print("FAILED " + case.__name__ + ": " + str(e))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
