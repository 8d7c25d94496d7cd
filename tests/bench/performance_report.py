#!/usr/bin/env python3
"""performance_report.py: writes docs/PERFORMANCE.md from one benchmark run.

Reads the folder tools/run-benchmarks fills: <bench>.json (Google Benchmark,
five repetitions, aggregates), scored_load.txt (the load generator's output
of each run) and game_process.txt (game_process.py's output).
Usage: performance_report.py RESULTS_FOLDER OUTPUT_FILE
"""
import glob
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import textwrap


def command_output(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True).stdout
    except OSError:
        return ""


def machine():
    cpu = re.search(r"Model name:\s*(.+)", command_output("lscpu"))
    cores = os.cpu_count()
    memory = 0
    with open("/proc/meminfo") as info:
        memory = int(info.readline().split()[1]) // (1024 * 1024)
    system = "Linux"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as release:
            found = re.search(r'PRETTY_NAME="([^"]+)"', release.read())
            system = found.group(1) if found else system
    compiler = command_output("c++", "--version").splitlines()[:1]
    return (f"{cpu.group(1).strip() if cpu else platform.processor()}, {cores} cores, "
            f"{memory} GiB RAM; {system}, kernel {platform.release()}; "
            f"{compiler[0] if compiler else 'c++'}, Release build (the game and quorvane-replay "
            "linked with link-time optimisation, their libraries built with a profile of "
            "re-run replays)")


def benchmarks(folder):
    """{name: {"cpu_us": median CPU µs, counters...}} from every JSON file."""
    results = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name") != "median":
                continue
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
            entry = {"cpu_us": b["cpu_time"] * scale}
            for key, value in b.items():
                if "/" in key or key in ("records", "x_realtime", "updates", "file_bytes",
                                         "fixed_bytes"):
                    entry[key] = value
            # A fixed iteration count is part of a run's name.
            results[re.sub(r"/iterations:\d+$", "", b["run_name"])] = entry
    return results


SERVER_TARGETS = [
    ("nginx", "nginx, a static file as large as a board reply (the ceiling)"),
    ("sqlite", "quorvane-scored on SQLite (durable: synchronous = FULL)"),
    ("postgres", "quorvane-scored on PostgreSQL, one instance"),
    ("postgres2", "quorvane-scored on PostgreSQL, two instances"),
    ("verified", "the default mode (replays verified) on SQLite, a fresh file"),
    ("verified-none", "the default mode, 1 000 000 stored players, none proved"),
    ("verified-half", "the default mode, 1 000 000 stored players, half proved"),
    ("verified-all", "the default mode, 1 000 000 stored players, all proved"),
    ("sqlite-stored", "--rank-unverified on SQLite, the same 1 000 000 stored players"),
]

# Per target: the least rate as a share of nginx's and the largest p99 (ms,
# None: no bound) that meet its goal.
SERVER_GOALS = {
    "sqlite": (0.6, 10.0),
    "postgres2": (0.3, None),
    "verified": (0.6, 15.0),
    "verified-none": (0.6, 15.0),
    "verified-half": (0.6, 15.0),
    "verified-all": (0.6, 15.0),
}


def goal_cell(target, ratio, p99):
    """Whether a target's medians meet its goal: "yes", "no" or "" (none)."""
    goal = SERVER_GOALS.get(target)
    if goal is None or ratio is None:
        return ""
    least, most_p99 = goal
    met = ratio >= least and (most_p99 is None or p99 < most_p99)
    bound = f", p99 < {most_p99:g} ms" if most_p99 is not None else ""
    return f"{'yes' if met else 'no'} (≥ {least:g}{bound})"


def load_runs(folder):
    """Per target: (submissions/s, p99 ms, target's and generator's CPU µs
    per answer or None) of each run, in run order."""
    path = os.path.join(folder, "scored_load.txt")
    runs = {}
    if not os.path.exists(path):
        return runs
    with open(path) as f:
        text = f.read()
    # Each run starts with "target NAME"; older outputs without it are SQLite.
    for block in re.split(r"^(?=target )", text, flags=re.M):
        match = re.match(r"target (\S+?),", block)
        target = match.group(1) if match else "sqlite"
        rate = re.search(r"^submissions/s (\S+)", block, re.M)
        p99 = re.search(r"p99 (\S+)", block)
        cpu = re.search(r"^cpu us per answer: target (\S+)\s+generator (\S+)", block, re.M)
        if rate and p99:
            runs.setdefault(target, []).append(
                (float(rate.group(1)), float(p99.group(1)),
                 (float(cpu.group(1)), float(cpu.group(2))) if cpu else None))
    return runs


