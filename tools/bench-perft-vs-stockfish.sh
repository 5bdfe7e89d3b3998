#!/usr/bin/env bash
# Times perft 6 from the start position in ostrel-tool and in Stockfish in
# the same run and prints both times and their ratio. Each side runs RUNS
# times, alternating, and the fastest run counts (the least disturbed by
# other load). Stockfish's start-up is excluded: its clock starts when it has
# answered "readyok" and stops at its "Nodes searched" line.
set -euo pipefail
cd "$(dirname "$0")/.."
TOOL=${TOOL:-build/ostrel-tool}
STOCKFISH=${STOCKFISH:-/usr/games/stockfish}
DEPTH=${DEPTH:-6}
RUNS=${RUNS:-3}
[ -x "$TOOL" ] || { echo "missing $TOOL (run make)" >&2; exit 2; }
[ -x "$STOCKFISH" ] || { echo "missing $STOCKFISH (apt-get install stockfish)" >&2; exit 2; }

now() { date +%s%N; }

coproc SF { "$STOCKFISH" 2>/dev/null; }
sf_ready() {
  echo "isready" >&"${SF[1]}"
  while read -r line <&"${SF[0]}"; do [ "$line" = readyok ] && break; done
}
sf_ready

best_ours=0 best_theirs=0 ours= theirs=
for ((i = 0; i < RUNS; i++)); do
  t0=$(now)
  ours=$("$TOOL" perft "$DEPTH" | awk '{print $NF}')
  t1=$(now)
  ((best_ours == 0 || t1 - t0 < best_ours)) && best_ours=$((t1 - t0))

  sf_ready
  t2=$(now)
  echo "go perft $DEPTH" >&"${SF[1]}"
  while read -r line <&"${SF[0]}"; do
    case $line in "Nodes searched:"*) theirs=${line##* }; break ;; esac
  done
  t3=$(now)
  ((best_theirs == 0 || t3 - t2 < best_theirs)) && best_theirs=$((t3 - t2))
done
echo quit >&"${SF[1]}"
wait "$SF_PID" 2>/dev/null || true

ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
echo "ostrel    perft $DEPTH = $ours  $(ms $best_ours) ms (best of $RUNS)"
echo "stockfish perft $DEPTH = $theirs  $(ms $best_theirs) ms (best of $RUNS)"
[ "$ours" = "$theirs" ] || echo "warning: the counts differ" >&2
echo "ratio (ostrel / stockfish): $(awk -v a=$best_ours -v b=$best_theirs 'BEGIN { printf "%.2f", a / b }')"
