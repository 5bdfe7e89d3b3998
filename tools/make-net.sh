#!/usr/bin/env bash
# Reproduces the default network (data/nnue/default.nnue) from nothing but
# this checkout: self-play games with the seeds and game ranges below, then
# training with the settings below. `make net` runs it.
#
#   tools/make-net.sh [WORKDIR]     (default build/net)
#
# SYZYGY names the 3-4 man tables (default ../shared/data/syzygy).
# DATAGEN_THREADS (default: all cores) only changes the speed: every game
# depends on the seed and its number alone. TRAIN_THREADS is part of the
# recipe: the trainer's sums run in per-thread slices, so another thread
# count gives a slightly different network.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/net}
datagen_threads=${DATAGEN_THREADS:-$(nproc)}

# --- The recipe of the shipped network ---
SEED=1
NODES=6000
GAMES_PER_CHUNK=50000
CHUNKS=${CHUNKS:-8}  # chunks 0 .. CHUNKS-1
TRAIN_THREADS=4
TRAIN_ARGS=(--hidden 256 --buckets 1 --epochs 30 --batch 16384 --lr 0.001 --final-lr 0.00001
  --score-weight 0.9 --seed 1 --validation-games 50)

mkdir -p "$work"
make -C "$root" all
tool=$root/build/ostrel-tool
trainer=$root/build/ostrel-train
openings=$root/build/generated/openings/bjbraams_chessdb_198350_lines.pgn
# Games are adjudicated by the 3-4 man Syzygy tables; without them they
# end differently and the network will not be the same.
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
