"""The Wine bench: runs win64 programs under Wine on a prefix and a display of their own.

Used by the CTest launcher (wine-launch), by the Python tests that drive zandrel.exe and by the demo.

Isolation: a test process that opens its first Bench gets a world of its own (see isolate()): a
private loopback network (as root a network namespace; otherwise a user namespace holding one), a
copy of the booted prefix with its own wineserver, and the Wine services on a display of their
own. The program's fixed ports (18889, 27183-27185) are then free inside, whoever holds them on
the machine, and two runs on one machine never meet. Each Bench adds a display, a HOME with a
file-backed ALSA device and the processes it starts, all ended when the bench closes.

A whole-program test reads, in outline:

    EXE, FAKE_ADB, PHONESIM = winebench.arguments("zandrel", "fake_adb", "phonesim")

    class SomethingUnderWine(winebench.ZandrelTest):
        def test_something(self):
            sim = self.start_phonesim(daemon=True)
            self.start_zandrel(["--host", "127.0.0.1", "--port", str(sim.port)])
            self.wait_fitted()
            self.xdo("key", "a")
            self.assertIsNotNone(sim.wait_packet("Key", 0, code=30, down=1)[0])

Run one alone with `python3 tests/win/NAME.py` after the host, win64 and android-arm64 builds
(the default paths are those builds' outputs), or `ctest --preset win64 -R NAME`.
"""
import atexit
import contextlib
import ctypes
import fcntl
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.join(REPO, "build")
DEFAULT_PREFIX = os.path.join(BUILD, "wine", "prefix")
ARTIFACTS = os.path.join(BUILD, "test-artifacts")

# Where the builds put what the whole-program tests use; arguments() takes them from the command line.
DEFAULT_PATHS = {
    "zandrel": os.path.join(BUILD, "dist", "win64", "zandrel.exe"),
    "fake_adb": os.path.join(BUILD, "win64", "tests", "tools", "fake_adb", "fake_adb.exe"),
    "second_window": os.path.join(BUILD, "win64", "tests", "win", "idle_loop_baseline.exe"),
    "window_pinger": os.path.join(BUILD, "win64", "tests", "win", "window_pinger.exe"),
    "debug_monitor": os.path.join(BUILD, "win64", "tests", "win", "debug_monitor.exe"),
    "phonesim": os.path.join(BUILD, "dist", "linux-x86_64", "phonesim"),
    "tessild": os.path.join(BUILD, "dist", "android-arm64", "tessild"),
    "artifacts": ARTIFACTS,
}
paths = dict(DEFAULT_PATHS)

# Fonts the program asks for by name, mapped to a CJK font so Chinese text is drawn at all.
FONT_REPLACEMENTS = ["Microsoft YaHei UI", "Microsoft YaHei", "DengXian", "SimHei", "SimSun", "Segoe UI"]

# The program's fixed local ports: the daemon's forward and the three capture streams.
DAEMON_PORT = 18889
SCREEN_PORT = 27183
AUDIO_PORT = 27184
VIDEO_PORT = 27185

MAIN_TITLE = "^Zandrel$"
NOTICE_TITLE = "^声明$"
# The startup notice's button in its client coordinates (a popup: client = window). It turns to the
# accent colour once its three-second countdown is over; a user clicks it then instead of waiting
# three more seconds for the notice to close by itself.
NOTICE_BUTTON = (140, 148, 280, 188)
NOTICE_ACCENT = (226, 184, 75)
SERIAL = "R58M123"  # the fake adb's built-in phone
# How long a program may take to end after its exit key: it ends the deployment and the adb runs
# under way first, each a Wine process that a loaded machine is slow to start and to end.
EXIT_WAIT_S = 60
# Wine draws the frame of an overlapped window itself: the client area starts 4,23 into it.
FRAME_LEFT, FRAME_TOP, FRAME_WIDTH, FRAME_HEIGHT = 4, 23, 8, 27


def _is_path(arg):
    return os.sep in arg or os.path.exists(arg)


