#!/usr/bin/env bash
# Times perft 6 from the start position in ostrel-tool and in Stockfish, one
# after the other in the same run, and prints both times and their ratio.
# Stockfish's start-up (network loading) is excluded: the clock starts when
# it has answered "readyok" and stops at its "Nodes searched" line.
set -euo pipefail
cd "$(dirname "$0")/.."
TOOL=${TOOL:-build/ostrel-tool}
STOCKFISH=${STOCKFISH:-/usr/games/stockfish}
DEPTH=${DEPTH:-6}
[ -x "$TOOL" ] || { echo "missing $TOOL (run make)" >&2; exit 2; }
[ -x "$STOCKFISH" ] || { echo "missing $STOCKFISH (apt-get install stockfish)" >&2; exit 2; }

now() { date +%s%N; }

t0=$(now)
ours=$("$TOOL" perft "$DEPTH" | awk '{print $NF}')
t1=$(now)

coproc SF { "$STOCKFISH" 2>/dev/null; }
echo "isready" >&"${SF[1]}"
while read -r line <&"${SF[0]}"; do [ "$line" = readyok ] && break; done
t2=$(now)
echo "go perft $DEPTH" >&"${SF[1]}"
theirs=
while read -r line <&"${SF[0]}"; do
  case $line in "Nodes searched:"*) theirs=${line##* }; break ;; esac
done
t3=$(now)
echo quit >&"${SF[1]}"
wait "$SF_PID" 2>/dev/null || true

ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
ours_ms=$(ms $((t1 - t0)))
theirs_ms=$(ms $((t3 - t2)))
echo "ostrel    perft $DEPTH = $ours  ${ours_ms} ms"
echo "stockfish perft $DEPTH = $theirs  ${theirs_ms} ms"
[ "$ours" = "$theirs" ] || echo "warning: the counts differ" >&2
echo "ratio (ostrel / stockfish): $(awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) 'BEGIN { printf "%.2f", a / b }')"
