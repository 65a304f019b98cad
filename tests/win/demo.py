"""The demo: zandrel.exe under Wine next to the simulated phone (fake adb, capture-service simulator)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winebench  # noqa: E402

REPO = winebench.REPO
EXE = os.path.join(REPO, "build", "dist", "win64", "zandrel.exe")
SHOT = os.path.join(REPO, "build", "demo.png")
FAKE_ADB = os.path.join(REPO, "build", "win64", "tests", "tools", "fake_adb", "fake_adb.exe")
PHONESIM = os.path.join(REPO, "build", "dist", "linux-x86_64", "phonesim")
TESSILD = os.path.join(REPO, "build", "dist", "android-arm64", "tessild")
# The simulated phone: a 720x1280 picture split into bands, as the capture service sends it, and
# the input daemon, which draws the touches it is sent as dots into that picture.
PHONESIM_ARGS = ["--port", "27183", "--mode", "bands", "--parts", "7", "--fps", "30", "--daemon-port", "18889"]
RUN_SECONDS = 6


def stage():
    """A folder holding zandrel.exe with the fake adb beside it, as a user's folder would hold adb."""
    folder = tempfile.mkdtemp(prefix="zandrel-demo-")
    shutil.copy(EXE, folder)
    if os.path.exists(FAKE_ADB):
        shutil.copy(FAKE_ADB, os.path.join(folder, "adb.exe"))
    if os.path.exists(TESSILD):
        shutil.copy(TESSILD, os.path.join(folder, "tessild"))
    return folder


def start_phone(folder):
    # Its output (one line per packet the fake daemon decodes) goes to a file that nobody must drain.
    log_path = os.path.join(folder, "phonesim.log")
    log = open(log_path, "w")
    sim = subprocess.Popen([PHONESIM] + PHONESIM_ARGS, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.time() + 20
    while time.time() < deadline:
        with open(log_path) as f:
            if "phonesim listening" in f.read():
                return sim
        if sim.poll() is not None:
            break
        time.sleep(0.1)
    sim.kill()
    with open(log_path) as f:
        raise SystemExit("demo: the phone simulator did not start: " + f.read().strip())


def main():
    folder = stage()
    sim = start_phone(folder)
    try:
        return run(folder)
    finally:
        sim.kill()


def run(folder):
    exe = os.path.join(folder, "zandrel.exe")
    env = {"ZANDREL_FAKE_ADB_LOG": os.path.join(folder, "adb-calls.log")}
    if os.environ.get("DISPLAY") and not os.environ.get("CI"):
        prefix = winebench.ensure_prefix()
        e = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", **env)
        return subprocess.call(["wine", exe], env=e, cwd=folder)
    with winebench.Bench() as bench:
        proc = bench.spawn(exe, [], extra_env=env, cwd=folder)
        if bench.wait_for_window("^Zandrel$", timeout=60) is None:
            print("demo: the window did not appear", file=sys.stderr)
            return 1
        window = bench.wait_for_window("^Zandrel$", timeout=5)
        time.sleep(RUN_SECONDS)
        # A finger held on the picture: the fake daemon draws it as a dot where it lands.
        geometry = bench.window_geometry(window)
        x = geometry.get("X", 0) + geometry.get("WIDTH", 0) // 2
        y = geometry.get("Y", 0) + geometry.get("HEIGHT", 0) // 2
        bench.run_native(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
        time.sleep(1.5)
        bench.screenshot(SHOT)
        bench.run_native(["xdotool", "mouseup", "1"])
        bench.key("Escape")
        code = proc.wait(timeout=20)
    print("demo: screenshot in %s (zandrel exit code %d)" % (SHOT, code))
    shutil.rmtree(folder, ignore_errors=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