def arguments(*names):
    """Takes the named paths from the front of the command line (as the CMake file passes them), each
    falling back to its build output; the rest (test names, unittest's options) is left to unittest."""
    out = []
    for name in names:
        value = sys.argv.pop(1) if len(sys.argv) > 1 and _is_path(sys.argv[1]) else DEFAULT_PATHS[name]
        paths[name] = os.path.abspath(value)
        out.append(paths[name])
    return out[0] if len(out) == 1 else tuple(out)


def _base_env(prefix):
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="  # no Mono/Gecko install dialogs
    # The software renderer starts a thread per core in every program; with several tests side by
    # side those threads only fight each other for the cores.
    env.setdefault("LP_NUM_THREADS", "2")
    return env


def _start_xvfb(screen="1280x1024x24", tries=5):
    """Starts Xvfb on a free display; returns (process, ":N")."""
    # Servers starting at the same moment (two suites side by side) may race for one display
    # number, and the loser ends; it is started again.
    for attempt in range(tries):
        try:
            return _start_xvfb_once(screen)
        except RuntimeError:
            if attempt + 1 == tries:
                raise
            time.sleep(0.2 + random.random())


def _start_xvfb_once(screen):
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
        proc.wait()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def _process_start(pid):
    """When a process started (clock ticks since boot, from /proc), or None once it is gone. A
    process number and its start time name one process: the machine hands ended numbers to new
    processes (they wrap at pid_max, within minutes while a test run starts thousands)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rfind(")") + 2:].split()  # the name in parentheses may hold spaces
    return fields[19] if len(fields) > 19 else None


def end_group(proc):
    """Kills a process started in a session of its own together with its group, and reaps it.

    The number is only ours to kill while the leader is not reaped: once it is, the number may
    already lead a stranger's group (another test's program just starting, say). Then only a
    leaderless group is ended: one whose leader is gone while something it started lives on (Wine's
    explorer.exe), which keeps the number from being handed out again."""
    if proc.returncode is None or _process_start(proc.pid) is None:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(proc.pid, signal.SIGKILL)
    with contextlib.suppress(Exception):
        proc.wait(timeout=5)


SERVICES_MARKER = ".zandrel-services"


def _services_display(prefix):
    """The process number of the services' display while that very process lives, else None."""
    with contextlib.suppress(OSError, ValueError):
        with open(os.path.join(prefix, SERVICES_MARKER)) as f:
            pid, start = f.read().split()
        if _process_start(int(pid)) == start:
            return int(pid)
    return None


def _services_running(prefix):
    # The services' display, kept in the prefix while the wineserver that owns them lives.
    if _services_display(prefix) is None:
        return False
    probe = subprocess.run(["wineserver", "-p0"], env=_base_env(prefix), capture_output=True)
    return probe.returncode != 0  # -p0 fails when a server already runs


# Processes that outlive the call that started them (the services' display, a world's watcher).
_detached = []


def _start_wineserver(prefix):
    # A wineserver or a Wine service (explorer, winedevice) started by a test's own program would
    # inherit the test's output pipes and keep CTest waiting. Start them here, detached, on a
    # display of their own that lives as long as they do (stop_services ends both).
    if _services_running(prefix):
        return
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-k"], env=_base_env(prefix), **quiet)
    xvfb, display = _start_xvfb()
    _detached.append(xvfb)
    env = _base_env(prefix)
    env["DISPLAY"] = display
    subprocess.run(["wineserver", "-p"], env=env, **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=120, **quiet)
    with open(os.path.join(prefix, SERVICES_MARKER), "w") as f:
        f.write("%d %s\n" % (xvfb.pid, _process_start(xvfb.pid)))


def stop_services(prefix=None):
    """Ends the wineserver of a prefix, its Windows processes and the services' display."""
    prefix = os.path.abspath(prefix or os.environ.get("ZANDREL_WINE_PREFIX") or DEFAULT_PREFIX)
    subprocess.run(["wineserver", "-k"], env=_base_env(prefix), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    display = _services_display(prefix)
    if display is not None:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(display, signal.SIGKILL)
    with contextlib.suppress(FileNotFoundError):
        os.remove(os.path.join(prefix, SERVICES_MARKER))


def boot_prefix(prefix=None):
    """Boots the bench's prefix once (under a lock, so parallel tests share one boot); returns its path."""
    prefix = os.path.abspath(prefix or os.environ.get("ZANDREL_WINE_PREFIX") or DEFAULT_PREFIX)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(prefix, ".zandrel-ready")):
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
        return prefix


