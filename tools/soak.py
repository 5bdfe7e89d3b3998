#!/usr/bin/env python3
"""Soak tests: many fast games against several engines, or one long analysis.

    tools/soak.py games --games 2000 --tc 1+0.01 --processes 2 --out soak-fast
    tools/soak.py games --games 500 --tc 10+0.1 --threads 4 --hash 256 --no-ponder --processes 1 --concurrency 5 --out soak-long
    tools/soak.py infinite --threads 8 --hash 256 --seconds 3600 --out soak-infinite

"games" spreads the games over the opponents (the UCI engines Debian
packages; --opponents to choose), plays them with tools/match.py with our
engine pondering (unless --no-ponder), and counts our engine's crashes, illegal moves, stalls
and time losses. The dialogue of every game with a fault of ours is kept in
OUT/OPPONENT-K/gameN.txt (K the referee). The exit status is 1 when there was any such fault.

"infinite" runs one "go infinite" for the given time while sampling the
engine's memory; it fails when the engine does not answer "stop" with a
move or its resident memory grows after the first minute beyond --growth-mb.

Timed games belong under /work/coord/quiet-run on the shared machine.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OPENINGS = os.path.join(ROOT, "..", "shared", "data", "openings", "8moves_v3.pgn.zip")

# Opponent name -> (command, UCI options). Stockfish is held back so that
# games last and both sides' clocks are used. Glaurung loses nearly every
# game on time below a few seconds, so it is not in the default list.
OPPONENTS = {
    "stockfish": ("/usr/games/stockfish", ["Skill Level=5"]),
    "toga2": ("/usr/games/toga2", []),
    "ethereal": ("/usr/games/ethereal-chess", []),
    "gnuchess": ("/usr/games/gnuchess --uci", []),
    "glaurung": ("/usr/games/glaurung", []),
}
DEFAULT_OPPONENTS = "stockfish,toga2,ethereal,gnuchess"

OUR_FAULTS = ("crash", "illegal move", "stall", "time forfeit")


def classify(kind):
    """Our fault kinds as match.py names them, folded into the four counts."""
    if "time" in kind:
        return "time forfeit"
    if "illegal" in kind:
        return "illegal move"
    if "stall" in kind:
        return "stall"
    return "crash"  # crashes, protocol breaks, a bad exit status


def games(args):
    names = args.opponents.split(",")
    for n in names:
        if n not in OPPONENTS:
            sys.exit("unknown opponent %s (known: %s)" % (n, ", ".join(OPPONENTS)))
    names = [n for n in names if os.access(OPPONENTS[n][0].split()[0], os.X_OK)]
    if not names:
        sys.exit("none of the opponents is installed")
    os.makedirs(args.out, exist_ok=True)
    options = [] if args.no_ponder else ["Ponder=true"]
    if args.threads:
        options.append("Threads=%d" % args.threads)
    if args.hash:
        options.append("Hash=%d" % args.hash)
    # Each opponent's games are split over --processes referees of their own:
    # one Python referee serving many games reads the engines' lines late
    # (its threads share one interpreter lock) and charges that to the clocks.
    parts = max(1, args.processes)
    jobs = []
    for i, name in enumerate(names):
        count = args.games // len(names) + (1 if i < args.games % len(names) else 0)
        for k in range(parts):
            n = count // parts + (1 if k < count % parts else 0)
            if n:
                jobs.append((name, k, n))

    def run(job):
        name, k, count = job
        command, opponent_options = OPPONENTS[name]
        label = name if parts == 1 else "%s-%d" % (name, k + 1)
        cmd = [sys.executable, os.path.join(HERE, "match.py"), "--engine", args.engine, "--opponent", command,
               "--games", str(count), "--tc", args.tc, "--concurrency", str(args.concurrency)]
        cmd += [] if args.no_ponder else ["--ponder"]
        cmd += ["--seed", str(args.seed + k), "--transcripts", os.path.join(args.out, label)]
        for o in options:
            cmd += ["--option", o]
        for o in opponent_options:
            cmd += ["--opponent-option", o]
        if os.path.exists(args.openings):
            cmd += ["--openings", args.openings]
        log = os.path.join(args.out, label + ".log")
        with open(log, "w") as out:
            subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, check=False)
        return name, open(log).read()

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        outputs = list(pool.map(run, jobs))
    totals = {k: 0 for k in OUR_FAULTS}
    other = {}
    played = 0
    results = []
    for name in names:
        n = w = d = l = 0
        ours = {}
        for _, text in (o for o in outputs if o[0] == name):
            m = re.search(r"^games (\d+): \+(\d+) =(\d+) -(\d+)", text, re.M)
            if m:
                n, w, d, l = (a + int(b) for a, b in zip((n, w, d, l), m.groups()))
            for label, kind, k in re.findall(r"^fault: (\S+) (.+): (\d+)$", text, re.M):
                if label == "ours":
                    ours[classify(kind)] = ours.get(classify(kind), 0) + int(k)
                    totals[classify(kind)] += int(k)
                else:
                    key = "%s %s %s" % (name, label, kind)
                    other[key] = other.get(key, 0) + int(k)
        played += n
        results.append("%-10s %4d games +%d =%d -%d, our faults: %s" %
                       (name, n, w, d, l, ", ".join("%s %d" % kv for kv in sorted(ours.items())) or "none"))
    minutes = (time.monotonic() - started) / 60
    summary = ["soak: %d games at %s against %s, %.0f minutes" % (played, args.tc, ", ".join(names), minutes)]
    summary += results
    summary.append("our engine: " + ", ".join("%s %d" % (k, totals[k]) for k in OUR_FAULTS))
    for k, v in sorted(other.items()):
        summary.append("opponent fault: %s: %d" % (k, v))
    if played < args.games:
        summary.append("games not played: %d" % (args.games - played))
    with open(os.path.join(args.out, "summary.txt"), "w") as out:
        out.write("\n".join(summary) + "\n")
    print("\n".join(summary))
    return 1 if any(totals.values()) or played < args.games else 0


def rss_kb(pid):
    """Resident and peak resident memory of a process, in KiB."""
    values = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(rest.split()[0])
    except OSError:
        pass
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def infinite(args):
    os.makedirs(args.out, exist_ok=True)
    proc = subprocess.Popen([args.engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            bufsize=0)
    lines = []
    got = threading.Event()

    def read():
        for raw in proc.stdout:
            line = raw.decode("latin-1").rstrip("\n")
            lines.append(line)
            if line.startswith("bestmove") or line == "readyok":
                got.set()

    threading.Thread(target=read, daemon=True).start()

    def send(text):
        proc.stdin.write((text + "\n").encode())
        proc.stdin.flush()

    send("uci")
    send("setoption name Threads value %d" % args.threads)
    send("setoption name Hash value %d" % args.hash)
    send("isready")
    if not got.wait(30):
        sys.exit("no readyok")
    got.clear()
    send("position fen %s" % args.fen)
    send("go infinite")
    start = time.monotonic()
    samples = []
    with open(os.path.join(args.out, "memory.txt"), "w") as mem:
        mem.write("# seconds rss-KiB peak-KiB\n")
        while time.monotonic() - start < args.seconds and proc.poll() is None:
            time.sleep(min(args.sample, max(0.0, args.seconds - (time.monotonic() - start))))
            t = time.monotonic() - start
            rss, peak = rss_kb(proc.pid)
            samples.append((t, rss, peak))
            mem.write("%.0f %d %d\n" % (t, rss, peak))
            mem.flush()
    crashed = proc.poll() is not None
    answered = False
    if not crashed:
        send("stop")
        answered = got.wait(10)
        send("quit")
    try:
        code = proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = "killed after quit"
    with open(os.path.join(args.out, "dialogue.txt"), "w") as out:
        out.write("\n".join(lines[-2000:]) + "\n")
    after = [s for s in samples if s[0] >= 60] or samples
    growth = (after[-1][1] - after[0][1]) / 1024 if after else 0
    peak = max((s[2] for s in samples), default=0) / 1024
    depth = max((int(m) for m in re.findall(r"^info .*?depth (\d+)", "\n".join(lines), re.M)), default=0)
    report = ["infinite: %d threads, %d MB, %.0f s, depth %d" % (args.threads, args.hash,
                                                                 samples[-1][0] if samples else 0, depth),
              "memory: peak %.1f MiB, at the first minute %.1f MiB, at the end %.1f MiB, growth after it %.1f MiB" %
              (peak, (after[0][1] / 1024) if after else 0, (samples[-1][1] / 1024) if samples else 0, growth),
              "stop answered with a move: %s; exit status %s" % ("yes" if answered else "NO", code)]
    if crashed:
        report.append("the engine ended during the search (status %s)" % proc.returncode)
    with open(os.path.join(args.out, "summary.txt"), "w") as out:
        out.write("\n".join(report) + "\n")
    print("\n".join(report))
    return 0 if answered and not crashed and code == 0 and growth <= args.growth_mb else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="mode", required=True)
    g = sub.add_parser("games")
    g.add_argument("--engine", default=os.path.join(ROOT, "build", "ostrel"))
    g.add_argument("--games", type=int, default=40)
    g.add_argument("--tc", default="1+0.01")
    g.add_argument("--threads", type=int, default=0)
    g.add_argument("--hash", type=int, default=0, help="MB")
    g.add_argument("--concurrency", type=int, default=1, help="games at a time per referee")
    g.add_argument("--processes", type=int, default=2, help="referees per opponent, all running at once")
    g.add_argument("--no-ponder", action="store_true",
                   help="our engine does not ponder (a multi-threaded engine then leaves the cores to the other games)")
    g.add_argument("--opponents", default=DEFAULT_OPPONENTS, help="from " + ", ".join(OPPONENTS))
    g.add_argument("--openings", default=OPENINGS)
    g.add_argument("--seed", type=int, default=1)
    g.add_argument("--out", default="soak")
    i = sub.add_parser("infinite")
    i.add_argument("--engine", default=os.path.join(ROOT, "build", "ostrel"))
    i.add_argument("--threads", type=int, default=8)
    i.add_argument("--hash", type=int, default=256, help="MB")
    i.add_argument("--seconds", type=float, default=3600)
    i.add_argument("--sample", type=float, default=10, help="seconds between memory samples")
    i.add_argument("--growth-mb", type=float, default=8, help="allowed growth after the first minute")
    i.add_argument("--fen", default="r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4")
    i.add_argument("--out", default="soak-infinite")
    args = parser.parse_args()
    return games(args) if args.mode == "games" else infinite(args)


if __name__ == "__main__":
    sys.exit(main())