GAME_FIGURES = ("startup_ms", "peak_menu_mib", "peak_play_mib", "peak_games_mib",
                "rss_menu_mib", "rss_play_mib", "cpu_menu_pct", "cpu_play_pct")

# The game's own figures before frames were recorded and images, grid and
# tune were kept lean: the same game_process.py on this machine, from the
# build before that change (a reference, not re-measured by every run).
GAME_BEFORE = {"peak_menu_mib": 174.5, "peak_play_mib": 186.5, "peak_games_mib": 187.8,
               "cpu_menu_pct": 50.6, "cpu_play_pct": 26.3}
PEAK_GOAL_MIB = 120  # on the menu and in play, first game or tenth
MENU_CPU_GOAL = 25   # % of a core on llvmpipe
RESIM_GOAL_US = 3.3  # CPU per re-simulated update: 5000 times real time


def game_runs(folder):
    figures = {}
    path = os.path.join(folder, "game_process.txt")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] in GAME_FIGURES:
                    figures[parts[0]] = (float(parts[1]), parts[2:])
                elif len(parts) == 2 and parts[0] == "games":
                    figures["games"] = (float(parts[1]), [])
    return figures


def verify_figures(folder):
    figures = {}
    path = os.path.join(folder, "replay_verify.txt")
    if os.path.exists(path):
        with open(path) as f:
            text = f.read()
        for key, pattern in (("updates", r"^game updates (\d+)"),
                             ("score", r"^game updates \d+ score (\d+)"),
                             ("bytes", r"^game updates .*replay_bytes (\d+)"),
                             ("long_updates", r"^long_game updates (\d+)"),
                             ("long_score", r"^long_game updates \d+ score (\d+)"),
                             ("workers", r"workers (\d+)"),
                             ("per_core", r"verified/s/core (\S+)"), ("per_s", r"verified/s (\S+)"),
                             ("cpu_ms", r"cpu_per_replay_ms (\S+)"),
                             ("latency", r"upload_to_verified_ms median (\S+)"),
                             ("latency_max", r"upload_to_verified_ms median \S+ max (\S+)"),
                             ("short_updates", r"startup_game_updates (\d+)"),
                             ("warm_load", r"warm_load_cpu_ms (\S+)"),
                             ("warm_wall", r"startup_warm_ms median (\S+)"),
                             ("warm_cpu", r"startup_warm_ms median \S+ cpu (\S+)"),
                             ("cold_wall", r"startup_cold_ms median (\S+)"),
                             ("cold_cpu", r"startup_cold_ms median \S+ cpu (\S+)"),
                             ("slope_copies", r"pool_slope copies (\S+)"),
                             ("slope_short", r"pool_slope .*short_cpu_ms (\S+)"),
                             ("slope_long", r"pool_slope .*long_cpu_ms (\S+)"),
                             ("slope_us", r"pool_slope .*per_update_us (\S+)")):
            m = re.search(pattern, text, re.M)
            if m:
                figures[key] = float(m.group(1))
    return figures


