#!/usr/bin/env python3
"""Fits the engine's win/draw/loss model to its own self-play games.

Reads training data files (ostrel-tool datagen: a 32-byte header "OSDG",
then 32-byte records with the position, the search score for the side to
move and the game's result) and fits

    win  = 1 / (1 + exp((a(m) - x) / b(m)))
    loss = 1 / (1 + exp((a(m) + x) / b(m)))
    draw = 1 - win - loss

where x is the score in pawns (internal units / 128) and m the material on
the board (pawn 1, knight and bishop 3, rook 5, queen 9; both sides), with
a and b cubics in m / 78, by maximum likelihood over the positions. Games
are split by number: even games fit, odd games check. Prints the
coefficients as the C++ table of src/eval/wdl.cpp, the log-loss of both
halves and a calibration table.

    tools/wdl-fit.py /work/nnue-data/s1-c000.bin [more files] [--max N]

Python 3 standard library only; a file still being written (.part) is read
up to its last whole record.
"""

import argparse
import math
import struct
import sys

HEADER = 32
RECORD = 32
# Score bucket for the fit, in internal units (128 per pawn).
BUCKET = 4
# Mate and tablebase scores say nothing about the evaluation's scale.
MAX_SCORE = 3000
MATERIAL_SCALE = 78.0
DEGREE = 3

# Material of a man by the engine's piece code (colour * 8 + type).
UNITS = [0, 1, 3, 3, 5, 9, 0, 0] * 2
BYTE_MATERIAL = [UNITS[b & 15] + UNITS[b >> 4] for b in range(256)]


def read_records(paths, limit):
    """Yields (game number, material, score for the side to move, result for it: 0 loss, 1 draw, 2 win)."""
    game = -1
    count = 0
    rec = struct.Struct("<Q16shBBBBH")
    for path in paths:
        with open(path, "rb") as f:
            head = f.read(HEADER)
            if len(head) < HEADER or head[:4] != b"OSDG":
                sys.exit(f"{path}: not a training data file")
            if struct.unpack_from("<I", head, 8)[0] != RECORD:
                sys.exit(f"{path}: unexpected record size")
            while True:
                chunk = f.read(RECORD * 65536)
                whole = len(chunk) // RECORD * RECORD
                for off in range(0, whole, RECORD):
                    _, pieces, score, result, flags, _, _, _ = rec.unpack_from(chunk, off)
                    if flags & 32:
                        game += 1
                    if result > 2 or abs(score) > MAX_SCORE:
                        continue
                    material = sum(BYTE_MATERIAL[b] for b in pieces)
                    black = flags & 1
                    yield game, min(material, 78), score, (2 - result) if black else result
                    count += 1
                    if limit and count >= limit:
                        return
                if len(chunk) < RECORD * 65536:
                    break


def poly(c, t):
    v = 0.0
    for k in reversed(c):
        v = v * t + k
    return v


def sigmoid(z):
    if z >= 0:
        return 1.0 / (1.0 + math.exp(-z))
    e = math.exp(z)
    return e / (1.0 + e)


def probabilities(params, m, x):
    t = m / MATERIAL_SCALE
    a = poly(params[: DEGREE + 1], t)
    b = max(poly(params[DEGREE + 1 :], t), 1e-3)
    w = sigmoid((x - a) / b)
    l = sigmoid((-x - a) / b)
    return w, max(1.0 - w - l, 1e-9), l


def log_loss(params, bins):
    total = n = 0.0
    for (m, x), counts in bins.items():
        p = probabilities(params, m, x)
        for k in range(3):
            if counts[k]:
                total -= counts[k] * math.log(max(p[2 - k], 1e-12))
                n += counts[k]
    return total / n


