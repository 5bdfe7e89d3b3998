#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (make fuzz) for a while each.
#
#   tools/fuzz.sh [--smoke] BUILD SECONDS [TARGET...]
#
# Each target starts from its seed corpus in tests/fuzz/corpus/TARGET (and,
# when ../shared/data is there, seeds made from the reference data) and
# keeps what it finds in BUILD/fuzz/corpus/TARGET, so campaigns add up;
# --smoke starts from the seeds alone, in a corpus folder wiped first.
# Findings go to BUILD/fuzz/artifacts/TARGET, the output to
# BUILD/fuzz/logs/TARGET.log. FUZZ_JOBS targets run at once (default 2);
# FUZZ_FLAGS adds libFuzzer flags (e.g. "-fork=2 -ignore_crashes=1").
# FUZZ_TIMEOUT is the seconds one input may take (20 for --smoke, else
# 1200): libFuzzer counts wall-clock time, and a job that bg-run pauses
# during a timed match would otherwise report the pause as a hang. A
# timeout-* finding that replays at once is taken for such a pause: the
# script removes it and fuzzes on for the time left.
# FUZZ_CPU_SECONDS=N ends each target once it has used N seconds of CPU
# (SECONDS stays the limit in wall-clock time): a campaign on a loaded
# machine, niced, then gives every target the same amount of work.
# The exit status is 1 when any target found something.
set -uo pipefail

smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--smoke] BUILD SECONDS [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
shared=$root/../shared/data
jobs=${FUZZ_JOBS:-2}
timeout=${FUZZ_TIMEOUT:-$([ $smoke = 1 ] && echo 20 || echo 1200)}
cpuBudget=${FUZZ_CPU_SECONDS:-0}
hz=$(getconf CLK_TCK)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz_*; do
    [ -x "$t" ] && targets+=("${t##*/fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build (make fuzz builds them)" >&2
  exit 2
fi

# Longest input per target: a book needs a few pages, a table a few blocks.
maxLength() {
  case $1 in
    book | polyglot) echo 65536 ;;
    syzygy) echo 32768 ;;
    pgn) echo 8192 ;;
    epd) echo 4096 ;;
    learning) echo 2048 ;;
    options) echo 1024 ;;
    executor) echo 2048 ;;
    *) echo 512 ;;
  esac
}

