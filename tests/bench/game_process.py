#!/usr/bin/env python3
"""game_process.py: start-up time and peak memory of the real game.

Runs the built executable (with its real data folder) several times on the
current X display, each time in a fresh working folder:
  - start-up: from starting the process to its first buffer swap, reported by
    the preload library first_frame_probe.so;
  - peak memory: the game's peak resident set (VmHWM) after the menu has
    started a Normal game with the keyboard and play has run for a few
    seconds with the player moving and shooting.
Prints one line per figure with the median and the runs:
  startup_ms <median> <run> ...
  peak_rss_mib <median> <run> ...
Usage: game_process.py GAME PROBE_LIBRARY [RUNS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

PLAY_SECONDS = 4      # of play before reading the peak
WINDOW_WAIT = 20      # seconds to wait for the window at most


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def wait_for_window(pid):
    end = time.monotonic() + WINDOW_WAIT
    while time.monotonic() < end:
        found = xdotool("search", "--all", "--pid", str(pid), "--name", "^Quorvane$")
        if found:
            return found.splitlines()[0]
        time.sleep(0.05)
    return None


def tap(window, key, seconds=0.12):
    xdotool("keydown", "--window", window, key)
    time.sleep(seconds)
    xdotool("keyup", "--window", window, key)
    time.sleep(0.12)


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def one_run(game, probe):
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, LD_PRELOAD=probe)
        started = time.monotonic_ns()
        process = subprocess.Popen([game], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        startup_ms = None
        for line in process.stderr:
            if line.startswith("first-frame "):
                startup_ms = (int(line.split()[1]) - started) / 1e6
                break
        window = wait_for_window(process.pid)
        rss = None
        if window:
            time.sleep(2.5)                 # the loading screen hands over to the menu
            tap(window, "Return")           # Start Game: the speed list
            time.sleep(0.4)
            tap(window, "Return")           # Normal
            end = time.monotonic() + PLAY_SECONDS
            while time.monotonic() < end:
                tap(window, "Right", 0.3)
                tap(window, "x")
                tap(window, "Left", 0.3)
                tap(window, "z")
            rss = peak_rss_mib(process.pid)
        process.kill()
        process.wait()
        return startup_ms, rss


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    game, probe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    startups, peaks = [], []
    for _ in range(runs):
        startup, peak = one_run(game, probe)
        if startup is None or peak is None:
            print("game_process: a run gave no figures", file=sys.stderr)
            return 1
        startups.append(startup)
        peaks.append(peak)
    print("startup_ms %.1f %s" % (statistics.median(startups), " ".join("%.1f" % s for s in startups)))
    print("peak_rss_mib %.1f %s" % (statistics.median(peaks), " ".join("%.1f" % p for p in peaks)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