def verify_lines(v, b):
    if "per_core" not in v:
        return ["Not measured in this run (no verifier load program)."]
    five = 5 * 60 * 60
    about = (
        "The real verifier in the sandbox, driven by the server's verifier pool with "
        f"{v['workers']:.0f} workers on a fresh SQLite queue, each worker with its warm "
        "verifier (`quorvane-replay warm`: the data loaded once, a confined child per "
        "replay), re-running the replay of a typical game: the longest the scripted "
        f"pattern plays, {v['updates']:.0f} updates ({v['updates'] / 60:.0f} s, score "
        f"{v['score']:.0f}, {v['bytes']:.0f} bytes). A five-minute game is worked out from "
        "the CPU of an update late into a game, measured on the bot's longest game "
        f"({v.get('long_updates', 0):.0f} updates, {v.get('long_updates', 0) / 60:.0f} s, "
        f"score {v.get('long_score', 0):.0f}): its re-run's (Replays above), and again the "
        "pool's own: the same number of copies of the shortest game and of the bot's, "
        "their difference over the updates between them. An update late into a game "
        "costs more than one early on (more letters and particles in flight), so a short "
        "game's rate would promise more than a five-minute game gets. CPU is the "
        "verifiers' own, from the children's resource usage; the machine is shared, so "
        "wall-clock figures carry other work.")
    lines = textwrap.wrap(about, 76, break_on_hyphens=False) + [
        "Goals: start-up per replay under 5 ms; 20 five-minute games verified per second per core.",
        "",
        "| Figure | Value |",
        "|---|---|",
        f"| typical game: verified per second per core | {v['per_core']:.2f} |",
        f"| typical game: CPU per replay | {v['cpu_ms']:.0f} ms |",
        f"| typical game: verified per second, all workers | {v['per_s']:.2f} |",
    ]
    # Early updates at the short game's rate, late ones at the bot's.
    early = b.get("BM_ReplayResimFastGame", {}).get("x_realtime")
    late = b.get("BM_ReplayResimLongGame", {}).get("x_realtime")
    if late:
        lines.append(f"| the bot's game re-simulated (Replays above) | {late:.0f} × real time, "
                     f"{1e6 / 60 / late:.2f} µs per update |")
    if "warm_cpu" in v:
        lines += [
            f"| warm verifier's own start, once per worker (CPU) | {v['warm_load']:.0f} ms |",
            f"| a game of {v['short_updates']:.0f} updates, warm: wall median, CPU median "
            f"| {v['warm_wall']:.1f} ms, {v['warm_cpu']:.1f} ms |",
            f"| the same, a process per replay: wall median, CPU median | "
            f"{v['cold_wall']:.1f} ms, {v['cold_cpu']:.1f} ms |",
        ]
    if early and late and "warm_cpu" in v:
        fixed = max(0.0, v["warm_cpu"] - v["short_updates"] * 1000 / 60 / early)
        five_ms = fixed + five * 1000 / 60 / late
        lines += [
            f"| start-up per replay, warm (CPU of that game less its updates; goal under 5 ms) "
            f"| {fixed:.1f} ms |",
            f"| five-minute game (18000 updates): CPU per replay | {five_ms:.0f} ms |",
            f"| five-minute game: verified per second per core (goal 20) | {1000 / five_ms:.2f} |",
        ]
    if "slope_us" in v and "warm_cpu" in v:
        # The same five-minute game from the CPU of an update as the pool itself
        # measured it: every worker busy, each replay in its confined child.
        pool_ms = v["warm_cpu"] + (five - v["short_updates"]) * v["slope_us"] / 1000
        lines += [
            f"| CPU per update in the pool, all workers busy ({v['slope_copies']:.0f} copies each of "
            f"the shortest and the bot's game: {v['slope_short']:.2f} and {v['slope_long']:.2f} ms "
            f"a replay, the workers' starts included) | {v['slope_us']:.2f} µs |",
            f"| five-minute game at that rate: CPU per replay, verified per second per core "
            f"| {pool_ms:.0f} ms, {1000 / pool_ms:.2f} |",
        ]
    lines += [
        f"| upload to verified, one replay into an idle pool (median, max) | "
        f"{v['latency']:.0f} ms, {v.get('latency_max', 0):.0f} ms |",
        "",
        "A verified best is ranked from the next board read after the verdict commits.",
    ]
    return lines


def cell(results, name, key, digits=1):
    value = results.get(name, {}).get(key)
    if value is None:
        return "n/a"
    return f"{value:.{digits}f}" if digits else f"{value:.0f}"


