#!/usr/bin/env python3
"""Quillmoor's benchmark: the game plays level 1 by itself for 60 s of game time at 800 x 600,
headless with --dump-to-avi (30 frames per second of game time, no picture files), and this
reports frames per second of wall time, the engine's CPU time per frame, its peak memory, and
the time from start to the first game frame.

usage: bench/game/bench_game.py [BUILD_DIR]     (default: build)

The settings (display mode, script data "autoplay" and "quit_after") live in a temporary
KESTRANE_CONFIG_DIR. The start-up figure is the wall time of a run that quits at the second
frame, so it is an upper bound that includes one more frame and the shut-down.
"""

import os
import resource
import struct
import subprocess
import sys
import tempfile
import time

GAME_SECONDS = 60
FRAMES = GAME_SECONDS * 30


def write_key(directory, path, entries):
    """One settings key file: the magic line, then per value its name, type and bytes."""
    out = b"KESCFG1\n"
    for name, (kind, data) in sorted(entries.items(), key=lambda item: item[0].lower()):
        out += struct.pack("<I", len(name)) + name.encode() + struct.pack("<II", kind, len(data)) + data
    full = os.path.join(directory, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(out)


def configure(directory, quit_after):
    mode = struct.pack("<IIII", 800, 600, 60, 22)
    write_key(directory, "software/tolvern/sablewick.cfg", {"Last Mode": (3, mode)})
    write_key(directory, "software/tolvern/quillmoor/script data.cfg",
              {"autoplay": (1, b"1"), "quit_after": (1, str(quit_after).encode())})


def run(game, directory):
    env = dict(os.environ, KESTRANE_CONFIG_DIR=directory, SDL_VIDEODRIVER="offscreen",
               SDL_AUDIODRIVER="dummy", KESTRANE_SEED="1")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run([game, "--headless", "--no-dialog", "--dump-to-avi", "--log", os.path.join(directory, "log.txt")],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, after.ru_maxrss


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    game = os.path.join(build, "quillmoor")
    with tempfile.TemporaryDirectory() as directory:
        configure(directory, 1)
        startup, _, _ = run(game, directory)
        configure(directory, GAME_SECONDS * 1000)
        wall, cpu, peak = run(game, directory)
        with open(os.path.join(directory, "log.txt"), "rb") as f:
            log = f.read().decode("latin-1")
    print("Quillmoor, level 1 playing itself for %d s of game time (%d frames) at 800 x 600" % (GAME_SECONDS, FRAMES))
    print("  frames per second of wall time: %.1f   (goal >= 60)" % (FRAMES / wall))
    print("  engine CPU time per frame:      %.2f ms (all threads)" % (cpu * 1000 / FRAMES))
    print("  peak memory:                    %.1f MiB (goal <= 300)" % (peak / 1024))
    print("  start to first game frame:      %.2f s  (goal <= 1.5, upper bound)" % startup)
    print("  bricks broken: %d, lives lost: %d" % (log.count("Quillmoor: brick "), log.count("Quillmoor: life lost")))


if __name__ == "__main__":
    main()
