#!/usr/bin/env python3
"""game_process.py: start-up time, peak memory and CPU of the real game.

Runs the built executable (with its real data folder) several times on the
current X display, each time in a fresh working folder:
  - start-up: from starting the process to its first buffer swap, reported by
    the preload library first_frame_probe.so;
  - the menu: the peak resident set (VmHWM) once the menu has settled, the
    resident set then (VmRSS: what it holds between peaks), and the game's
    CPU per second of the menu standing still;
  - play: the peak after a few seconds of a Normal game with the player
    moving and shooting, the resident set then, and the CPU per second of
    that play;
  - later games: the peak after the last of several games, each quit from
    the pause screen back to the menu and started again.
The game gets whatever audio the machine has: without a sound card OpenAL
opens no device and the game runs silent, holding no tune; with
ALSOFT_DRIVERS=null in the environment OpenAL Soft's null device plays
everything, and the tune's buffer (about 11 MiB) is held while a game runs.
Prints one line per figure with the median and the runs:
  startup_ms <median> <run> ...
  peak_menu_mib, peak_play_mib, peak_games_mib <median> <run> ...
  rss_menu_mib, rss_play_mib <median> <run> ...
  cpu_menu_pct, cpu_play_pct <median> <run> ...
  games <games per run>
Usage: game_process.py GAME PROBE_LIBRARY [RUNS] [GAMES]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

MENU_SETTLE = 3.0     # seconds for the loading screen and the menu's slide-in
MENU_SECONDS = 4.0    # of the menu standing still, for its CPU
PLAY_SECONDS = 4.0    # of the first game, for its peak and CPU
LATER_PLAY = 1.5      # of each later game
END_SEQUENCE = 4.5    # the end sequence hands back to the menu
WINDOW_WAIT = 20      # seconds to wait for the window at most
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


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


def status_mib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def peak_rss_mib(pid):
    return status_mib(pid, "VmHWM")


def rss_mib(pid):
    return status_mib(pid, "VmRSS")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


class Meter:
    """The game's CPU per wall-clock second over a stretch."""

    def __init__(self, pid):
        self.pid, self.cpu, self.wall = pid, cpu_seconds(pid), time.monotonic()

    def percent(self):
        return 100.0 * (cpu_seconds(self.pid) - self.cpu) / (time.monotonic() - self.wall)


def play(window, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        tap(window, "Right", 0.3)
        tap(window, "x")
        tap(window, "Left", 0.3)
        tap(window, "z")


def start_game(window):
    tap(window, "Return")           # Start Game: the speed list
    time.sleep(0.4)
    tap(window, "Return")           # Normal
    time.sleep(0.5)


def quit_game(window):
    tap(window, "Escape")           # pause
    time.sleep(0.5)
    tap(window, "Up")               # Quit
    tap(window, "Return")
    time.sleep(END_SEQUENCE)


def one_run(game, probe, games):
    figures = {}
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, LD_PRELOAD=probe)
        started = time.monotonic_ns()
        process = subprocess.Popen([game], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        for line in process.stderr:
            if line.startswith("first-frame "):
                figures["startup_ms"] = (int(line.split()[1]) - started) / 1e6
                break
        window = wait_for_window(process.pid)
        if window:
            time.sleep(MENU_SETTLE)
            meter = Meter(process.pid)
            time.sleep(MENU_SECONDS)
            figures["cpu_menu_pct"] = meter.percent()
            figures["peak_menu_mib"] = peak_rss_mib(process.pid)
            figures["rss_menu_mib"] = rss_mib(process.pid)
            start_game(window)
            meter = Meter(process.pid)
            play(window, PLAY_SECONDS)
            figures["cpu_play_pct"] = meter.percent()
            figures["peak_play_mib"] = peak_rss_mib(process.pid)
            figures["rss_play_mib"] = rss_mib(process.pid)
            for _ in range(games - 1):
                quit_game(window)
                start_game(window)
                play(window, LATER_PLAY)
            figures["peak_games_mib"] = peak_rss_mib(process.pid)
        process.kill()
        process.wait()
    return figures


NAMES = ["startup_ms", "peak_menu_mib", "peak_play_mib", "peak_games_mib", "rss_menu_mib",
         "rss_play_mib", "cpu_menu_pct", "cpu_play_pct"]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    game, probe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    games = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    results = {name: [] for name in NAMES}
    for _ in range(runs):
        figures = one_run(game, probe, games)
        if any(name not in figures for name in NAMES):
            print("game_process: a run gave no figures", file=sys.stderr)
            return 1
        for name in NAMES:
            results[name].append(figures[name])
    for name in NAMES:
        values = results[name]
        print("%s %.1f %s" % (name, statistics.median(values), " ".join("%.1f" % v for v in values)))
    print("games %d" % games)
    return 0


if __name__ == "__main__":
    sys.exit(main())
