#!/usr/bin/env python3
"""Checks that every C++ source of the tree is laid out as the root .clang-format says.

Runs clang-format's dry run with errors over the product, test, bench and fuzz sources (the
fixtures are data, generated files live under build/ and are not read). Names each file that
drifts with the command that mends it, and exits 1 when there is one.

Usage: source_format.py ROOT [CLANG_FORMAT]
"""
import os
import re
import subprocess
import sys

TOPS = ("app", "devicelink", "mirror", "render", "daemon", "mapping", "ui", "assets", "tests", "bench", "fuzz")
LEFT_OUT = ("tests/fixtures/",)
SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
BATCH = 64
# clang-format --dry-run --Werror names a drifting file as "PATH:LINE:COL: error: code should be clang-formatted".
DRIFT = re.compile(r"^(.*?):\d+:\d+: error: code should be clang-formatted", re.M)


def sources(root):
    found = []
    for top in TOPS:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                if name.endswith(SUFFIXES) and not rel.startswith(LEFT_OUT):
                    found.append(rel)
    return sorted(found)


def main(root, clang_format):
    files = sources(root)
    if not files:
        print("source_format: no sources found under %s" % root)
        return 1
    drifting = set()
    for start in range(0, len(files), BATCH):
        batch = files[start:start + BATCH]
        try:
            run = subprocess.run([clang_format, "--dry-run", "--Werror", "--style=file"] + batch, cwd=root,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        except OSError as error:
            print("source_format: cannot run %s: %s (scripts/deps installs clang-format)" % (clang_format, error))
            return 1
        found = set(DRIFT.findall(run.stdout))
        if run.returncode != 0 and not found:
            print(run.stdout)
            print("source_format: %s failed with exit code %d" % (clang_format, run.returncode))
            return 1
        drifting |= found
    if not drifting:
        print("source_format: %d files follow .clang-format" % len(files))
        return 0
    version = subprocess.run([clang_format, "--version"], stdout=subprocess.PIPE, universal_newlines=True).stdout
    print("source_format: %d of %d files drift from .clang-format (%s):" % (len(drifting), len(files), version.strip()))
    for path in sorted(drifting):
        print("  %s    mend with: clang-format -i %s" % (path, path))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "clang-format"))