def ensure_prefix(prefix=None):
    """Boots the shared prefix and leaves a detached wineserver with its services running on it, for
    the test programs that run on it one after another or side by side (wine-launch)."""
    prefix = boot_prefix(prefix)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        _start_wineserver(prefix)
    return prefix


# --- A world of its own for each test process ----------------------------------------------------

CLONE_NEWNET = 0x40000000
CLONE_NEWUSER = 0x10000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
# Without a private network, the tests that use the fixed ports take turns machine-wide through this.
SHARED_PORTS_LOCK = os.path.join(tempfile.gettempdir(), "zandrel-bench-ports.lock")
# Files of the booted prefix at least this big are linked into a world's copy, not copied: Wine
# only reads them (its DLLs, fonts, locale data), and the copy then costs milliseconds.
LINK_AT_LEAST = 64 * 1024


def _loopback_up():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))


def _enter_private_network():
    """Moves this process (and all it starts from now on) onto a loopback of its own; returns how,
    or None when the machine does not allow it."""
    libc = ctypes.CDLL(None, use_errno=True)
    if os.geteuid() == 0:
        if libc.unshare(CLONE_NEWNET) == 0:
            _loopback_up()
            return "network namespace"
        return None
    # Not root: a user namespace in which this user may make the network namespace. Only a
    # process with one thread may enter one.
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0:
        return None
    try:
        with open("/proc/self/setgroups", "w") as f:
            f.write("deny")
        with open("/proc/self/uid_map", "w") as f:
            f.write("%d %d 1" % (uid, uid))
        with open("/proc/self/gid_map", "w") as f:
            f.write("%d %d 1" % (gid, gid))
        _loopback_up()
    except OSError:
        return None
    return "user and network namespace"


def _copy_prefix(template, target):
    def copy(src, dst):
        if os.path.getsize(src) >= LINK_AT_LEAST and "drive_c" in os.path.relpath(src, template).split(os.sep):
            try:
                os.link(src, dst)
                return dst
            except OSError:
                pass
        return shutil.copy2(src, dst)
    shutil.copytree(template, target, symlinks=True, copy_function=copy,
                    ignore=shutil.ignore_patterns(SERVICES_MARKER, "*.tmp"))
    # Never let Wine refresh the linked files in place (it would write through to the template).
    with open(os.path.join(target, ".update-timestamp"), "w") as f:
        f.write("disable\n")


class World:
    """This process's network, prefix and wineserver."""

    def __init__(self):
        self.network = _enter_private_network()
        self._ports_lock = None
        if self.network is None:
            print("winebench: no private network here (not root, and user namespaces are not allowed): "
                  "the program's fixed ports are the machine's, so tests take turns through %s" % SHARED_PORTS_LOCK,
                  file=sys.stderr, flush=True)
            self._ports_lock = open(SHARED_PORTS_LOCK, "w")
            fcntl.flock(self._ports_lock, fcntl.LOCK_EX)
        template = boot_prefix()
        self.folder = tempfile.mkdtemp(prefix="zandrel-world-")
        self.prefix = os.path.join(self.folder, "prefix")
        self.groups = os.path.join(self.folder, "process-groups")
        self._start_reaper()
        _copy_prefix(template, self.prefix)
        _start_wineserver(self.prefix)

    def _start_reaper(self):
        # The wineserver, the services and the benches' processes live in sessions of their own:
        # if this process is killed (a CTest time-out), this watcher ends them and removes the world.
        # Each group is listed with its leader's start time, and is ended only while that leader
        # lives or is gone without a successor (see end_group); never a stranger's reused number.
        script = ('ours() { [ "$(sed "s/.*) //" /proc/$1/stat 2>/dev/null | cut -d" " -f20)" = "$2" ]; }; '
                  'while kill -0 %d 2>/dev/null; do sleep 1; done; WINEPREFIX="$1" wineserver -k; '
                  'if [ -f "$2" ]; then while read g t; do '
                  'if [ ! -e /proc/$g ] || ours $g $t; then kill -9 -- "-$g"; fi; done < "$2"; fi; '
                  'if [ -f "$1/%s" ]; then read p t < "$1/%s"; ours $p $t && kill -9 -- "-$p"; fi; '
                  'rm -rf "$3"' % (os.getpid(), SERVICES_MARKER, SERVICES_MARKER))
        _detached.append(subprocess.Popen(["sh", "-c", script, "reaper", self.prefix, self.groups, self.folder],
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, start_new_session=True))

    def remember_group(self, pid):
        with open(self.groups, "a") as f:
            f.write("%d %s\n" % (pid, _process_start(pid)))

    def forget_groups(self, pids):
        # Ended groups leave the list, so the watcher has nothing to do after a normal end.
        with contextlib.suppress(FileNotFoundError):
            with open(self.groups) as f:
                left = [line for line in f if line.strip() and int(line.split()[0]) not in pids]
            with open(self.groups, "w") as f:
                f.writelines(left)

    def close(self):
        stop_services(self.prefix)
        shutil.rmtree(self.folder, ignore_errors=True)
        if self._ports_lock:
            self._ports_lock.close()
            self._ports_lock = None