# Seeds from the reference data, when it is there: small table pairs in the
# target's input form, the perft positions, the start of the EPD suites.
sharedSeeds() {
  local target=$1 dir=$2
  [ -d "$shared" ] || return 0
  mkdir -p "$dir"
  case $target in
    syzygy)
      for w in "$shared"/syzygy/*.rtbw; do
        [ -e "$w" ] || continue
        local name z size
        name=$(basename "$w" .rtbw)
        z=$shared/syzygy/$name.rtbz
        size=$(($(stat -c %s "$w") + $( [ -f "$z" ] && stat -c %s "$z" || echo 0)))
        [ "$size" -lt "$(maxLength syzygy)" ] || continue
        { printf '%s\n' "$name"; cat "$w"; [ -f "$z" ] && cat "$z"; } >"$dir/$name"
      done
      ;;
    position)
      local n=0
      while read -r word rest && [ $n -lt 200 ]; do
        if [ "$word" = epd ]; then
          printf '%s 0 1' "$rest" >"$dir/perft-$n"
          n=$((n + 1))
        fi
      done <"$shared/perft/tricky.perft"
      ;;
    epd)
      for f in "$shared"/epd/*.epd; do
        [ -e "$f" ] || continue
        head -c 4000 "$f" | head -n -1 >"$dir/$(basename "$f")"
      done
      ;;
  esac
}

run() {
  local target=$1
  local exe=$build/fuzz_$target work=$build/fuzz/corpus/$target
  local seeds=$root/tests/fuzz/corpus/$target extra=$build/fuzz/shared-seeds/$target
  local artifacts=$build/fuzz/artifacts/$target/ log=$build/fuzz/logs/$target.log
  if [ $smoke = 1 ]; then
    work=$build/fuzz/smoke-corpus/$target
    rm -rf "$work"
  fi
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  sharedSeeds "$target" "$extra"
  local args=(-max_len="$(maxLength "$target")" -timeout="$timeout" -rss_limit_mb=2560
    -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -f "$root/tests/fuzz/$target.dict" ] && args+=(-dict="$root/tests/fuzz/$target.dict")
  local dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  [ -d "$extra" ] && [ -n "$(ls -A "$extra" 2>/dev/null)" ] && dirs+=("$extra")
  # A timeout whose input replays at once was a pause (bg-run stops its job
  # during others' timed matches): the run goes on for the time left.
  local status cpuSeconds=0 execs=0 spurious=0 until=$((SECONDS + seconds))
  while :; do
    local left=$((until - SECONDS))
    [ "$left" -lt 1 ] && left=1
    # shellcheck disable=SC2086
    /usr/bin/time -f '%U %S' -o "$log.cpu" env ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
      UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
      "$exe" "${args[@]}" -max_total_time="$left" ${FUZZ_FLAGS:-} "${dirs[@]}" >"$log" 2>&1 &
    local timer=$! interrupted=0
    if [ "$cpuBudget" -gt 0 ]; then
      # libFuzzer ends on SIGINT with its final figures (and status 72).
      local fuzzer="" ticks
      while kill -0 "$timer" 2>/dev/null; do
        [ -n "$fuzzer" ] || fuzzer=$(pgrep -P "$timer" | head -1)
        ticks=$([ -n "$fuzzer" ] && awk '{print $14 + $15}' "/proc/$fuzzer/stat" 2>/dev/null)
        if [ -n "$ticks" ] && awk -v t="$ticks" -v hz="$hz" -v s="$cpuSeconds" -v b="$cpuBudget" \
          'BEGIN {exit !(s + t / hz >= b)}'; then
          kill -INT "$fuzzer" 2>/dev/null
          interrupted=1
          break
        fi
        sleep 5
      done
    fi
    wait "$timer"
    status=$?
    [ $interrupted = 1 ] && [ $status = 72 ] && status=0
    # The last line: a status other than 0 is reported on a line before it.
    cpuSeconds=$(tail -1 "$log.cpu" | awk -v s="$cpuSeconds" '{printf "%.1f", s + $1 + $2}')
    local n
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    execs=$((execs + ${n:-0}))
    local hang
    hang=$(sed -n "s|.*Test unit written to \(${artifacts}timeout-[0-9a-f]*\)\$|\1|p" "$log" | tail -1)
    [ $status -ne 0 ] && [ -n "$hang" ] && [ $((until - SECONDS)) -gt 5 ] || break
    ASAN_OPTIONS=detect_leaks=0 timeout 60 "$exe" "$hang" >/dev/null 2>&1 || break
    rm -f "$hang"
    spurious=$((spurious + 1))
    cp "$log" "$log.before-pause-$spurious"
  done
  local cpu rate cov ft
  cpu=$(awk -v s="$cpuSeconds" 'BEGIN {printf "%.1f", s / 60}')
  rate=$(awk -v e="$execs" -v s="$cpuSeconds" 'BEGIN {printf "%d", (s > 0 ? e / s : 0)}')
  cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -ao 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  local verdict=ok
  [ $status -ne 0 ] && verdict="FOUND ($(grep -a -m1 -E 'ERROR|fuzz check|runtime error' "$log" | cut -c1-120))"
  [ $spurious -gt 0 ] && verdict="$verdict, $spurious pause(s) taken for hangs and resumed"
  printf '%-9s %s CPU-min, %s execs, %s/CPU-s, cov %s, ft %s, corpus %s: %s\n' "$target" "$cpu" "$execs" \
    "$rate" "${cov:-?}" "${ft:-?}" "$(ls "$work" | wc -l)" "$verdict"
  return $status
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz_$t" ]; then
    echo "$t: no target $build/fuzz_$t" >&2
    failed=1
    continue
  fi
  run "$t" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
