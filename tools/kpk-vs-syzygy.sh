#!/usr/bin/env bash
# Compares the KPK bitbase with the Syzygy KPvK table on every legal
# placement (both pawn colours, both sides to move): our verdicts come from
# `ostrel-tool eval --file`, the table's from Debian's fathom prober, one run
# per position spread over the cores. Needs python3 and fathom; takes some
# ten minutes on 12 cores.
#   tools/kpk-vs-syzygy.sh [SYZYGY_DIR] [OSTREL_TOOL]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tbdir=${1:-$here/../shared/data/syzygy}
tool=${2:-$here/build/ostrel-tool}
prober=/usr/games/fathom
[ -x "$prober" ] || { echo "fathom not installed (apt-get install fathom)" >&2; exit 2; }
[ -f "$tbdir/KPvK.rtbw" ] || { echo "no KPvK table in $tbdir" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/fens" <<'PY'
import sys
def fen(cells, stm):
    rows = []
    for r in range(7, -1, -1):
        s, e = '', 0
        for f in range(8):
            c = cells.get(r * 8 + f)
            if c is None:
                e += 1
                continue
            if e: s, e = s + str(e), 0
            s += c
        rows.append(s + (str(e) if e else ''))
    return '/'.join(rows) + ' ' + stm + ' - -'
out = open(sys.argv[1], 'w')
for white_pawn in (True, False):
    for p in range(8, 56):
        pf, pr = p % 8, p // 8
        ahead = pr + 1 if white_pawn else pr - 1
        pawn_attacks = {ahead * 8 + pf + d for d in (-1, 1) if 0 <= pf + d < 8}
        for strong in range(64):
            for weak in range(64):
                if len({strong, weak, p}) < 3: continue
                if max(abs(strong % 8 - weak % 8), abs(strong // 8 - weak // 8)) <= 1: continue
                for stm in 'wb':
                    pawn_side_to_move = (stm == 'w') == white_pawn
                    if pawn_side_to_move and weak in pawn_attacks: continue  # side not to move in check
                    cells = {strong: 'K' if white_pawn else 'k', weak: 'k' if white_pawn else 'K',
                             p: 'P' if white_pawn else 'p'}
                    out.write(fen(cells, stm) + '\n')
PY

"$tool" eval --file "$work/fens" > "$work/ours"
jobs=$(nproc)
split -n l/"$jobs" -d "$work/fens" "$work/part."
for part in "$work"/part.*; do
  while IFS= read -r f; do "$prober" --path="$tbdir" --test "$f 0 1" | head -n 1; done < "$part" > "$part.out" &
done
wait
cat "$work"/part.*.out > "$work/table"

# ours: +30744 pawn side to move and winning, -30744 other side to move and the
# pawn side winning, 0 draw. fathom: 1-0, 0-1 or 1/2-1/2.
paste -d'|' "$work/fens" "$work/ours" "$work/table" | awk -F'|' '
  {
    split($1, f, " "); white = index(f[1], "P") > 0; pawnToMove = (f[2] == "w") == white
    wins = white ? ($3 == "1-0") : ($3 == "0-1")
    ok = ($3 == "1-0" || $3 == "0-1" || $3 == "1/2-1/2")
    mine = $2 + 0
    if (!ok) { unprobed++; next }
    if ((mine != 0) != wins || (mine > 0 && !pawnToMove) || (mine < 0 && pawnToMove)) {
      if (bad < 10) print "mismatch: " $1 " ours " $2 " table " $3
      bad++
    }
    n++
  }
  END { printf "%d passed, %d failed\n", n - bad, bad + unprobed; exit (bad + unprobed) > 0 }'
