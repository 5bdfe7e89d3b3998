#!/bin/bash
# Plays a match of the engine against another Winboard engine under a real
# xboard (headless, through xvfb-run) and summarises the games.
#
#   tools/xboard-match.sh OPPONENT GAMES OUTDIR [xboard options...]
#
# OPPONENT is an engine command ("/usr/games/fairymax", "/usr/games/gnuchessx",
# "self" for a second copy of this engine). Extra options go to xboard as they
# stand, e.g. -tc 0:20 -inc 0.2, -st 1, -depth 5, -ponder / -xponder.
# OUTDIR gets games.pgn, xboard's debug file and summary.txt. The summary
# counts results and the games that did not end by the rules of chess:
# crashes, illegal moves, time forfeits, adjudications and stalls.
# "tools/xboard-match.sh --summary OUTDIR" summarises an earlier match again.
set -u
summarise() {
  local pgn=$1
  local played white black
  played=$(grep -c '^\[Result ' "$pgn")
  echo "games: $played (xboard exit status $status)"
  # The engine's score from its own side in each game.
  awk '
    /^\[White "/ { white = $0 }
    /^\[Black "/ { black = $0 }
    /^\[Result "/ {
      r = $2; gsub(/[]"]/, "", r)
      mine = (white ~ /Ostrel/) ? "white" : "black"
      if (white ~ /Ostrel/ && black ~ /Ostrel/) mine = "both"
      if (r == "1/2-1/2") d++
      else if (r == "1-0") { if (mine == "white") w++; else if (mine == "black") l++; else w++ }
      else if (r == "0-1") { if (mine == "black") w++; else if (mine == "white") l++; else l++ }
      else u++
    }
    END { printf "engine wins %d, draws %d, losses %d, unfinished %d (self-play: white wins / black wins)\n", w, d, l, u }
  ' "$pgn"
  echo "endings:"
  grep -o '{[^}]*}[[:space:]]*\(1-0\|0-1\|1/2-1/2\|\*\)[[:space:]]*$' "$pgn" | sed 's/}.*/}/' | sort | uniq -c | sort -rn
  # The engine is xboard's first program; the opponent its second.
  echo "crashes:          $(grep -ciE '(error (reading from|writing to)|exited|crash).*first' "$pgn" | awk '{s+=$1} END {print s+0}') by the engine, $(grep -ciE '(error (reading from|writing to)|exited|crash).*second' "$pgn" | awk '{s+=$1} END {print s+0}') by the opponent"
  echo "illegal moves:    $(grep -ciE 'illegal|false .*claim' "$pgn" | awk '{s+=$1} END {print s+0}')"
  # "White wins on time": the loser is the other side; ours when it is Ostrel.
  awk '
    /^\[White "/ { white = $0 }
    /^\[Black "/ { black = $0 }
    /wins on time/ {
      loser = ($0 ~ /White wins on time/) ? black : white
      if (loser ~ /Ostrel/) mine++; else theirs++
    }
    END { printf "time forfeits:    %d by the engine, %d by the opponent\n", mine, theirs }
  ' "$pgn"
  # xboard adjudicates mates and rule draws the engines did not claim; any
  # other adjudication means an engine stopped answering.
  echo "rule adjudications: $(grep -ciE 'adjudication: (checkmate|stalemate|.*draw|.*repetition|insufficient|50)' "$pgn" | awk '{s+=$1} END {print s+0}')"
  echo "other adjudications: $(grep -iE 'adjudicat|stalled|not respond|no response' "$pgn" | grep -viE 'adjudication: (checkmate|stalemate|.*draw|.*repetition|insufficient|50)' | wc -l)"
  echo "engine said Illegal move / Error: $(grep -cE '^[0-9]+ <first *: (Illegal move|Error)' "$out/xboard.debug" 2>/dev/null)"
}
if [ "${1:-}" = --summary ] && [ $# -eq 2 ]; then
  out=$2 status=0
  summarise "$out/games.pgn"
  exit
fi
if [ $# -lt 3 ]; then
  sed -n '2,13p' "$0"
  exit 2
fi
opponent=$1 games=$2 out=$3
shift 3
here=$(cd "$(dirname "$0")/.." && pwd)
engine=${OSTREL:-$here/build/ostrel}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ "$opponent" = self ] && opponent=$engine

PATH=$PATH:/usr/games xvfb-run -a xboard -matchMode true -matchGames "$games" \
  -fcp "$engine" -scp "$opponent" -soundProgram "" \
  -saveGameFile "$out/games.pgn" -debugMode true -nameOfDebugFile "$out/xboard.debug" \
  -autoCallFlag true -popupExitMessage false -saveSettingsOnExit false -testClaims true -checkMates true \
  -tc 0:30 -inc 0 "$@" >"$out/xboard.out" 2>&1
status=$?

if [ -f "$out/games.pgn" ]; then
  summarise "$out/games.pgn" | tee "$out/summary.txt"
else
  echo "no games were saved; see $out/xboard.out" | tee "$out/summary.txt"
fi
