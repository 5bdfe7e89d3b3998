#!/usr/bin/env python3
"""Games between two UCI engines at a short clock, for checking how much a
strength setting costs.

    tools/strength-match.py --games 60 --tc 3+0.03 \
        --engine build/ostrel --engine build/ostrel \
        --opt2 UCI_LimitStrength=true --opt2 UCI_Elo=1400

Engines alternate colours over a fixed list of openings. A game ends on mate,
stalemate, threefold repetition, the fifty-move rule, bare minor pieces, a
flag fall, a clear score (both engines agree one side is 10 pawns up for three
moves each) or at 300 plies (draw). Prints the score of engine 1 and the Elo
difference with a 95% interval.
"""
import argparse
import concurrent.futures
import math
import subprocess
import sys
import time

OPENINGS = [
    "e2e4 e7e5 g1f3 b8c6", "e2e4 c7c5 g1f3 d7d6", "e2e4 e7e6 d2d4 d7d5", "e2e4 c7c6 d2d4 d7d5",
    "d2d4 d7d5 c2c4 e7e6", "d2d4 g8f6 c2c4 g7g6", "d2d4 g8f6 c2c4 e7e6", "c2c4 e7e5 b1c3 g8f6",
    "g1f3 d7d5 g2g3 g8f6", "e2e4 d7d5 e4d5 d8d5", "e2e4 g7g6 d2d4 f8g7", "d2d4 f7f5 g2g3 g8f6",
    "e2e4 e7e5 f1c4 g8f6", "c2c4 c7c5 g1f3 b8c6", "e2e4 c7c5 b1c3 b8c6", "d2d4 d7d5 g1f3 g8f6",
]


class Board:
    """Just enough chess to follow legal moves and see draws."""

    def __init__(self):
        rows = ["RNBQKBNR", "P" * 8] + ["." * 8] * 4 + ["p" * 8, "rnbqkbnr"]
        self.sq = list("".join(rows))  # a1 = 0
        self.white = True
        self.castling = set("KQkq")
        self.ep = None
        self.halfmove = 0
        self.keys = [self.key()]

    def key(self):
        return ("".join(self.sq), self.white, "".join(sorted(self.castling)), self.ep)

    def play(self, move):
        f = (ord(move[0]) - 97) + 8 * (int(move[1]) - 1)
        t = (ord(move[2]) - 97) + 8 * (int(move[3]) - 1)
        piece = self.sq[f]
        capture = self.sq[t] != "."
        if piece in "Kk" and abs(t - f) == 2:
            rook_from, rook_to = (f + 3, f + 1) if t > f else (f - 4, f - 1)
            self.sq[rook_to], self.sq[rook_from] = self.sq[rook_from], "."
        if piece in "Pp" and t == self.ep:
            self.sq[t - 8 if piece == "P" else t + 8] = "."
            capture = True
        self.sq[t], self.sq[f] = piece, "."
        if len(move) > 4:
            self.sq[t] = move[4].upper() if piece == "P" else move[4].lower()
        self.ep = (f + t) // 2 if piece in "Pp" and abs(t - f) == 16 else None
        for square, right in ((4, "KQ"), (60, "kq"), (0, "Q"), (7, "K"), (56, "q"), (63, "k")):
            if f == square or t == square:
                self.castling -= set(right)
        self.halfmove = 0 if capture or piece in "Pp" else self.halfmove + 1
        self.white = not self.white
        self.keys.append(self.key())

    def draw(self):
        if self.halfmove >= 100 or self.keys.count(self.keys[-1]) >= 3:
            return True
        men = [p for p in self.sq if p not in ".Kk"]
        return len(men) <= 1 and all(p in "NBnb" for p in men)