def main():
    folder, output = sys.argv[1], sys.argv[2]
    b = benchmarks(folder)
    server_runs = load_runs(folder)
    game = game_runs(folder)
    lines = [
        "# Performance",
        "",
        "Written by `make bench` (tools/run-benchmarks); do not edit by hand.",
        "",
        f"Machine: {machine()}. Graphics for the game process: Mesa llvmpipe under Xvfb.",
        "The machine is shared; every figure is the median of several runs: five",
        "repetitions of each Google Benchmark, three load rounds of the score server,",
        "five starts of the game.",
        "",
        "## Framework and game, CPU per update or render",
        "",
        "OpenGL replaced by a layer that does nothing, so only our own work counts.",
        "",
        "| Benchmark | What | CPU µs |",
        "|---|---|---|",
    ]
    rows = [
        ("BM_FrameworkUpdateBusyScene", "framework update: stars, 250 particles, 3000 glyphs"),
        ("BM_FrameworkRenderReplay5000", "framework render: replay of 5000 records"),
        ("BM_PlayUpdateBusyScene", "play update: all 251 object slots in use"),
        ("BM_PlayRenderBusyScene", "play render of that scene"),
        ("BM_ContextDrawImage5000", "drawing context: 5000 quads"),
        ("BM_ContextDrawImage2Rotated5000", "drawing context: 5000 rotated, scaled quads"),
    ]
    for name, what in rows:
        if name in b:
            lines.append(f"| {name} | {what} | {cell(b, name, 'cpu_us')} |")
    lines += [
        "",
        "## Frames of the game (c_MyGame)",
        "",
        "One update and one render per iteration, counted at the OpenGL seam; the",
        "image slots hold stand-in sheets of the real frame sizes. Play is measured",
        "after 10 s of a Normal game.",
        "",
        "| Screen | Draw calls per frame | Vertices per frame | CPU µs (update + render) |",
        "|---|---|---|---|",
    ]
    for name, screen in (("BM_MenuFrame", "main menu"), ("BM_PlayFrame", "inbox play")):
        if name in b:
            lines.append(f"| {screen} | {cell(b, name, 'draws/frame', 0)} | "
                         f"{cell(b, name, 'vertices/frame', 0)} | {cell(b, name, 'cpu_us')} |")
    lines += ["", "## The game process", ""]
    if game:
        games = int(game.get("games", (10, []))[0])
        rows = [
            ("start-up to the first frame", "startup_ms", "ms", None),
            ("peak memory (VmHWM) on the menu", "peak_menu_mib", "MiB", f"≤ {PEAK_GOAL_MIB}"),
            ("peak memory after 4 s of the first game", "peak_play_mib", "MiB",
             f"≤ {PEAK_GOAL_MIB}"),
            (f"peak memory after {games} games", "peak_games_mib", "MiB", f"≤ {PEAK_GOAL_MIB}"),
            ("held on the menu between peaks (VmRSS)", "rss_menu_mib", "MiB", None),
            ("held after 4 s of the first game (VmRSS)", "rss_play_mib", "MiB", None),
            ("CPU per second, menu standing still", "cpu_menu_pct", "% of a core",
             f"< {MENU_CPU_GOAL}"),
            ("CPU per second, first game", "cpu_play_pct", "% of a core",
             f"< {GAME_BEFORE['cpu_play_pct'] / 2:.1f} (half of before)"),
        ]
        lines += [
            "The real executable with its data folder, from a fresh working folder,",
            "drawing through Mesa's llvmpipe (software OpenGL) under Xvfb; each game",
            "after the first is quit from the pause screen and a new one started.",
            "\"Before\" is the build before frames were recorded and images, grid and",
            "tune kept lean, measured the same way on this machine. A reference",
            "program with the same window, OpenAL context and the textures the game",
            "draws peaks at 113 MiB on the menu (a clear-only loop: 68 MiB).",
            "",
            "| Figure | Median | Goal | Before | Runs |",
            "|---|---|---|---|---|",
        ]
        for what, key, unit, goal in rows:
            if key not in game:
                continue
            value, runs = game[key]
            before = GAME_BEFORE.get(key)
            lines.append(f"| {what} | {value:.0f} {unit} | {goal or ''} | "
                         f"{f'{before:.0f} {unit}' if before else ''} | {', '.join(runs)} |")
        lines += [
            "",
            "Pictures are decoded 64 rows at a time through libpng straight into",
            "their textures, and loading one reads only its header, so the 2048 x",
            "2048 menu picture never exists whole: before, stb_image held its",
            "inflated rows and the image at once (32 MiB), at loading to check the",
            "file and again when it was first drawn. Mesa keeps one copy of each",
            "texture it is given (the menu picture's is 16 MiB) and none of the",
            "uploads. A picture's texture is held only while frames draw it: the",
            "loading screen's tiled logo (4 MiB) goes when loading ends, and one",
            "left undrawn for two seconds (the menu's logo while a game runs)",
            "goes too, decoded again when next drawn. Sounds decode a piece at a time: with a sound device each",
            "goes straight into its OpenAL buffer (the tune's is about 11 MiB,",
            "held while a game runs and let go when the music stops); this machine",
            "has none, so the game runs silent and holds no samples. The peak",
            "after several games comes on the first way back to the menu, where",
            "the pause screen and the end sequence draw for the first time and",
            "llvmpipe compiles the shaders for what they draw; later games add",
            "nothing to it.",
            "",
            "Play draws a full-window picture at a quarter alpha that drifts a",
            "fifth of a pixel every frame over a flat fill. The fill is drawn as a",
            "clear and the picture from its layer: the 1024 x 1024 texels it shows,",
            "drawn once at that alpha over nothing by OpenGL itself (4 MiB) and",
            "blended over the clear; once the fill has stayed put for eight frames,",
            "for each of the five phases of the drift that layer over the fill as",
            "the window shows it, a pixel a texel (8 MiB), copied unblended. Into",
            "play the fill eases from the menu's colour for over a second; holding",
            "no fill, the layer serves from the eighth frame of the game. Alone in",
            "its scene (a flush follows it), llvmpipe draws a layer's tiles through",
            "its linear path instead of shading every pixel; the picture's own",
            "texture (16 MiB) goes while the layer stands in for it. Every pixel",
            "keeps its byte: a layer holds the picture alone only where a probe of",
            "the driver's blending at every alpha finds the same bytes (llvmpipe",
            "does), and is used only where pixel centres lie clear of texel edges",
            "and quads share no pixel, checked against drawing each call in turn.",
            "The rest is the sprites, the floor and the rasterizer's threads.",
            "",
            "A frame makes no request of the X server of its own: the window's",
            "size and focus are kept from the window's events (asking for them",
            "was a round trip each, every frame). What remains per frame are",
            "Mesa's own, at the swap and when the first draw checks the window.",
        ]
    else:
        lines.append("Not measured in this run (no game executable or no display).")
    lines += ["", "## Replays", ""]
    replay = b.get("BM_ReplayResimFastGame")
    if replay:
        lines += [
            "A scripted Fast game recorded by the game's recorder, re-run headless by",
            "quorvane-replay's library: updates, renders (state only, no drawing) and",
            "checkpoint hashes, against the thread's CPU time; start-up and loading",
            "excluded. Goals: at least 5000 times real time (under 3.3 µs per update),",
            "no allocation per update.",
            "",
            "| Figure | Median |",
            "|---|---|",
            f"| re-simulation speed | {cell(b, 'BM_ReplayResimFastGame', 'x_realtime', 0)} "
            "× real time |",
            f"| CPU per re-simulated update (goal under {RESIM_GOAL_US} µs) | "
            f"{1e6 / 60 / replay['x_realtime']:.2f} µs |" if replay.get("x_realtime") else
            "| CPU per re-simulated update | n/a |",
            f"| the same game re-run on one started stage: CPU per update | "
            f"{cell(b, 'BM_ReplayResimOnStartedStage', 'us/update', 2)} µs |",
            f"| its start derived over the loaded game, per replay (a warm child's, "
            f"fork aside) | {cell(b, 'BM_ReplayResimOnStartedStage', 'start_ms/replay', 2)} ms |",
            f"| heap allocations per update | "
            f"{cell(b, 'BM_ReplayResimFastGame', 'allocs/update', 3)} |",
            f"| updates in the game (60 per second) | "
            f"{cell(b, 'BM_ReplayResimFastGame', 'updates', 0)} |",
            f"| replay file of that game | {replay.get('file_bytes', 0) / 1024:.1f} KiB |",
            f"| of which header and starting state | {replay.get('fixed_bytes', 0) / 1024:.1f} KiB |",
            f"| tape per minute of play | "
            f"{replay.get('tape_bytes/minute', 0) / 1024:.2f} KiB |",
        ]
        long_game = b.get("BM_ReplayResimLongGame")
        if long_game and long_game.get("x_realtime"):
            lines += [
                f"| the bot's longest game ({long_game.get('updates', 0):.0f} updates, "
                f"{long_game.get('updates', 0) / 60:.0f} s): re-simulation speed | "
                f"{long_game['x_realtime']:.0f} × real time, "
                f"{1e6 / 60 / long_game['x_realtime']:.2f} µs per update |",
                f"| the same game re-run on one started stage: CPU per update | "
                f"{cell(b, 'BM_ReplayResimLongGameOnStartedStage', 'us/update', 2)} µs |",
                f"| five-minute game (18000 updates) at its rate | "
                f"{18000 / 60 / long_game['x_realtime'] * 1e3:.0f} ms of CPU |",
            ]
        lines += [
            "",
            "The bot reads the game after each update and holds the keys for the next",
            "(it shoots spam and jumps to catch mail): its Slow game lasts minutes,",
            "where the scripted pattern's last seconds. Late in a game more letters",
            "and particles are in flight, so its updates cost more than the short",
            "game's; the five-minute figures below come from it.",
            "",
            "The scripted game's clock steps evenly; a game played in a real window",
            "varies it more, and its tape compresses less.",
            "",
            "A re-run draws nothing, so it writes the draw records (which only a",
            "drawing render and the state hash read) in the updates at and just",
            "before each checkpoint, and counts the others' without writing them.",
            "Its checkpoints are compared 64 at a time (a minute of play): each hash",
            "is one chain of multiplications, and eight chains mixed in one loop take",
            "hardly longer than one; most of a state is zeros, whose words cost a",
            "chain one multiplication and a shift. Where the processor has 512-bit",
            "integer multiplies, the zeros of 24 to 64 chains are mixed eight to a",
            "register, about three times as fast again (the short game has too few",
            "checkpoints for that). The hash itself, and so every recorded",
            "checkpoint, is as it was.",
            "",
            "What recording costs the game itself (CPU):",
            "",
            "| Step | CPU |",
            "|---|---|",
            f"| snapshot when a game starts | "
            f"{cell(b, 'BM_RecorderSnapshotAtGameStart', 'cpu_us', 0)} µs |",
            f"| state hash, once every 60 updates | "
            f"{cell(b, 'BM_RecorderCheckpointHash', 'cpu_us', 0)} µs |",
        ]
    else:
        lines.append("Not measured in this run (no replay benchmark).")
    lines += ["", "## Score server", ""]
    if server_runs:
        ceiling = server_runs.get("nginx")
        nginx_rate = statistics.median(r[0] for r in ceiling) if ceiling else None
        nginx_p99 = statistics.median(r[1] for r in ceiling) if ceiling else None
        lines += [
            "Side by side in one run, on loopback, with the same load generator: 50",
            "connections in flight for 10 s, one connection per submission as the game",
            "makes them (connect, request, reply, close), each answered only once its",
            "submission is committed (SQLite: synchronous = FULL); no rate limit. The",
            "generator shares the 2 cores. Rounds interleave the targets; figures are",
            "medians of three, each run listed beside them for the spread. CPU per",
            "answer (the target's processes, and the generator's) is steadier than the",
            "rate on a machine shared with other work.",
            "Goals: the default mode (replays verified) at 0.6 of nginx's rate or better",
            "with p99 under 15 ms, on a fresh file and with 1 000 000 stored players of",
            "whom none, half or all proved their bests; --rank-unverified on SQLite at",
            "0.6 with p99 under 10 ms; PostgreSQL with two instances at 0.3.",
            "",
            "| Target | Submissions/s | p99 | Rate / nginx | p99 / nginx | Goal met |"
            " CPU µs per answer (target, generator) | Runs (rate, p99 ms) |",
            "|---|---|---|---|---|---|---|---|",
        ]
        for target, what in SERVER_TARGETS:
            runs = server_runs.get(target)
            if not runs:
                continue
            rate = statistics.median(r[0] for r in runs)
            p99 = statistics.median(r[1] for r in runs)
            ratio = rate / nginx_rate if nginx_rate else None
            ratio_text = f"{ratio:.2f}" if ratio is not None else "n/a"
            p99_ratio = f"{p99 / nginx_p99:.1f}" if nginx_p99 else "n/a"
            cpus = [r[2] for r in runs if r[2] is not None]
            cpu = (f"{statistics.median(c[0] for c in cpus):.1f}, "
                   f"{statistics.median(c[1] for c in cpus):.1f}") if cpus else "n/a"
            each = ", ".join(f"{r[0]:.0f} / {r[1]:.1f}" for r in runs)
            lines.append(f"| {what} | {rate:.0f} | {p99:.2f} ms | {ratio_text} | {p99_ratio} | "
                         f"{goal_cell(target, ratio, p99)} | {cpu} | {each} |")
    else:
        lines.append("Not measured in this run (no load generator).")
    lines += ["", "## Replay verification", ""]
    lines += verify_lines(verify_figures(folder), b)
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