def gradient(params, bins):
    """Gradient of the mean negative log-likelihood, by the chain rule through a and b."""
    g = [0.0] * len(params)
    n = 0.0
    for (m, x), (loss_n, draw_n, win_n) in bins.items():
        t = m / MATERIAL_SCALE
        a = poly(params[: DEGREE + 1], t)
        b = max(poly(params[DEGREE + 1 :], t), 1e-3)
        w = sigmoid((x - a) / b)
        l = sigmoid((-x - a) / b)
        d = max(1.0 - w - l, 1e-9)
        # Derivatives of w and l by a and b.
        dw_da = -w * (1 - w) / b
        dw_db = -w * (1 - w) * (x - a) / (b * b)
        dl_da = -l * (1 - l) / b
        dl_db = -l * (1 - l) * (-x - a) / (b * b)
        ga = -(win_n * dw_da / w + loss_n * dl_da / l - draw_n * (dw_da + dl_da) / d)
        gb = -(win_n * dw_db / w + loss_n * dl_db / l - draw_n * (dw_db + dl_db) / d)
        tk = 1.0
        for k in range(DEGREE + 1):
            g[k] += ga * tk
            g[DEGREE + 1 + k] += gb * tk
            tk *= t
        n += loss_n + draw_n + win_n
    return [v / n for v in g]


def fit(bins, steps):
    # Start: draws fade at a pawn and a half, half a pawn wide.
    params = [1.5] + [0.0] * DEGREE + [0.5] + [0.0] * DEGREE
    rate, beta1, beta2 = 0.02, 0.9, 0.999
    m1 = [0.0] * len(params)
    m2 = [0.0] * len(params)
    for step in range(1, steps + 1):
        g = gradient(params, bins)
        for k in range(len(params)):
            m1[k] = beta1 * m1[k] + (1 - beta1) * g[k]
            m2[k] = beta2 * m2[k] + (1 - beta2) * g[k] * g[k]
            params[k] -= rate * (m1[k] / (1 - beta1**step)) / (math.sqrt(m2[k] / (1 - beta2**step)) + 1e-12)
        if step % 100 == 0:
            print(f"step {step}: log-loss {log_loss(params, bins):.5f}", file=sys.stderr)
    return params


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+")
    parser.add_argument("--max", type=int, default=0, help="positions to read at most (0: all)")
    parser.add_argument("--steps", type=int, default=1500)
    args = parser.parse_args()

    fitting, checking = {}, {}
    results = [0, 0, 0]
    positions = 0
    games = set()
    for game, m, s, r in read_records(args.files, args.max):
        bins = fitting if game % 2 == 0 else checking
        key = (m, (s // BUCKET * BUCKET + BUCKET / 2) / 128.0)
        counts = bins.setdefault(key, [0, 0, 0])
        counts[r] += 1
        results[r] += 1
        positions += 1
        games.add(game)
    print(f"{positions} positions of {len(games)} games; for the side to move "
          f"win {results[2] / positions:.3f} draw {results[1] / positions:.3f} loss {results[0] / positions:.3f}")

    params = fit(fitting, args.steps)
    flat = [sum(c[k] for c in fitting.values()) for k in range(3)]
    base = sum(flat)
    base_loss = -sum(c * math.log(c / base) for c in flat if c) / base
    print(f"log-loss: fitting half {log_loss(params, fitting):.5f}, checking half {log_loss(params, checking):.5f}, "
          f"result frequencies alone {base_loss:.5f}")

    print("calibration on the checking half (score bucket: positions, observed W/D/L, predicted W/D/L):")
    for lo, hi in [(-9, -3), (-3, -1.5), (-1.5, -0.75), (-0.75, -0.25), (-0.25, 0.25), (0.25, 0.75), (0.75, 1.5),
                   (1.5, 3), (3, 9)]:
        obs, pred, n = [0.0] * 3, [0.0] * 3, 0
        for (m, x), counts in checking.items():
            if lo <= x < hi:
                p = probabilities(params, m, x)
                c = sum(counts)
                n += c
                for k in range(3):
                    obs[k] += counts[2 - k]
                    pred[k] += p[k] * c
        if n:
            print(f"  [{lo:+5.2f},{hi:+5.2f}) {n:8d}  " + " ".join(f"{v / n:.3f}" for v in obs) + "   " +
                  " ".join(f"{v / n:.3f}" for v in pred))

    print("a(t), b(t) in pawns, t = material / 78, lowest power first:")
    print("constexpr double WinAt[] = {" + ", ".join(f"{v:.6f}" for v in params[: DEGREE + 1]) + "};")
    print("constexpr double WinWidth[] = {" + ", ".join(f"{v:.6f}" for v in params[DEGREE + 1 :]) + "};")


if __name__ == "__main__":
    main()
