#!/usr/bin/env python3
"""Boots tessild on a real Linux kernel under qemu-system and reports the driver's checks.

The initramfs holds the static driver as /init, the static tessild, the kernel's evdev and uinput
modules, the desktop client's recorded session (the driver replays it into tessild byte for byte)
and, on x86-64, busybox as the shell with fake phone tools (wm, dumpsys, cmd, settings) that
answer from files the driver writes. On AArch64 the driver itself stands in for the shell.
With --user-mode the AArch64 programs run under qemu-user instead (no uinput there): the driver's
ioctl-free checks, and tessild's start-up up to the missing /dev/uinput.
"""
import argparse
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RECORDING = os.path.join(HERE, "..", "fixtures", "daemon", "recorded_session.bin")
ANSI = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|[A-Za-z])")
SUMMARY = re.compile(r"^(\d+) passed, (\d+) failed\s*$", re.M)

FAKE_TOOL = """#!/bin/sh
# Answers like the phone's tool from /tmp/fake/<tool>_<args...>, nothing when that is absent.
f=/tmp/fake/$(basename "$0")
ls -l /proc/$$/fd > /tmp/fake/fds_$(basename "$0") 2>/dev/null
for a in "$@"; do f="${f}_$a"; done
[ -f "$f" ] && cat "$f"
exit 0
"""


def fail(message):
    print("FAIL setup: " + message)
    print("0 passed, 1 failed")
    sys.exit(1)


def need(path, what):
    if not path or not os.path.isfile(path):
        fail("%s missing: %s (run scripts/test, or build the host and android-arm64 presets)" % (what, path))


class Cpio:
    """Writes a gzip'd newc archive; device nodes need no root this way."""

    def __init__(self):
        self.parts = []
        self.ino = 1

    def _entry(self, name, mode, data=b"", rdev=(0, 0)):
        name_b = name.encode() + b"\0"
        fields = [self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(name_b), 0]
        self.ino += 1
        header = b"070701" + b"".join(b"%08X" % f for f in fields)
        blob = header + name_b
        blob += b"\0" * (-len(blob) % 4)
        blob += data
        blob += b"\0" * (-len(blob) % 4)
        self.parts.append(blob)

    def dir(self, name):
        self._entry(name, 0o040755)

    def file(self, name, data, mode=0o755):
        self._entry(name, 0o100000 | mode, data)

    def symlink(self, name, target):
        self._entry(name, 0o120777, target.encode())

    def chardev(self, name, major, minor):
        self._entry(name, 0o020600, rdev=(major, minor))

    def write(self, path):
        self._entry("TRAILER!!!", 0)
        with gzip.open(path, "wb", compresslevel=1) as out:
            out.write(b"".join(self.parts))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def module(kernel, name):
    hits = glob.glob(os.path.join(kernel, "lib/modules/*/kernel/drivers/input", name + ".ko*"))
    hits += glob.glob(os.path.join(kernel, "lib/modules/*/kernel/drivers/input/misc", name + ".ko*"))
    if not hits:
        fail("kernel module %s.ko not found under %s" % (name, kernel))
    path = hits[0]
    data = read(path)
    if path.endswith(".xz"):
        import lzma
        data = lzma.decompress(data)
    elif path.endswith(".zst"):
        data = subprocess.run(["zstd", "-dc", path], check=True, capture_output=True).stdout
    return data


def build_initramfs(args, path):
    c = Cpio()
    for d in ["bin", "dev", "lib", "lib/modules", "proc", "sys", "tmp", "system", "system/bin", "replay"]:
        c.dir(d)
    c.chardev("dev/console", 5, 1)
    c.chardev("dev/null", 1, 3)
    c.file("init", read(args.driver))
    c.file("bin/tessild", read(args.tessild))
    c.file("lib/modules/evdev.ko", module(args.kernel, "evdev"), 0o644)
    c.file("lib/modules/uinput.ko", module(args.kernel, "uinput"), 0o644)
    c.file("replay/recorded_session.bin", read(args.replay), 0o644)
    if args.busybox:
        c.file("bin/busybox", read(args.busybox))
        for applet in ["sh", "cat", "basename", "[", "ls"]:
            c.symlink("bin/" + applet, "busybox")
        for tool in ["wm", "dumpsys", "cmd", "settings"]:
            c.file("system/bin/" + tool, FAKE_TOOL.encode())
    else:
        c.symlink("bin/sh", "/init")
    c.write(path)


