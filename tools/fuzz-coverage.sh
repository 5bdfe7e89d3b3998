#!/usr/bin/env bash
# Line coverage of each fuzz target's own sources by its corpus.
#
#   tools/fuzz-coverage.sh COVERAGE-BUILD FUZZ-BUILD [TARGET...]
#
# COVERAGE-BUILD holds the targets built for source-based coverage (make
# fuzz-coverage configures it); the inputs are the seeds in the tree and
# what campaigns kept in FUZZ-BUILD/fuzz/corpus. Prints one line per target
# (lines and functions covered in the files it is meant to reach) and leaves
# the full reports in COVERAGE-BUILD/coverage/TARGET.txt.
set -euo pipefail
cov=$(cd "$1" && pwd)
fuzz=$(cd "$2" && pwd)
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
llvmcov=$(command -v llvm-cov-14 || command -v llvm-cov)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$cov"/fuzz_*; do
    [ -x "$t" ] && targets+=("${t##*/fuzz_}")
  done
fi

# The files each target is there to reach.
sourcesOf() {
  local s=$root/src
  case $1 in
    position) echo "$s/core/board.cpp $s/xboard/board_editor.cpp $s/movegen/notation.cpp" ;;
    epd) echo "$s/diagnostics/epd_runner.cpp" ;;
    pgn) echo "$s/records/pgn_reader.cpp $s/records/pgn_writer.cpp" ;;
    book) echo "$s/book/book.cpp $s/book/book_file.cpp" ;;
    polyglot) echo "$s/book/polyglot.cpp $s/book/book_file.cpp" ;;
    learning) echo "$s/book/learning.cpp" ;;
    options) echo "$s/session/options.cpp" ;;
    syzygy) echo "$s/tablebases/tables.cpp $s/tablebases/probe.cpp" ;;
    executor) echo "$s/app/executor.cpp $s/app/input.cpp $s/uci/uci.cpp $s/xboard/winboard.cpp $s/xboard/play.cpp $s/session/game_control.cpp" ;;
    *) echo "$root/tests/fuzz/$1.cpp" ;;
  esac
}

mkdir -p "$cov/coverage"
for t in "${targets[@]}"; do
  out=$cov/coverage
  rm -f "$out/$t"-*.profraw
  dirs=()
  for d in "$fuzz/fuzz/corpus/$t" "$root/tests/fuzz/corpus/$t" "$fuzz/fuzz/shared-seeds/$t"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  LLVM_PROFILE_FILE="$out/$t-%p.profraw" "$cov/fuzz_$t" -runs=0 "${dirs[@]}" >"$out/$t.run.log" 2>&1 || true
  "$profdata" merge -sparse "$out/$t"-*.profraw -o "$out/$t.profdata"
  # shellcheck disable=SC2046
  "$llvmcov" report "$cov/fuzz_$t" -instr-profile="$out/$t.profdata" $(sourcesOf "$t") >"$out/$t.txt"
  inputs=$(grep -o 'INITED.*corp: [0-9]*' "$out/$t.run.log" | grep -o '[0-9]*$' | tail -1)
  # TOTAL regions missed cover functions missed executed lines missed cover ...
  read -r lines missed lineCover funcCover < <(awk '/^TOTAL/ {print $8, $9, $10, $7}' "$out/$t.txt")
  printf '%-9s %s inputs: lines %s (%s of %s), functions %s: %s\n' "$t" "${inputs:-?}" "$lineCover" \
    "$((lines - missed))" "$lines" "$funcCover" "$(sourcesOf "$t" | sed "s|$root/||g")"
done
