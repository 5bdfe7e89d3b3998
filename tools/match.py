#!/usr/bin/env python3
"""Plays games between UCI engines through their standard input and output.

A referee of our own (Python standard library only): legal moves, clocks
with increments, openings from a PGN file (also zipped), and the counts a
front end would hold against an engine: time forfeits, illegal moves,
crashes and stalls.

    tools/match.py --engine build/ostrel --opponent /usr/games/stockfish \\
        --opponent-option "Skill Level=3" --games 100 --tc 10+0.1 --concurrency 4 \\
        --openings ../shared/data/openings/8moves_v3.pgn.zip

Each game is written as one line of results; the summary gives wins,
draws and losses from the engine's view and the fault counts.
"""
import argparse
import io
import os
import queue
import random
import re
import subprocess
import sys
import threading
import time
import zipfile

# ---------------------------------------------------------------- rules
# Squares 0..63, a1 = 0. Pieces: 'PNBRQK' White, 'pnbrqk' Black, '.' empty.

KNIGHT = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
BISHOP = [(1, 1), (1, -1), (-1, 1), (-1, -1)]
ROOK = [(1, 0), (-1, 0), (0, 1), (0, -1)]


def sq(name):
    return (ord(name[0]) - 97) + 8 * (int(name[1]) - 1)


