"""The Wine bench: runs win64 programs under Wine on a private prefix and a display of their own.

Used by the CTest launcher (wine-launch) and by the Python tests that drive zandrel.exe.
Every process a Bench starts is ended by process group when the bench closes.
"""
import contextlib
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEFAULT_PREFIX = os.path.join(REPO, "build", "wine", "prefix")

# Fonts the program asks for by name, mapped to a CJK font so Chinese text is drawn at all.
FONT_REPLACEMENTS = ["Microsoft YaHei UI", "Microsoft YaHei", "DengXian", "SimHei", "SimSun", "Segoe UI"]


def _base_env(prefix):
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="  # no Mono/Gecko install dialogs
    return env


def _start_xvfb(screen="1280x1024x24"):
    """Starts Xvfb on a free display; returns (process, ":N")."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-noreset", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    number = b""
    deadline = time.time() + 20
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def _services_running(prefix):
    # The services' display, kept in the prefix while the wineserver that owns them lives.
    marker = os.path.join(prefix, ".zandrel-services")
    if not os.path.exists(marker):
        return False
    with open(marker) as f:
        pid = f.read().strip()
    alive = pid.isdigit() and os.path.exists("/proc/" + pid)
    probe = subprocess.run(["wineserver", "-p0"], env=_base_env(prefix), capture_output=True)
    return alive and probe.returncode != 0  # -p0 fails when a server already runs


def _start_wineserver(prefix):
    # A wineserver or a Wine service (explorer, winedevice) started by a test's own program would
    # inherit the test's output pipes and keep CTest waiting. Start them here, detached, on a
    # display of their own that lives as long as they do (scripts/test ends both).
    if _services_running(prefix):
        return
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-k"], env=_base_env(prefix), **quiet)
    xvfb, display = _start_xvfb()
    env = _base_env(prefix)
    env["DISPLAY"] = display
    subprocess.run(["wineserver", "-p"], env=env, **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=60, **quiet)
    with open(os.path.join(prefix, ".zandrel-services"), "w") as f:
        f.write(str(xvfb.pid))


def stop_services(prefix=None):
    prefix = os.path.abspath(prefix or os.environ.get("ZANDREL_WINE_PREFIX") or DEFAULT_PREFIX)
    subprocess.run(["wineserver", "-k"], env=_base_env(prefix), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    marker = os.path.join(prefix, ".zandrel-services")
    if os.path.exists(marker):
        with open(marker) as f:
            pid = f.read().strip()
        if pid.isdigit():
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(int(pid), signal.SIGKILL)
        os.remove(marker)


def ensure_prefix(prefix=None):
    """Boots the prefix once (under a lock, so parallel tests share one boot) and returns its path."""
    prefix = os.path.abspath(prefix or os.environ.get("ZANDREL_WINE_PREFIX") or DEFAULT_PREFIX)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(prefix, ".zandrel-ready")):
            _start_wineserver(prefix)
            return prefix
        shutil.rmtree(prefix, ignore_errors=True)
        env = _base_env(prefix)
        subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        reg = ["Windows Registry Editor Version 5.00", "",
               "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]", '"Managed"="N"', "",
               "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]"]
        reg += ['"%s"="WenQuanYi Micro Hei"' % name for name in FONT_REPLACEMENTS]
        reg_file = os.path.join(prefix, "zandrel-bench.reg")
        with open(reg_file, "w", encoding="utf-16") as f:
            f.write("\r\n".join(reg) + "\r\n")
        subprocess.run(["wine", "regedit", "/S", reg_file], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for src_dir in ("/usr/share/wine/fonts", "/usr/share/fonts/truetype/wqy"):
            if os.path.isdir(src_dir):
                for name in os.listdir(src_dir):
                    shutil.copy(os.path.join(src_dir, name), fonts)
        subprocess.run(["wineserver", "-w"], env=env)
        open(os.path.join(prefix, ".zandrel-ready"), "w").close()
        _start_wineserver(prefix)
        return prefix


class Bench:
    """One test's world: a display, a HOME with a file-backed ALSA device, and its processes."""

    def __init__(self, prefix=None, workdir=None, screen="1280x1024x24", compositor=False):
        self.prefix = ensure_prefix(prefix)
        self._own_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="zandrel-bench-")
        self.home = os.path.join(self.workdir, "home")
        os.makedirs(self.home, exist_ok=True)
        self.alsa_out = os.path.join(self.workdir, "alsa-out.raw")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\n' % self.alsa_out)
        self._procs = []
        self.display = self._start_xvfb(screen)
        self._hold_clip_window()
        if compositor and shutil.which("xcompmgr"):
            self.spawn_native(["xcompmgr"])

    def _start_xvfb(self, screen):
        proc, display = _start_xvfb(screen)
        self._procs.append(proc)
        return display

    def _hold_clip_window(self):
        # First on the fresh display, so it gets the id range the stand-in needs (see the script).
        holder = self.spawn_native([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 "clip_window_stand_in.py"), self.display],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        holder.stdout.readline()
        holder.stdout.close()

    def env(self, extra=None):
        env = _base_env(self.prefix)
        env["DISPLAY"] = self.display
        env["HOME"] = self.home
        env.pop("XAUTHORITY", None)
        if extra:
            env.update(extra)
        return env

    def spawn(self, exe, args=(), extra_env=None, cwd=None, stdout=None, stderr=None):
        """Starts a win64 program under Wine in its own process group."""
        proc = subprocess.Popen(["wine", exe] + list(args), env=self.env(extra_env), cwd=cwd,
                                stdout=stdout, stderr=stderr, start_new_session=True)
        self._procs.append(proc)
        return proc

    def spawn_native(self, argv, extra_env=None, **kw):
        proc = subprocess.Popen(argv, env=self.env(extra_env), start_new_session=True, **kw)
        self._procs.append(proc)
        return proc

    def run_native(self, argv, extra_env=None, timeout=30):
        return subprocess.run(argv, env=self.env(extra_env), capture_output=True, text=True, timeout=timeout)

    def screenshot(self, path, window=None):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        target = window or "root"
        self.run_native(["import", "-window", str(target), path], timeout=60)
        return path

    def find_windows(self, name):
        r = self.run_native(["xdotool", "search", "--name", name])
        return [w for w in r.stdout.split() if w]

    def wait_for_window(self, name, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.find_windows(name)
            if found:
                return found[0]
            time.sleep(0.1)
        return None

    def wait_for_focus(self, window, timeout=20):
        """Waits until the window holds the keyboard focus, so keys sent next reach it."""
        return wait_until(lambda: self.run_native(["xdotool", "getwindowfocus"]).stdout.strip() == str(window), timeout, 0.1)

    def window_geometry(self, window):
        r = self.run_native(["xdotool", "getwindowgeometry", "--shell", str(window)])
        values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        return {k: int(v) for k, v in values.items() if v.lstrip("-").isdigit()}

    def key(self, *keys):
        self.run_native(["xdotool", "key"] + list(keys))

    def close(self):
        for proc in reversed(self._procs):
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(proc.pid, signal.SIGKILL)
            with contextlib.suppress(Exception):
                proc.wait(timeout=5)
        self._procs = []
        if self._own_workdir and not os.environ.get("ZANDREL_KEEP_BENCH"):
            shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_until(predicate, timeout=10.0, step=0.05):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()