class Engine:
    def __init__(self, path, options):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.wait("uciok")
        for name, value in options:
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.wait("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait(self, word):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            lines.append(line.strip())
            if line.split()[:1] == [word]:
                return lines

    def go(self, moves, wtime, btime, inc):
        self.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        self.send(f"go wtime {wtime} btime {btime} winc {inc} binc {inc}")
        lines = self.wait("bestmove")
        score = None
        for line in lines:
            words = line.split()
            if "score" in words:
                i = words.index("score")
                kind, value = words[i + 1], int(words[i + 2])
                score = value if kind == "cp" else (100000 - abs(value)) * (1 if value > 0 else -1)
                if kind == "mate" and value == 0:
                    score = -100000
        return lines[-1].split()[1], score

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=5)
        except Exception:
            self.p.kill()


def play_game(args, game_index):
    """Returns the score of engine 1 (1, 0.5, 0) and a reason."""
    opening = OPENINGS[(game_index // 2) % len(OPENINGS)].split()
    first_white = game_index % 2 == 0
    engines = [Engine(args.engine[0], args.opt1), Engine(args.engine[1], args.opt2)]
    try:
        board = Board()
        moves = []
        for m in opening:
            board.play(m)
            moves.append(m)
        base, inc = args.tc
        clock = {True: base, False: base}
        clear = {True: 0, False: 0}  # own moves in a row with a winning score
        last_scores = {True: 0, False: 0}
        while True:
            engine = engines[0 if board.white == first_white else 1]
            start = time.monotonic()
            move, score = engine.go(moves, int(clock[True] * 1000), int(clock[False] * 1000), int(inc * 1000))
            clock[board.white] -= time.monotonic() - start
            if clock[board.white] < -args.margin:
                return result(first_white, not board.white, "flag")
            clock[board.white] += inc
            if move in ("0000", "(none)", "NULL"):
                if score == -100000:
                    return result(first_white, not board.white, "mate")
                return 0.5, "stalemate"
            side = board.white
            if score is not None and score >= 1280:
                clear[side] += 1
                if clear[side] >= 3 and last_scores[not side] <= -1280:
                    return result(first_white, side, "adjudicated")
            else:
                clear[side] = 0
            last_scores[side] = score if score is not None else 0
            board.play(move)
            moves.append(move)
            if board.draw():
                return 0.5, "draw"
            if len(moves) >= 300:
                return 0.5, "length"
    finally:
        for e in engines:
            e.close()


def result(first_white, white_won, reason):
    return (1.0 if white_won == first_white else 0.0), reason


def elo(score):
    score = min(max(score, 1e-6), 1 - 1e-6)
    return -400 * math.log10(1 / score - 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", action="append", required=True)
    ap.add_argument("--opt1", action="append", default=[])
    ap.add_argument("--opt2", action="append", default=[])
    ap.add_argument("--games", type=int, default=40)
    ap.add_argument("--tc", default="3+0.03", help="seconds+increment")
    ap.add_argument("--concurrency", type=int, default=2)
    ap.add_argument("--margin", type=float, default=0.2, help="seconds a clock may overrun")
    args = ap.parse_args()
    if len(args.engine) == 1:
        args.engine *= 2
    args.opt1 = [o.split("=", 1) for o in args.opt1]
    args.opt2 = [o.split("=", 1) for o in args.opt2]
    base, _, inc = args.tc.partition("+")
    args.tc = (float(base), float(inc or 0))

    scores, reasons = [], {}
    with concurrent.futures.ThreadPoolExecutor(args.concurrency) as pool:
        for s, why in pool.map(lambda i: play_game(args, i), range(args.games)):
            scores.append(s)
            reasons[why] = reasons.get(why, 0) + 1
    n = len(scores)
    mean = sum(scores) / n
    var = sum((s - mean) ** 2 for s in scores) / max(1, n - 1)
    margin = 1.96 * math.sqrt(var / n)
    wins, draws = scores.count(1.0), scores.count(0.5)
    print(f"games {n}: +{wins} ={draws} -{n - wins - draws}  score {mean:.3f}  "
          f"elo {elo(mean):+.0f} [{elo(mean - margin):+.0f}, {elo(mean + margin):+.0f}]  ends {reasons}")


if __name__ == "__main__":
    sys.exit(main())
