#!/usr/bin/env bash
# Reproduces the default network (data/nnue/default.nnue) from scratch:
# self-play games with the seeds and game ranges below, then training with
# the settings below. `make net` runs it.
#
#   tools/make-net.sh [WORKDIR]     (default build/net)
#
# Self-play games depend on every detail of the search, so the generator is
# built from the commit that played them (DATAGEN_COMMIT), and the trainer
# from the commit that trained the network (TRAIN_COMMIT), each extracted
# from this repository into WORKDIR. A newer engine would play other games.
#
# SYZYGY names the 3-4 man tables (default ../shared/data/syzygy): games are
# adjudicated by them, and without them end differently.
# DATAGEN_THREADS (default: all cores) only changes the speed: every game
# depends on the seed and its number alone. TRAIN_THREADS is part of the
# recipe: the trainer sums in per-thread slices, so another thread count
# gives a slightly different network.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/net}
datagen_threads=${DATAGEN_THREADS:-$(nproc)}
build_jobs=${JOBS:-$(nproc)}

# --- The recipe of the shipped network ---
DATAGEN_COMMIT=e6a5c1551361a005b6e4f8efeb4374e566b9ff37
SEED=1
NODES=6000
GAMES_PER_CHUNK=50000
CHUNKS=${CHUNKS:-8} # chunks 0 .. CHUNKS-1
TRAIN_COMMIT=${TRAIN_COMMIT:-HEAD}
TRAIN_THREADS=4
TRAIN_ARGS=(--hidden 256 --buckets 8 --mirror --epochs 30 --batch 16384 --lr 0.002 --final-lr 0.00001
  --score-weight 0.9 --scale 64 --seed 1 --validation-games 50)

mkdir -p "$work"

# Extracts COMMIT into DIR and builds the given targets there (once).
build_at() {
  local commit=$1 dir=$2
  shift 2
  if [ ! -e "$dir/.built" ]; then
    rm -rf "$dir" && mkdir -p "$dir/src"
    git -C "$root" archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF >/dev/null
    cmake --build "$dir/build" -j "$build_jobs" --target "$@" >/dev/null
    touch "$dir/.built"
  fi
}

build_at "$DATAGEN_COMMIT" "$work/datagen" ostrel-tool
build_at "$TRAIN_COMMIT" "$work/trainer" ostrel-train
tool=$work/datagen/build/ostrel-tool
trainer=$work/trainer/build/ostrel-train
openings=$work/openings/bjbraams_chessdb_198350_lines.pgn
if [ ! -e "$openings" ]; then
  mkdir -p "$work/openings"
  (cd "$work/openings" && cmake -E tar xf "$work/datagen/src/data/openings/bjbraams_chessdb_198350_lines.pgn.zip")
fi

syzygy_dir=${SYZYGY:-$root/../shared/data/syzygy}
syzygy=()
if [ -d "$syzygy_dir" ]; then
  syzygy=(--syzygy "$syzygy_dir")
else
  echo "make-net: no Syzygy tables in $syzygy_dir (set SYZYGY): the games will differ from the recipe's" >&2
fi

files=()
for ((c = 0; c < CHUNKS; c++)); do
  file=$work/s$SEED-c$(printf %03d "$c").bin
  files+=("$file")
  [ -e "$file" ] && continue
  "$tool" datagen --out "$file.part" --games $GAMES_PER_CHUNK --first-game $((c * GAMES_PER_CHUNK)) \
    --threads "$datagen_threads" --nodes $NODES --seed $SEED --openings "$openings" "${syzygy[@]}" --progress 600
  mv "$file.part" "$file"
done

"$trainer" --out "$work/default.nnue" --threads $TRAIN_THREADS "${TRAIN_ARGS[@]}" \
  --checkpoint "$work/train.ckpt" "${files[@]}"

if cmp -s "$work/default.nnue" "$root/data/nnue/default.nnue"; then
  echo "make-net: $work/default.nnue is identical to data/nnue/default.nnue"
else
  echo "make-net: $work/default.nnue differs from data/nnue/default.nnue"
fi