def name(s):
    return "abcdefgh"[s % 8] + str(s // 8 + 1)


def white(p):
    return p.isupper()


class Position:
    def __init__(self, fen="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"):
        parts = fen.split()
        self.board = ["."] * 64
        rank = 7
        for row in parts[0].split("/"):
            f = 0
            for c in row:
                if c.isdigit():
                    f += int(c)
                else:
                    self.board[rank * 8 + f] = c
                    f += 1
            rank -= 1
        self.white = parts[1] == "w"
        self.castling = set(parts[2]) - {"-"}
        self.ep = None if parts[3] == "-" else sq(parts[3])
        self.halfmove = int(parts[4]) if len(parts) > 4 else 0
        self.history = [self.key()]

    def key(self):
        # The en passant square counts only when a capture is possible.
        ep = self.ep
        if ep is not None and not any(m[1] == ep and self.board[m[0]].upper() == "P" for m in self.pseudo()):
            ep = None
        return ("".join(self.board), self.white, "".join(sorted(self.castling)), ep)

    def attacked(self, s, by_white):
        b = self.board
        f, r = s % 8, s // 8
        pawn = "P" if by_white else "p"
        dr = -1 if by_white else 1
        for df in (-1, 1):
            ff, rr = f + df, r + dr
            if 0 <= ff < 8 and 0 <= rr < 8 and b[rr * 8 + ff] == pawn:
                return True
        for (df, drr), piece in [(d, "N") for d in KNIGHT] + [(d, "K") for d in KING]:
            ff, rr = f + df, r + drr
            if 0 <= ff < 8 and 0 <= rr < 8:
                p = b[rr * 8 + ff]
                if p != "." and white(p) == by_white and p.upper() == piece:
                    return True
        for dirs, pieces in ((BISHOP, "BQ"), (ROOK, "RQ")):
            for df, drr in dirs:
                ff, rr = f + df, r + drr
                while 0 <= ff < 8 and 0 <= rr < 8:
                    p = b[rr * 8 + ff]
                    if p != ".":
                        if white(p) == by_white and p.upper() in pieces:
                            return True
                        break
                    ff += df
                    rr += drr
        return False

    def king(self, w):
        return self.board.index("K" if w else "k")

    def in_check(self):
        return self.attacked(self.king(self.white), not self.white)

    def pseudo(self):
        b, w = self.board, self.white
        moves = []
        for s in range(64):
            p = b[s]
            if p == "." or white(p) != w:
                continue
            f, r = s % 8, s // 8
            t = p.upper()
            if t == "P":
                d = 1 if w else -1
                last = 7 if w else 0
                one = s + 8 * d
                if 0 <= one < 64 and b[one] == ".":
                    moves += self._pawn(s, one, last)
                    two = s + 16 * d
                    if r == (1 if w else 6) and b[two] == ".":
                        moves.append((s, two, None))
                for df in (-1, 1):
                    ff = f + df
                    if not 0 <= ff < 8:
                        continue
                    to = s + 8 * d + df
                    if not 0 <= to < 64:
                        continue
                    if (b[to] != "." and white(b[to]) != w) or to == self.ep:
                        moves += self._pawn(s, to, last)
            elif t in "NK":
                for df, dr in KNIGHT if t == "N" else KING:
                    ff, rr = f + df, r + dr
                    if 0 <= ff < 8 and 0 <= rr < 8:
                        to = rr * 8 + ff
                        if b[to] == "." or white(b[to]) != w:
                            moves.append((s, to, None))
            else:
                dirs = BISHOP if t == "B" else ROOK if t == "R" else BISHOP + ROOK
                for df, dr in dirs:
                    ff, rr = f + df, r + dr
                    while 0 <= ff < 8 and 0 <= rr < 8:
                        to = rr * 8 + ff
                        if b[to] == ".":
                            moves.append((s, to, None))
                        else:
                            if white(b[to]) != w:
                                moves.append((s, to, None))
                            break
                        ff += df
                        rr += dr
        # Castling: the king and rook on their squares, empty between, not
        # out of, through or into check.
        home = 0 if w else 56
        k, q = ("K", "Q") if w else ("k", "q")
        if b[home + 4] == ("K" if w else "k") and not self.attacked(home + 4, not w):
            if k in self.castling and b[home + 7] == ("R" if w else "r") and b[home + 5] == b[home + 6] == ".":
                if not self.attacked(home + 5, not w) and not self.attacked(home + 6, not w):
                    moves.append((home + 4, home + 6, None))
            if q in self.castling and b[home] == ("R" if w else "r") and b[home + 1] == b[home + 2] == b[home + 3] == ".":
                if not self.attacked(home + 3, not w) and not self.attacked(home + 2, not w):
                    moves.append((home + 4, home + 2, None))
        return moves

    @staticmethod
    def _pawn(s, to, last):
        if to // 8 == last:
            return [(s, to, p) for p in "qrbn"]
        return [(s, to, None)]

    def make(self, m):
        """Returns the undo record."""
        s, to, promo = m
        b = self.board
        undo = (list(b), self.white, set(self.castling), self.ep, self.halfmove, len(self.history))
        p = b[s]
        capture = b[to] != "."
        if p.upper() == "P" and to == self.ep:
            b[to - 8 if self.white else to + 8] = "."
            capture = True
        b[to] = p
        b[s] = "."
        if promo:
            b[to] = promo.upper() if self.white else promo
        if p.upper() == "K" and abs(to - s) == 2:
            if to > s:
                b[s + 1], b[s + 3] = b[s + 3], "."
            else:
                b[s - 1], b[s - 4] = b[s - 4], "."
        self.ep = (s + to) // 2 if p.upper() == "P" and abs(to - s) == 16 else None
        for corner, right in ((0, "Q"), (7, "K"), (56, "q"), (63, "k")):
            if s == corner or to == corner:
                self.castling.discard(right)
        if p == "K":
            self.castling -= {"K", "Q"}
        if p == "k":
            self.castling -= {"k", "q"}
        self.halfmove = 0 if capture or p.upper() == "P" else self.halfmove + 1
        self.white = not self.white
        self.history.append(self.key())
        return undo

    def unmake(self, undo):
        self.board, self.white, self.castling, self.ep, self.halfmove, n = undo
        del self.history[n:]

    def legal(self):
        result = []
        for m in self.pseudo():
            undo = self.make(m)
            if not self.attacked(self.king(not self.white), self.white):
                result.append(m)
            self.unmake(undo)
        return result

    def uci(self, m):
        return name(m[0]) + name(m[1]) + (m[2] or "")

    def parse_uci(self, text):
        for m in self.legal():
            if self.uci(m) == text:
                return m
        return None

    def parse_san(self, text):
        text = text.rstrip("+#!?")
        if text in ("O-O", "0-0", "O-O-O", "0-0-0"):
            home = 0 if self.white else 56
            to = home + (6 if len(text) == 3 else 2)
            for m in self.legal():
                if m[0] == home + 4 and m[1] == to and self.board[m[0]].upper() == "K":
                    return m
            return None
        mt = re.match(r"^([NBRQK])?([a-h])?([1-8])?x?([a-h][1-8])(=?([NBRQ]))?$", text)
        if not mt:
            return None
        piece = mt.group(1) or "P"
        to = sq(mt.group(4))
        promo = mt.group(6).lower() if mt.group(6) else None
        found = [m for m in self.legal() if m[1] == to and self.board[m[0]].upper() == piece and m[2] == promo
                 and (not mt.group(2) or "abcdefgh"[m[0] % 8] == mt.group(2))
                 and (not mt.group(3) or str(m[0] // 8 + 1) == mt.group(3))]
        return found[0] if len(found) == 1 else None

    def insufficient(self):
        pieces = [p for p in self.board if p not in ".Kk"]
        if not pieces:
            return True
        if len(pieces) == 1 and pieces[0].upper() in "NB":
            return True
        if all(p.upper() == "B" for p in pieces):
            colours = {(s % 8 + s // 8) % 2 for s in range(64) if self.board[s].upper() == "B"}
            return len(colours) == 1
        return False

    def outcome(self):
        """None while the game goes on, else (result, reason)."""
        if not self.legal():
            if self.in_check():
                return ("0-1" if self.white else "1-0", "checkmate")
            return ("1/2-1/2", "stalemate")
        if self.halfmove >= 100:
            return ("1/2-1/2", "fifty moves")
        if self.history.count(self.history[-1]) >= 3:
            return ("1/2-1/2", "repetition")
        if self.insufficient():
            return ("1/2-1/2", "insufficient material")
        return None


def read_openings(path, count, rng):
    """`count` openings drawn at random from the file (only those are parsed)."""
    data = open(path, "rb").read()
    if path.endswith(".zip"):
        z = zipfile.ZipFile(io.BytesIO(data))
        data = z.read(z.namelist()[0])
    text = data.decode("latin-1")
    games = re.split(r"\n(?=\[Event )", text)
    openings = []
    for game in rng.sample(games, min(count, len(games))):
        body = "\n".join(line for line in game.splitlines() if not line.startswith("["))
        body = re.sub(r"\{[^}]*\}", " ", body)
        tokens = [t for t in body.split() if not re.match(r"^\d+\.+$", t) and t not in ("1-0", "0-1", "1/2-1/2", "*")]
        tokens = [re.sub(r"^\d+\.+", "", t) for t in tokens]
        pos = Position()
        moves = []
        for t in tokens:
            m = pos.parse_san(t)
            if m is None:
                break
            moves.append(pos.uci(m))
            pos.make(m)
        if moves:
            openings.append(moves)
    return openings


# ---------------------------------------------------------------- engines

class EngineError(Exception):
    pass


class Engine:
    def __init__(self, command, options, label, transcript=None):
        self.label = label
        self.transcript = transcript  # list of (time, direction, line) when kept
        # The error stream goes into the transcript too: a crash report is written there.
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL if transcript is None else subprocess.PIPE,
                                     bufsize=0, shell=isinstance(command, str))
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if transcript is not None:
            threading.Thread(target=self._read_errors, daemon=True).start()
        start = time.monotonic()
        self.send("uci")
        self.wait_for(lambda l: l == "uciok", 10)
        self.startup = time.monotonic() - start
        for option in options:
            key, _, value = option.partition("=")
            self.send("setoption name %s value %s" % (key, value))
        self.ready(10)

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("latin-1").rstrip("\n")
            if self.transcript is not None:
                self.transcript.append((time.monotonic(), self.label + " <", line))
            self.lines.put(line)
        self.lines.put(None)

    def _read_errors(self):
        for raw in self.proc.stderr:
            self.transcript.append((time.monotonic(), self.label + " !", raw.decode("latin-1").rstrip("\n")))

    def send(self, line):
        if self.transcript is not None:
            self.transcript.append((time.monotonic(), self.label + " >", line))
        try:
            self.proc.stdin.write((line + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            raise EngineError("crash")

    def wait_for(self, accept, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise EngineError("stall")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                raise EngineError("stall")
            if line is None:
                raise EngineError("crash")
            if accept(line):
                return line

    def ready(self, timeout=10):
        self.send("isready")
        self.wait_for(lambda l: l == "readyok", timeout)

    def quit(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()
        return self.proc.returncode


def bestmove_of(line):
    parts = line.split(" ")
    if len(parts) >= 2 and parts[0] == "bestmove":
        return parts[1], (parts[3] if len(parts) >= 4 and parts[2] == "ponder" else None)
    return None


# ---------------------------------------------------------------- games

class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.wins = self.draws = self.losses = 0
        self.faults = {}  # (engine label, kind) -> count
        self.reasons = {}
        self.startup = []
        self.games = 0

    def fault(self, label, kind):
        with self.lock:
            self.faults[(label, kind)] = self.faults.get((label, kind), 0) + 1


def play_game(args, opening, engine_white, stats, game_no):
    transcript = [] if args.transcripts else None
    faults = []  # this game's, to know whether its dialogue is kept

    def fault(label, kind):
        faults.append(label)
        stats.fault(label, kind)

    ours = Engine(args.engine, args.option, "ours", transcript)
    theirs = Engine(args.opponent, args.opponent_option, "opponent", transcript)
    with stats.lock:
        stats.startup.append(ours.startup)
    players = {True: ours if engine_white else theirs, False: theirs if engine_white else ours}
    base, inc = args.base_ms, args.inc_ms
    clock = {True: base, False: base}
    pos = Position()
    moves = []
    for text in opening:
        m = pos.parse_uci(text)
        pos.make(m)
        moves.append(text)
    for e in (ours, theirs):
        e.send("ucinewgame")
        e.ready(10)
    result, reason = None, None
    pondering = None  # (expected reply) while our engine ponders
    try:
        while result is None:
            outcome = pos.outcome()
            if outcome:
                result, reason = outcome
                break
            if len(moves) > 600:
                result, reason = "1/2-1/2", "move limit"
                break
            side = pos.white
            player = players[side]
            position_line = "position startpos moves " + " ".join(moves) if moves else "position startpos"
            go = "go wtime %d btime %d winc %d binc %d" % (clock[True], clock[False], inc, inc)
            start = time.monotonic()
            if player is ours and pondering is not None:
                if moves and moves[-1] == pondering:
                    ours.send("ponderhit")
                else:
                    ours.send("stop")
                    ours.wait_for(lambda l: l.startswith("bestmove"), 10)  # discarded
                    ours.send(position_line)
                    start = time.monotonic()
                    ours.send(go)
                pondering = None
            else:
                player.send(position_line)
                start = time.monotonic()
                player.send(go)
            timeout = clock[side] / 1000.0 + 5
            try:
                line = player.wait_for(lambda l: l.startswith("bestmove"), timeout)
            except EngineError as e:
                fault(player.label, str(e))
                result = "0-1" if side else "1-0"
                reason = "%s %s" % (player.label, e)
                break
            elapsed = int((time.monotonic() - start) * 1000)
            clock[side] -= elapsed
            if clock[side] < 0:
                fault(player.label, "time forfeit")
                result = "0-1" if side else "1-0"
                reason = "%s lost on time (%d ms over)" % (player.label, -clock[side])
                break
            clock[side] += inc
            move, ponder = bestmove_of(line)
            m = pos.parse_uci(move)
            if m is None:
                fault(player.label, "illegal move")
                result = "0-1" if side else "1-0"
                reason = "%s illegal move %s" % (player.label, move)
                break
            pos.make(m)
            moves.append(move)
            if player is ours and args.ponder and ponder and pos.outcome() is None:
                pos_line = "position startpos moves " + " ".join(moves + [ponder])
                check = pos.parse_uci(ponder)
                if check is None:
                    fault("ours", "illegal ponder move")
                else:
                    ours.send(pos_line)
                    ours.send("go ponder wtime %d btime %d winc %d binc %d" % (clock[True], clock[False], inc, inc))
                    pondering = ponder
        if pondering is not None:
            ours.send("stop")
            ours.wait_for(lambda l: l.startswith("bestmove"), 10)
    except EngineError as e:
        fault("ours", "protocol " + str(e))
        result, reason = "*", "protocol error %s" % e
    for e in (ours, theirs):
        code = e.quit()
        if code not in (0, None):
            fault(e.label, "exit status %s" % code)
    score = {"1-0": 1, "0-1": -1}.get(result, 0) * (1 if engine_white else -1)
    faulty = "ours" in faults or (reason and "protocol" in reason)
    if transcript is not None and faulty:
        os.makedirs(args.transcripts, exist_ok=True)
        with open(os.path.join(args.transcripts, "game%d.txt" % game_no), "w") as out:
            t0 = transcript[0][0] if transcript else 0
            for t, who, line in sorted(transcript, key=lambda entry: entry[0]):
                out.write("%9.3f %s %s\n" % (t - t0, who, line))
    with stats.lock:
        stats.games += 1
        if result == "*":
            pass
        elif score > 0:
            stats.wins += 1
        elif score < 0:
            stats.losses += 1
        else:
            stats.draws += 1
        stats.reasons[reason.split(" (")[0]] = stats.reasons.get(reason.split(" (")[0], 0) + 1
        print("game %d: ours %s, %s %s (%d plies)" % (game_no, "White" if engine_white else "Black", result, reason,
                                                    len(moves)), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", required=True)
    parser.add_argument("--option", action="append", default=[], help="NAME=VALUE for our engine")
    parser.add_argument("--opponent", required=True)
    parser.add_argument("--opponent-option", action="append", default=[])
    parser.add_argument("--games", type=int, default=10, help="games (played in pairs, colours swapped)")
    parser.add_argument("--tc", default="10+0.1", help="seconds+increment")
    parser.add_argument("--concurrency", type=int, default=2)
    parser.add_argument("--openings")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--ponder", action="store_true", help="our engine ponders on the opponent's time")
    parser.add_argument("--transcripts", help="folder for the engine dialogue of games with a fault of our engine")
    args = parser.parse_args()
    base, _, inc = args.tc.partition("+")
    args.base_ms = int(float(base) * 1000)
    args.inc_ms = int(float(inc or 0) * 1000)
    rng = random.Random(args.seed)
    openings = read_openings(args.openings, (args.games + 1) // 2, rng) if args.openings else [[]]
    jobs = queue.Queue()
    for i in range(args.games):
        opening = openings[(i // 2) % len(openings)]
        jobs.put((i + 1, opening, i % 2 == 0))
    stats = Stats()

    def worker():
        while True:
            try:
                n, opening, white = jobs.get_nowait()
            except queue.Empty:
                return
            try:
                play_game(args, opening, white, stats, n)
            except EngineError as e:
                stats.fault("start", str(e))
                print("game %d: could not start (%s)" % (n, e), flush=True)

    threads = [threading.Thread(target=worker) for _ in range(args.concurrency)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("games %d: +%d =%d -%d (ours)" % (stats.games, stats.wins, stats.draws, stats.losses))
    for (label, kind), n in sorted(stats.faults.items()):
        print("fault: %s %s: %d" % (label, kind, n))
    if not stats.faults:
        print("faults: none")
    for reason, n in sorted(stats.reasons.items(), key=lambda x: -x[1]):
        print("ended by %s: %d" % (reason, n))
    if stats.startup:
        print("start-up to uciok: max %.1f ms, mean %.1f ms" % (max(stats.startup) * 1000,
                                                               sum(stats.startup) / len(stats.startup) * 1000))


if __name__ == "__main__":
    main()