_world = None


def isolate():
    """Gives this process its world once: call it before the test starts threads or binds sockets
    (Bench does it on its first construction). Returns the World."""
    global _world
    if _world is None:
        _world = World()
        atexit.register(_world.close)
    return _world


def private_network_available():
    """Whether isolate() would get a private network here (tried in a child process)."""
    probe = subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, %r); import winebench; "
                            "sys.exit(0 if winebench._enter_private_network() else 1)" % os.path.dirname(__file__)],
                           capture_output=True)
    return probe.returncode == 0


# --- A bench: one display and the processes of one test ------------------------------------------

class Bench:
    """One test's world: a display, a HOME with a file-backed ALSA device, and its processes.

    shared=True runs on the shared prefix (ensure_prefix) in the caller's network, as the test
    programs that wine-launch runs do; otherwise the process's own world is used (isolate())."""

    def __init__(self, prefix=None, workdir=None, screen="1280x1024x24", compositor=False, shared=False):
        self._world = None
        if shared or prefix:
            self.prefix = ensure_prefix(prefix)
        else:
            self._world = isolate()
            self.prefix = self._world.prefix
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
        self._own(proc)
        return display

    def _own(self, proc):
        self._procs.append(proc)
        if self._world:
            self._world.remember_group(proc.pid)
        return proc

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
        return self._own(proc)

    def spawn_native(self, argv, extra_env=None, **kw):
        proc = subprocess.Popen(argv, env=self.env(extra_env), start_new_session=True, **kw)
        return self._own(proc)

    def run_native(self, argv, extra_env=None, timeout=30):
        return subprocess.run(argv, env=self.env(extra_env), capture_output=True, text=True, timeout=timeout)

    def screenshot(self, path, window=None):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        target = window or "root"
        self.run_native(["import", "-window", str(target), path], timeout=60)
        return path

    def pixels(self, left, top, right, bottom):
        """The RGB pixels of a screen rectangle, row by row, read straight from the X server: a few
        milliseconds where a screenshot through ImageMagick takes seconds on a loaded machine."""
        return _grab_rgb(self.display, left, top, right - left, bottom - top)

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

    def xdo(self, *args):
        """Runs xdotool on the bench's display; returns its result."""
        return self.run_native(["xdotool"] + [str(a) for a in args])

    def _end_stragglers(self):
        # Wine starts each Windows process in a session of its own, so a child the program had
        # running (an adb call) outlives its process group; everything run from the bench's
        # folder is found by its command line.
        tag = self.workdir.encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if tag in f.read():
                        os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass

    def close(self):
        _close_x_connection(self.display)
        ended = {proc.pid for proc in self._procs}
        for proc in reversed(self._procs):
            end_group(proc)
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                if stream:
                    with contextlib.suppress(Exception):
                        stream.close()
        self._procs = []
        if self._world:
            self._world.forget_groups(ended)
        self._end_stragglers()
        if self._own_workdir:
            if os.environ.get("ZANDREL_KEEP_BENCH"):
                # The program's folder (its slot files, the fake adb's log) is left for a look.
                print("winebench: kept %s" % self.workdir, file=sys.stderr, flush=True)
            else:
                shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


