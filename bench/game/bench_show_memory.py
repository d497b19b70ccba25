#!/usr/bin/env python3
"""Quillmoor's show, looped: title, menu, 30 s idle, the attract demo for a minute, the title
again, for MINUTES of game time (default 10) at 640 x 480, headless with --dump-to-avi. The game
logs one "stats" line a second into each title (script data "show_stats"): the timeline's
commands, the objects of the hall and the menu, Python's objects after a collection, the
process's peak memory so far and its resident memory, anonymous and mapped from files (code and
data of the program and its libraries, touched as new paths run). This prints them and the
changes from the line after the first loop (the second title) to the last one; it fails when a
count grew.

usage: bench/game/bench_show_memory.py [BUILD_DIR] [MINUTES]
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_game import write_key  # noqa: E402

STATS = re.compile(r"Quillmoor: stats: commands (\d+), hall objects (\d+), menu objects (\d+), "
                   r"python objects (\d+), peak memory (\d+) kB, resident (\d+) kB \(anonymous (\d+) kB, files (\d+) kB\)")
FIELDS = ("commands", "hall objects", "menu objects", "python objects", "peak kB", "resident kB", "anonymous kB",
          "files kB")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    game = os.path.abspath(os.path.join(build, "quillmoor"))
    with tempfile.TemporaryDirectory() as directory:
        write_key(directory, "software/tolvern/sablewick.cfg", {"Last Mode": (3, struct.pack("<IIII", 640, 480, 60, 22))})
        write_key(directory, "software/tolvern/quillmoor/script data.cfg",
                  {"quit_after": (1, str(int(minutes * 60000)).encode()), "show_stats": (1, b"1")})
        env = dict(os.environ, KESTRANE_CONFIG_DIR=directory, SDL_VIDEODRIVER="offscreen",
                   SDL_AUDIODRIVER="dummy", KESTRANE_SEED="1")
        log_path = os.path.join(directory, "log.txt")
        start = time.monotonic()
        with open(os.path.join(directory, "stderr.txt"), "wb") as err:
            status = subprocess.run([game, "--headless", "--no-dialog", "--dump-to-avi", "--log", log_path], env=env,
                                    cwd=directory, stdout=subprocess.DEVNULL, stderr=err).returncode
        wall = time.monotonic() - start
        if status != 0:
            kept = tempfile.mkdtemp(prefix="quillmoor-show-")
            for name in ("log.txt", "stderr.txt"):
                if os.path.exists(os.path.join(directory, name)):
                    shutil.copy(os.path.join(directory, name), kept)
            print("the game ended with status %d after %.0f s; its log and error output are in %s" % (status, wall, kept))
            return 1
        with open(log_path, "rb") as f:
            log = f.read().decode("latin-1")
    rows = [tuple(int(v) for v in m.groups()) for m in STATS.finditer(log)]
    print("Quillmoor's show looped for %.1f minutes of game time (%.0f s of wall time)" % (minutes, wall))
    print("  demos started: %d, titles: %d" % (log.count("Quillmoor: demo starts"), len(rows)))
    print("  title  " + "  ".join("%12s" % f for f in FIELDS))
    for k, row in enumerate(rows, 1):
        print("  %5d  " % k + "  ".join("%12d" % v for v in row))
    if len(rows) < 3:
        print("  too few loops to compare")
        return 1
    first, last = rows[1], rows[-1]
    print("  after the first loop -> the last: " + ", ".join("%s %+d" % (f, b - a) for f, a, b in zip(FIELDS, first, last)))
    grown = all(b <= a for a, b in zip(first[:4], last[:4]))
    print("  commands and objects: " + ("none grew" if grown else "GREW"))
    return 0 if grown else 1


if __name__ == "__main__":
    sys.exit(main())
