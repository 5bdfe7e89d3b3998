#!/usr/bin/env bash
# Cross-checks our Syzygy probing with Debian's fathom prober on random
# 3-4-man positions (en passant rights and fifty-move counts near 100
# included): the root class, the root DTZ and the winning, drawing and
# losing move sets must agree. Positions without a legal move are skipped
# (we report no result there, fathom an arbitrary one). fathom disambiguates
# SAN differently (R1c1 where Rdc1 does), so piece moves are compared
# without their disambiguation, as multisets. fathom classes the root by the
# table's root DTZ, which may be one ply short; we take the best move's
# exact class. Where r + |DTZ| is 100 or 101 the root classes may then
# differ: counted apart when everything else agrees.
#   tools/syzygy-vs-fathom.sh [COUNT] [SEED] [SYZYGY_DIR] [OSTREL_TOOL]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-3000}
seed=${2:-20261220}
tbdir=${3:-$here/../shared/data/syzygy}
tool=${4:-$here/build/ostrel-tool}
prober=/usr/games/fathom
[ -x "$prober" ] || { echo "fathom not installed (apt-get install fathom)" >&2; exit 2; }
[ -f "$tbdir/KQvK.rtbw" ] || { echo "no tables in $tbdir" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tool" syzygy-random "$count" "$seed" > "$work/fens"
"$tool" syzygy --path "$tbdir" --summary --file "$work/fens" > "$work/ours"
python3 - "$prober" "$tbdir" "$work/fens" "$work/ours" <<'PY'
import concurrent.futures, os, re, subprocess, sys
prober, tbdir, fens_file, ours_file = sys.argv[1:]
fens = [l.rstrip('\n') for l in open(fens_file)]
ours = [l.rstrip('\n') for l in open(ours_file)]
assert len(fens) == len(ours)

def plain(line):
    fields = line.split('|')
    for i in range(3, len(fields)):
        moves = [re.sub(r'^([KQRBN])[a-h]?[1-8]?(x?[a-h][1-8])', r'\1\2', m) for m in fields[i].split(',') if m]
        fields[i] = ','.join(sorted(moves))
    return '|'.join(fields)

def fathom(fen):
    out = subprocess.run([prober, '--path=' + tbdir, fen], capture_output=True, text=True).stdout
    tags = dict(re.findall(r'^\[(\w+) "(.*)"\]$', out, re.M))
    lists = []
    for key in ('WinningMoves', 'DrawingMoves', 'LosingMoves'):
        moves = [m.strip().rstrip('+#') for m in tags.get(key, '').split(',') if m.strip()]
        lists.append(','.join(sorted(moves)))
    return '|'.join([fen, tags.get('WDL', '?'), tags.get('DTZ', '?')] + lists)

with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
    theirs = list(pool.map(fathom, fens))
agree = skipped = bad = short = 0
ep = fifty = 0
for fen, a, b in zip(fens, ours, theirs):
    if a.endswith('|none') and b.endswith('|||'):
        skipped += 1
        continue
    if plain(a) == plain(b):
        agree += 1
        f = fen.split()
        ep += f[3] != '-'
        fifty += int(f[4]) >= 85
    elif plain(a).split('|')[2:] == plain(b).split('|')[2:] and \
            int(fen.split()[4]) + int(a.split('|')[2]) in (100, 101):
        short += 1
    else:
        bad += 1
        if bad <= 10:
            print('ours   ' + a + '\nfathom ' + b)
print('%d agree (%d with en passant, %d with counts of 85..100), %d differ only in the root class at r + |dtz| = 100..101, '
      '%d disagree, %d without a legal move skipped' % (agree, ep, fifty, short, bad, skipped))
sys.exit(1 if bad else 0)
PY
