#!/bin/sh
# Search speed with several threads against one: nodes per second at a fixed
# time, and the time to reach a fixed depth, summed over a few positions.
# Usage: tools/search-scaling.sh [THREADS [SECONDS [DEPTH]]]
set -e
tool=${OSTREL_TOOL:-$(dirname "$0")/../build/ostrel-tool}
threads=${1:-8}
seconds=${2:-5}
depth=${3:-16}
positions="
r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1
rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4
r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9
8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1
"
# Prints "nodes time" of the last result line.
figures() {
  grep '^info multipv' | tail -1 | awk '{for(i=1;i<NF;i++){if($i=="nodes")n=$(i+1);if($i=="time")t=$(i+1)} print n, t}'
}
total() { awk '{n+=$1; t+=$2} END {print n, t}'; }
run() { # threads, limit arguments
  echo "$positions" | while read -r fen; do
    [ -n "$fen" ] || continue
    "$tool" search --hash 64 --threads "$1" $2 "$fen" | figures
  done | total
}
ms=$((seconds * 1000))
set -- $(run 1 "--movetime $ms") $(run "$threads" "--movetime $ms")
echo "nps 1 thread: $(($1 * 1000 / $2))  $threads threads: $(($3 * 1000 / $4))  ratio: $(echo "$3 * $2 / ($4 * $1)" | bc -l | cut -c1-5)"
for n in 1 4; do
  set -- $(run $n "--depth $depth")
  echo "time to depth $depth with $n thread(s): $2 ms ($1 nodes)"
done