_xlib = None
_xdisplays = {}
Z_PIXMAP, ALL_PLANES = 2, 0xFFFFFFFF


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def _grab_rgb(display, x, y, width, height):
    global _xlib
    if _xlib is None:
        _xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
        _xlib.XOpenDisplay.restype = ctypes.c_void_p
        _xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        _xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        _xlib.XGetImage.restype = ctypes.POINTER(_XImage)
        _xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        _xlib.XDestroyImage = None  # a macro; the image's own destroy function is called below
        _xlib.XFree.argtypes = [ctypes.c_void_p]
    if display not in _xdisplays:
        _xdisplays[display] = _xlib.XOpenDisplay(display.encode())
    dpy = _xdisplays[display]
    if not dpy:
        del _xdisplays[display]
        return []
    image = _xlib.XGetImage(dpy, _xlib.XDefaultRootWindow(dpy), x, y, width, height, ALL_PLANES, Z_PIXMAP)
    if not image:
        return []
    img = image.contents
    raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
    out = []
    # A 24-bit screen keeps pixels as 32-bit little-endian BGRX.
    for row in range(img.height):
        base = row * img.bytes_per_line
        for col in range(img.width):
            i = base + col * 4
            out.append((raw[i + 2], raw[i + 1], raw[i]))
    _xlib.XFree(img.data)
    _xlib.XFree(image)
    return out


def _close_x_connection(display):
    # Before the display's server ends: Xlib ends the whole process when a connection it still
    # holds loses its server, and the next bench may start a server under the same name.
    dpy = _xdisplays.pop(display, None)
    if dpy:
        _xlib.XCloseDisplay(dpy)


def wait_until(predicate, timeout=10.0, step=0.05):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def wine_path(path):
    """A native path as the program under Wine sees it (drive Z: is the root)."""
    return "Z:" + path.replace("/", "\\")


def adb_processes(folder):
    """Command lines of the fake adb processes started from below the folder that still run."""
    marker = wine_path(folder).lower()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if marker in line.lower() and "adb.exe" in line.lower():
            found.append(line.strip())
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PortHolder:
    """Listens on a local port and holds every connection it accepts, as a quiet phone's forward does;
    with hold=False it closes each at once instead, as a forward whose service is gone does. Counts
    them."""

    def __init__(self, port=0, hold=True):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.sock.bind(("127.0.0.1", port))
        except OSError as e:
            self.sock.close()
            raise RuntimeError("port %d is taken (%s); the bench has no private network here" % (port, e))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.hold = hold
        self.held = []
        self.connections = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            if self.hold:
                self.held.append(conn)
            else:
                conn.close()
            self.connections += 1

    def close(self):
        # A shut-down listener wakes the accept that holds it, so the port is free when this returns.
        with contextlib.suppress(OSError):
            self.sock.shutdown(socket.SHUT_RDWR)
        for s in [self.sock] + self.held:
            s.close()


# --- The simulated phone ---------------------------------------------------------------------------

PACKET = re.compile(r"^fake_daemon: (\w+)(.*)$")
CONTROL = "phonesim control: "
# The fake daemon's report of the keys and touch slots it holds, whenever that changes.
HELD = "phonesim daemon held "
NOTHING_HELD = "keys=- slots=-"


def parse_packet(line):
    """A fake-daemon line as (name, {field: int}), or None for any other line."""
    m = PACKET.match(line)
    if not m or m.group(1) == "listening":
        return None
    fields = dict(kv.split("=", 1) for kv in m.group(2).split() if "=" in kv)
    return m.group(1), {k: int(v) for k, v in fields.items() if v.lstrip("-").isdigit()}