def report(output, started, label):
    elapsed = time.monotonic() - started
    for line in output.splitlines():
        line = ANSI.sub("", line).rstrip("\r")
        if line.startswith(("PASS ", "FAIL ", "NOTE ")) or SUMMARY.match(line):
            print(line)
    m = None
    for m in SUMMARY.finditer(output):
        pass
    print("%s took %.1f s" % (label, elapsed))
    if not m:
        print("FAIL run: no summary line; the last output was:")
        print("\n".join(output.splitlines()[-30:]))
        print("0 passed, 1 failed")
        return 1
    return 0 if int(m.group(2)) == 0 else 1


def run_vm(args):
    for p, what in [(args.tessild, "tessild"), (args.driver, "VM driver"), (args.replay, "recorded session")]:
        need(p, what)
    kernels = glob.glob(os.path.join(args.kernel, "boot/vmlinuz-*"))
    if not kernels:
        fail("no kernel under %s/boot (run scripts/deps)" % args.kernel)
    if args.arch == "x86_64":
        need(args.busybox, "busybox")
    os.makedirs(args.work, exist_ok=True)
    initrd = os.path.join(args.work, "initramfs.cpio.gz")
    build_initramfs(args, initrd)
    if args.arch == "x86_64":
        # Without KVM on a loaded machine the emulated timer may miss the kernel's IO-APIC check,
        # which then panics; the check proves nothing about the daemon.
        cmd = ["qemu-system-x86_64", "-m", "512", "-smp", "2", "-append", "console=ttyS0 quiet panic=-1 no_timer_check"]
    else:
        cmd = ["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-m", "512", "-smp", "2",
               "-append", "console=ttyAMA0 quiet panic=-1"]
    cmd += ["-nographic", "-no-reboot", "-kernel", kernels[0], "-initrd", initrd]
    started = time.monotonic()
    try:
        proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=args.timeout)
        output = proc.stdout.decode("utf-8", "replace") + proc.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        output = (e.stdout or b"").decode("utf-8", "replace") + "\n(qemu timed out)\n"
    with open(os.path.join(args.work, "console.log"), "w") as f:
        f.write(output)
    return report(output, started, "%s boot and checks" % args.arch)


def run_user_mode(args):
    need(args.driver, "AArch64 VM driver")
    need(args.tessild, "AArch64 tessild")
    qemu = shutil.which("qemu-aarch64-static")
    if not qemu:
        fail("qemu-aarch64-static not installed (package qemu-user-static)")
    started = time.monotonic()
    proc = subprocess.run([qemu, args.driver, "--portable-checks"],
                          capture_output=True, timeout=args.timeout)
    output = proc.stdout.decode("utf-8", "replace")
    # tessild itself: listens, finds no touchscreen, and stops at the missing uinput with code 1.
    t = subprocess.run([qemu, args.tessild, "--socket", "qemu_user_check_%d" % os.getpid()],
                       capture_output=True, timeout=args.timeout, env={"PATH": "/nonexistent"})
    log = t.stderr.decode("utf-8", "replace")
    extra = []
    extra.append(("tessild under qemu-user ends with code 1 without uinput", t.returncode == 1,
                  "exit %d" % t.returncode))
    extra.append(("tessild reports the probe fallback",
                  "tessild: touch probe failed, fallback raw old-default 0..19040,0..30400\n" in log, log))
    extra.append(("tessild reports the uinput failure", "open /dev/uinput: " in log, log))
    m = None
    for m in SUMMARY.finditer(output):
        pass
    passed, failed = (int(m.group(1)), int(m.group(2))) if m else (0, 1)
    output = SUMMARY.sub("", output)
    for name, ok, detail in extra:
        output += ("PASS user/%s\n" % name) if ok else ("FAIL user/%s: %s\n" % (name, detail.strip()))
        passed += ok
        failed += not ok
    output += "%d passed, %d failed\n" % (passed, failed)
    return report(output, started, "aarch64 under qemu-user")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arch", choices=["x86_64", "aarch64"], required=True)
    ap.add_argument("--tessild", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--kernel")
    ap.add_argument("--busybox")
    ap.add_argument("--replay", default=RECORDING, help="the recorded client session to replay")
    ap.add_argument("--work", default="/tmp/tessild-vm")
    ap.add_argument("--timeout", type=int, default=110)
    ap.add_argument("--user-mode", action="store_true")
    args = ap.parse_args()
    sys.exit(run_user_mode(args) if args.user_mode else run_vm(args))


if __name__ == "__main__":
    main()
