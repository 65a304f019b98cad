#!/usr/bin/env python3
"""Runs a win64 build tool under Wine on the bench's prefix: run_under_wine.py EXE ARGS...

Absolute Unix paths among the arguments are handed over as Z: drive paths.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "win"))
import winebench  # noqa: E402


def dos_path(arg):
    return "Z:" + arg.replace("/", "\\") if arg.startswith("/") else arg


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    # A world of its own (a prefix copy and a wineserver that end with this run), so a build leaves
    # no Wine services behind.
    prefix = winebench.isolate().prefix
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    # The tool's output goes through files: a wineserver it may start must not hold the build's pipes.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.call(["wine", argv[0]] + [dos_path(a) for a in argv[1:]], env=env,
                               stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=120)
        out.seek(0)
        err.seek(0)
        sys.stdout.write(out.read().decode(errors="replace"))
        sys.stderr.write(err.read().decode(errors="replace"))
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