class PrintedLines:
    """The lines a started process prints on its standard output, kept in order as they come."""

    def __init__(self, proc):
        self.proc = proc
        self._lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            with self._lock:
                self._lines.append(raw.decode(errors="replace").rstrip("\n"))

    def wait_ready(self, wants, timeout, what):
        """Waits for a line starting with each of wants; ends the process and raises if one never comes."""
        for want in [wants] if isinstance(wants, str) else wants:
            up = lambda w=want: self.has(w) or self.proc.poll() is not None  # noqa: E731
            if not wait_until(up, timeout) or not self.has(want):
                time.sleep(0.2)  # the reader may still hold the last words of a process that ended
                end_group(self.proc)
                raise RuntimeError("%s did not start (%s): %r" % (what, want, self.lines()))

    def lines(self):
        with self._lock:
            return list(self._lines)

    def mark(self):
        return len(self.lines())

    def has(self, prefix):
        return any(line.startswith(prefix) for line in self.lines())

    def wait_line(self, want, start=0, timeout=10):
        """Index of the first line from start on for which want holds, or None."""
        found = []

        def look():
            for i, line in enumerate(self.lines()[start:], start):
                if want(line):
                    found.append(i)
                    return True
            return False
        return found[0] if wait_until(look, timeout) else None


class Phonesim(PrintedLines):
    """The capture-service simulator (and, with daemon=True, the fake input daemon on the daemon
    port); every line it prints is kept for the test, in order."""

    def __init__(self, bench, port=None, args=(), daemon=True, ready="phonesim listening", timeout=40,
                 phonesim=None):
        self.port = free_port() if port is None else port
        argv = [phonesim or paths["phonesim"], "--port", str(self.port)] + list(args)
        if daemon:
            argv += ["--daemon-port", str(DAEMON_PORT)]
        super().__init__(bench.spawn_native(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
        self.wait_ready(ready, timeout, "phonesim")

    def packets(self, start=0):
        """(index, name, fields) of every fake-daemon packet line from start on."""
        out = []
        for i, line in enumerate(self.lines()[start:], start):
            p = parse_packet(line)
            if p:
                out.append((i, p[0], p[1]))
        return out

    def wait_packet(self, name, start=0, timeout=10, **fields):
        """(index, fields) of the first packet named name with those fields from start on, or (None, None)."""
        found = []

        def look():
            for i, n, f in self.packets(start):
                if n == name and all(f.get(k) == v for k, v in fields.items()):
                    found.append((i, f))
                    return True
            return False
        return found[0] if wait_until(look, timeout) else (None, None)

    def held_before(self, index):
        """What the fake daemon held before the line at index, as its last "held" line says."""
        lines = [l for l in self.lines()[:index] if l.startswith(HELD)]
        return lines[-1][len(HELD):] if lines else NOTHING_HELD

    def held_after(self, index, timeout=10):
        """What the fake daemon holds once it has taken the packet on line index. It prints a held
        line right after a packet's own line, and none for a packet that changed nothing, so the
        next held or packet line (waited for) tells which: a packet read too soon shows what the
        one before it left."""
        follows = self.wait_line(lambda l: l.startswith(HELD) or parse_packet(l) is not None, index + 1, timeout)
        if follows is not None and self.lines()[follows].startswith(HELD):
            return self.lines()[follows][len(HELD):]
        return self.held_before(index + 1)

    def control_lines(self, start=0):
        """The parameter lines the simulator received on the screen connection (with --log-control-lines)."""
        return [line[len(CONTROL):] for line in self.lines()[start:] if line.startswith(CONTROL)]

    def kill(self):
        end_group(self.proc)


class DebugMonitor(PrintedLines):
    """The debug monitor of the bench's prefix (tests/win/debug_monitor.cpp): one line "PID TEXT"
    for every string a program there writes to the debugger output, UTF-8 as it was written. The
    program writes each status line it shows as "[zandrel] status TEXT"."""

    STATUS = "[zandrel] status "

    def __init__(self, bench, monitor=None, timeout=60):
        super().__init__(bench.spawn(monitor or paths["debug_monitor"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL))
        self.wait_ready("debug_monitor ready", timeout, "the debug monitor")

    def statuses(self, start=0):
        """The status lines shown from line start on."""
        out = []
        for line in self.lines()[start:]:
            text = line.partition(" ")[2]
            if text.startswith(self.STATUS):
                out.append(text[len(self.STATUS):])
        return out

    def wait_status(self, want, start=0, timeout=20):
        """The first status line from line start on for which want holds, or None."""
        index = self.wait_line(lambda l: l.partition(" ")[2].startswith(self.STATUS) and
                               want(l.partition(" ")[2][len(self.STATUS):]), start, timeout)
        return None if index is None else self.lines()[index].partition(" ")[2][len(self.STATUS):]


def touch_story(packets, slot):
    """The touch packets of one slot as names, and whether each down has its up before the next down."""
    names = [n for _, n, f in packets if n.startswith("Touch") and f.get("slot") == slot]
    balanced, held = True, False
    for n in names:
        if n == "TouchDown":
            balanced &= not held
            held = True
        elif n == "TouchMove":
            balanced &= held
        elif n == "TouchUp":
            balanced &= held
            held = False
    return names, balanced and not held


# --- zandrel.exe as a user has it --------------------------------------------------------------------

def colour_share(pixels, colour, tolerance=6):
    """The share of the pixels within tolerance of the colour in every channel."""
    near = sum(1 for p in pixels if all(abs(a - b) <= tolerance for a, b in zip(p, colour)))
    return near / max(len(pixels), 1)


def notice_button_pixels(bench, geometry):
    # Read straight from the display: the button's states last seconds, a screenshot may too.
    x, y = geometry.get("X", 0), geometry.get("Y", 0)
    left, top, right, bottom = NOTICE_BUTTON
    return bench.pixels(x + left + 4, y + top + 4, x + right - 4, y + bottom - 4)


def notice_button_usable(bench, geometry):
    return "X" in geometry and colour_share(notice_button_pixels(bench, geometry), NOTICE_ACCENT) > 0.5


class Zandrel:
    """zandrel.exe in a folder of the bench (folder_name) with the fake adb beside it as adb.exe
    (unless adb_beside is false: a one-file build brings its own) and, as the deliverables are laid
    out, the daemon (tessild="real"), a stand-in file ("stand-in") or none."""

    def __init__(self, bench, tessild="real", slot_file=None, slot_text=None, exe=None, fake_adb=None,
                 adb_beside=True, folder_name="program"):
        self.bench = bench
        self.folder = os.path.join(bench.workdir, folder_name)
        os.makedirs(self.folder, exist_ok=True)
        shutil.copy(exe or paths["zandrel"], os.path.join(self.folder, "zandrel.exe"))
        if adb_beside:
            shutil.copy(fake_adb or paths["fake_adb"], os.path.join(self.folder, "adb.exe"))
        daemon = os.path.join(self.folder, "tessild")
        if tessild == "real":
            shutil.copy(paths["tessild"], daemon)
        elif tessild == "stand-in":
            with open(daemon, "wb") as f:
                f.write(b"\x7fELF stand-in: the simulator plays the daemon")
        if slot_file:
            shutil.copy(slot_file, os.path.join(self.folder, "zandrel_slot1.zdmap"))
        if slot_text is not None:
            self.write_slot(slot_text)
        self.adb_log = os.path.join(self.folder, "adb-calls.log")
        self.proc = None
        self.window = None

    def write_slot(self, text, number=1):
        with open(os.path.join(self.folder, "zandrel_slot%d.zdmap" % number), "w", encoding="utf-8", newline="\r\n") as f:
            f.write(text)

    def start(self, args=(), extra_env=None):
        env = {"ZANDREL_FAKE_ADB_LOG": self.adb_log}
        env.update(extra_env or {})
        self.proc = self.bench.spawn(os.path.join(self.folder, "zandrel.exe"), list(args), cwd=self.folder, extra_env=env)
        return self.proc

    def close_notice_when_unlocked(self, timeout=60):
        """Clicks the startup notice's button once it is drawn usable, as a user does; returns when
        the click is made or the notice is gone (it closes by itself three seconds after unlocking)."""
        deadline = time.time() + timeout
        seen = False
        while time.time() < deadline:
            notice = self.bench.find_windows(NOTICE_TITLE)
            if notice:
                seen = True
                if notice_button_usable(self.bench, self.bench.window_geometry(notice[0])):
                    # Aimed at the notice's own window: once it is gone the click goes nowhere.
                    left, top, right, bottom = NOTICE_BUTTON
                    self.bench.xdo("mousemove", "--window", notice[0], (left + right) // 2, (top + bottom) // 2,
                                   "click", "1")
                    return
            elif seen or self.bench.find_windows(MAIN_TITLE):
                return
            time.sleep(0.1)

    def wait_main_window(self, focus=True, timeout=60, close_notice=True):
        """The main window once it is there (and holds the keyboard focus); raises AssertionError if not."""
        if close_notice:
            self.close_notice_when_unlocked(timeout)
        self.window = self.bench.wait_for_window(MAIN_TITLE, timeout=timeout)
        if self.window is None:
            raise AssertionError("the main window never appeared")
        if focus and not self.bench.wait_for_focus(self.window):
            raise AssertionError("the main window never got the keyboard focus")
        return self.window

    def geometry_settled(self):
        first = self.bench.window_geometry(self.window)
        time.sleep(0.3)
        second = self.bench.window_geometry(self.window)
        return first == second and first.get("HEIGHT", 0) > 400

    def wait_fitted(self, timeout=60):
        """Waits until the window has been fitted to the first picture and keeps its size."""
        if not wait_until(self.geometry_settled, timeout):
            raise AssertionError("the window was never fitted to the picture: %r" % self.bench.window_geometry(self.window))

    def client(self):
        """The client area on the screen: x, y, width, height."""
        g = self.bench.window_geometry(self.window)
        return g["X"] + FRAME_LEFT, g["Y"] + FRAME_TOP, g["WIDTH"] - FRAME_WIDTH, g["HEIGHT"] - FRAME_HEIGHT

    def adb_calls(self):
        """The arguments of every adb run so far, in order."""
        if not os.path.exists(self.adb_log):
            return []
        with open(self.adb_log, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t")[1:] for line in f if line.strip()]

    def wait_exit(self, timeout=EXIT_WAIT_S):
        return self.proc.wait(timeout=timeout)


class ZandrelTest(unittest.TestCase):
    """A test case that starts zandrel.exe once on a bench of its own.

    Class settings: tessild ("real", "stand-in" or None), slot_file (laid beside the program as
    slot 1), compositor (xcompmgr on the display, for real blending in screenshots)."""
    tessild = "real"
    slot_file = None
    compositor = False

    def setUp(self):
        self.bench = Bench(compositor=self.compositor)
        self.addCleanup(self.bench.close)
        self.program = Zandrel(self.bench, tessild=self.tessild, slot_file=self.slot_file)
        self.folder = self.program.folder
        self.adb_log = self.program.adb_log
        self.proc = None
        self.window = None

    def start_phonesim(self, args=("--fps", "10"), daemon=True, **kw):
        """The simulated phone on a free screen port (its .port), with the fake daemon on the daemon port."""
        return Phonesim(self.bench, args=args, daemon=daemon, **kw)

    def hold_port(self, port):
        holder = PortHolder(port)
        self.addCleanup(holder.close)
        return holder

    def start_zandrel(self, args=(), extra_env=None, focus=True):
        """Starts the program and waits for its main window (and the keyboard focus)."""
        self.proc = self.program.start(args, extra_env)
        self.window = self.program.wait_main_window(focus=focus)
        return self.proc

    def wait_fitted(self, timeout=60):
        self.program.wait_fitted(timeout)

    def client(self):
        return self.program.client()

    def adb_calls(self):
        return self.program.adb_calls()

    def xdo(self, *args):
        r = self.bench.xdo(*args)
        self.assertEqual(r.returncode, 0, r.stderr)

    def move_to_client(self, cx, cy):
        left, top, _, _ = self.client()
        self.xdo("mousemove", left + cx, top + cy)
