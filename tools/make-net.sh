#!/usr/bin/env bash
# Rebuilds the default network (data/nnue/default.nnue) from scratch, byte
# for byte, in five generations. `make net` runs it.
#
#   tools/make-net.sh [WORKDIR]     (default build/net)
#
#   1. self-play with the hand-written evaluation, seed 1  -> s1-c000.bin
#   2. network n4 trained on it                             -> n4.nnue
#   3. self-play with n4, seed 2, one file per game range   -> s2-*.bin
#   4. network n5 trained on generation 1 and s2-c000.bin   -> n5.nnue
#   5. self-play with n5, seed 3                            -> s3-*.bin
#   6. network n6 trained on all three generations          -> n6.nnue
#   7. self-play with n6, seed 4                            -> s4-*.bin
#   8. n7: n6 trained further on generation 4               -> n7.nnue
#   9. self-play with n7, seed 5                            -> s5-*.bin
#  10. n7 trained further on generations 4 and 5 (final)    -> default.nnue
#  11. cmp with data/nnue/default.nnue; the last line says identical or differs
#
# Cost: self-play at 6000 nodes per move gives 0.5 to 0.67 million
# positions per core-hour, and 50000 games are about 3.5 million positions,
# so each chunk of 50000 games is 5 to 7 core-hours. The recipe plays
# 533563 games, about 55 core-hours: some 3.7 hours on 15 free cores, 14 on
# 4. Training takes under 30 minutes in all (n4 194 s, n5 442 s on 4
# threads, n6 476 s, n7 217 s and the final network 201 s on 7).
#
# Self-play games depend on every detail of the search and the evaluation,
# so each generator is built from the commit that played its games, and
# each trainer from the commit that trained its network, extracted from
# this repository into WORKDIR (once per commit). A newer engine would play
# other games. The builds tune for the machine (-march=native): floating
# point may round differently on another processor, and the networks then
# differ.
#
# Environment:
#   DATA=DIR         take the self-play files from DIR, copied or linked
#                    in, and play no games: only the training runs, and a
#                    file missing there is an error. Without DATA, files put
#                    into WORKDIR by hand are used as they are. A range of
#                    seed S is in sS-cNNN.bin when it is chunk NNN (games
#                    50000*NNN, 50000 of them), else in sS-gFIRST-COUNT.bin.
#   DATAGEN_THREADS  self-play threads (default: all cores). Only the speed
#                    changes: every game depends on the seed and its number
#                    alone, and games are written in game order.
#   SYZYGY           the 3-4 man tables (default ../shared/data/syzygy):
#                    games are adjudicated by them, and end otherwise without.
#   JOBS             build jobs (default: all cores).
#
# Interrupted work resumes: self-play is made in pieces of PIECE_GAMES games
# (a piece cut short is played again), training from its checkpoint after
# the last finished epoch. A finished file or network is not made again
# unless its recipe lines change.
set -euo pipefail

# --- The recipe of the shipped network ---
NODES=6000
RANDOM_PLIES=4
HASH_MB=8
GAMES_PER_CHUNK=50000

# Generation 1: the hand-written evaluation.
DATAGEN1_COMMIT=e6a5c1551361a005b6e4f8efeb4374e566b9ff37
SEED1=1
GEN1_RANGES=(0:50000) # FIRST:COUNT game ranges, one file each

# n4. The thread count is part of the recipe (the trainer sums in
# per-thread slices), and the description is part of the file.
TRAIN1_COMMIT=b80dbd93653e7bc0ed3046f96e5924658860e77f
# shellcheck disable=SC2034 # the TRAIN*_ARGS arrays are passed by name
TRAIN1_ARGS=(--threads 4 --buckets 8 --mirror --seed 1 --epochs 20 --description "ostrel n4 h256b8")

# Generation 2: played with n4.
DATAGEN2_COMMIT=49324972958ca63dea84b8723686e9d6471927d1
SEED2=2
GEN2_RANGES=(0:50000 50000:33563)

# n5, on generation 1 then the first range of generation 2.
TRAIN2_COMMIT=$TRAIN1_COMMIT
# shellcheck disable=SC2034
TRAIN2_ARGS=(--threads 4 --buckets 8 --mirror --seed 1 --epochs 20 --description "ostrel n5 h256b8")

# Generation 3: played with n5.
DATAGEN3_COMMIT=04a18d03af16814f5e5f84f2da6d2eec13724b02
SEED3=3
GEN3_RANGES=(0:50000 50000:50000 100000:50000)

# n6 (once the default), on every range of generations 1, 2 and 3 in the order above.
TRAIN3_COMMIT=$TRAIN1_COMMIT
# shellcheck disable=SC2034
TRAIN3_ARGS=(--threads 7 --buckets 8 --mirror --seed 1 --epochs 20 --description "ostrel n6 h256b8")

# Generation 4: played with n6.
DATAGEN4_COMMIT=88bf34f238503b148dc2b49b3322008e8b92f353
SEED4=4
GEN4_RANGES=(0:50000 50000:50000 100000:50000)

# n7 (the previous default): n6 trained on generation 4 (fine-tuned), at a
# lower learning rate and for fewer epochs than from random weights.
TRAIN4_COMMIT=29f0f328ced1348a4323aa1f85be4646b8a9f7ec
# shellcheck disable=SC2034
TRAIN4_ARGS=(--threads 7 --buckets 8 --mirror --seed 1 --epochs 10 --lr 0.0005 --description "ostrel n7 h256b8")

# Generation 5: played with n7.
DATAGEN5_COMMIT=babf13b5885ac837a6e0ad3f5de9ab33bedc26b6
SEED5=5
GEN5_RANGES=(0:50000 50000:50000)

# The final network: n7 trained on generations 4 and 5 (fine-tuned), with
# more weight on the games' results than before (0.75 on the score).
TRAIN5_COMMIT=babf13b5885ac837a6e0ad3f5de9ab33bedc26b6
# shellcheck disable=SC2034
TRAIN5_ARGS=(--threads 7 --buckets 8 --mirror --seed 1 --epochs 8 --lr 0.0005 --score-weight 0.75 --description "ostrel n8 h256b8")

# sha256 of files the recipe made: a file that differs is reported at once,
# hours before the final cmp.
declare -A SHA256=(
  [s1-c000.bin]=3429dce5f5aa28a01161da19151b3a8955e87ed37f77c5fffe0ac321f704451f
  [n4.nnue]=99340e4d91380c91d1b35a56d8eea7d71734bba620675540d49600d0ed985a4d
  [s2-c000.bin]=18f14bbb7951b43bd6b97cd71de69065cd7930472521ee53efbb3341c12ad438
  [s2-g50000-33563.bin]=f1626c0d4f98cf40c4c59fec633e0c57878d88477c831d51551a6127c2c3b117
  [n5.nnue]=3db1570d2a3465374f3873f22f8a34baa80f33f8795c2d7ccd5d0c629a0afa9c
  [s3-c000.bin]=8ad0bf2ba400321c84d9fc2241eddd595ecf799ca4527c51c345d53311108dda
  [s3-c001.bin]=65e3de895c7a4b2610969b8c5a011d696acd5ffc1565ce52bb6b936d9c32394a
  [s3-c002.bin]=a6ecc8cb08cf0ecbddc618f392adff638cb14c2f58aad3ab249deb4f580ee765
  [n6.nnue]=98187421ba1bcb541b18019878ecc9a16af018af12c84346d73b063c77115c82
  [s4-c000.bin]=dc26ce8efcf879ff0c9b8f9803fdbe50201e2604d14ae644472bac035e30dbed
  [s4-c001.bin]=1179862dde9e9ddc07ab0362c6c8411e4c6b9d3454b2cb5af2fa137880d8b973
  [s4-c002.bin]=b6d06f726ea133003d02b0130caa7b5d052af128ca17746f9177fb9bc9c4bb16
  [n7.nnue]=b49a899ddb7685d2538376aa02725419dabf9105b7342fe86daf76fe09ee8c95
  [s5-c000.bin]=5a7ff25dc317e9bc166a1ad57b307203dbfa8d313af34c11f5a59e41a429c16d
  [s5-c001.bin]=baf54e01f2eacd406e0f0471cf75ac28e4da68de3521f0e53ad5839a4bdb0999
  [default.nnue]=048deb6078718ecf818f7712160d698a7c89795b2c2f0a3b1d16d78e6f9701be
)

PIECE_GAMES=5000 # resumption only: pieces are joined into one file per range

# --- The pipeline ---
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/net}
datagen_threads=${DATAGEN_THREADS:-$(nproc)}
build_jobs=${JOBS:-$(nproc)}
data=${DATA:-}
mkdir -p "$work"
work=$(cd "$work" && pwd)
[ -z "$data" ] || data=$(cd "$data" && pwd)

say() { echo "make-net: $*" >&2; }
die() {
  say "$*"
  exit 1
}

# Sets `bin` to TARGET built at COMMIT; one source tree and build per commit.
built() {
  local sha dir
  sha=$(git -C "$root" rev-parse --verify --quiet "$1^{commit}") || die "commit $1 is not in $root"
  dir=$work/commits/$sha
  if [ ! -e "$dir/.configured" ]; then
    rm -rf "$dir" && mkdir -p "$dir/src"
    git -C "$root" archive "$sha" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF >/dev/null
    touch "$dir/.configured"
  fi
  if [ ! -e "$dir/.built-$2" ]; then
    say "building $2 at ${sha:0:7}"
    cmake --build "$dir/build" -j "$build_jobs" --target "$2" >/dev/null
    touch "$dir/.built-$2"
  fi
  bin=$dir/build/$2
  src=$dir/src
}

# A finished output is kept while the recipe lines that made it hold; one
# without its .recipe was put there by hand and is kept as it is.
stamp_matches() { [ -e "$1" ] && { [ ! -e "$1.recipe" ] || [ "$(cat "$1.recipe")" = "$2" ]; }; }

# Warns when NAME's sha256 is known and FILE's is another.
check_sum() {
  local want=${SHA256[$1]:-} got
  got=$(sha256sum "$2" | cut -d' ' -f1)
  if [ -z "$want" ]; then
    say "sha256 $1 $got"
  elif [ "$got" != "$want" ]; then
    say "WARNING: $2 differs from the recipe's $1 (sha256 $got, not $want): what follows will differ too"
  else
    say "$1: sha256 as the recipe's"
  fi
}

# Name of the file of games FIRST .. FIRST+COUNT-1 of SEED.
range_file() {
  if (($2 % GAMES_PER_CHUNK == 0 && $3 == GAMES_PER_CHUNK)); then
    printf 's%d-c%03d.bin' "$1" $(($2 / GAMES_PER_CHUNK))
  else
    printf 's%d-g%d-%d.bin' "$1" "$2" "$3"
  fi
}

# Header fields of a data file: magic, record size, nodes, seed.
data_header() {
  printf '%s %s %s %s' "$(head -c 4 "$1")" "$(od -An -tu4 -j8 -N4 "$1" | tr -d ' ')" \
    "$(od -An -tu4 -j12 -N4 "$1" | tr -d ' ')" "$(od -An -tu8 -j16 -N8 "$1" | tr -d ' ')"
}

syzygy_dir=${SYZYGY:-$root/../shared/data/syzygy}
syzygy=()
syzygy_checked=
need_syzygy() {
  [ -n "$syzygy_checked" ] && return
  syzygy_checked=1
  if [ -d "$syzygy_dir" ]; then
    syzygy=(--syzygy "$syzygy_dir")
  else
    say "no Syzygy tables in $syzygy_dir (set SYZYGY): the games will differ from the recipe's"
  fi
}

# Parses FIRST:COUNT into `first` and `count`.
parse_range() {
  if ! [[ $1 =~ ^([0-9]+):([0-9]+)$ ]] || ((BASH_REMATCH[2] == 0)); then die "bad game range '$1' (FIRST:COUNT)"; fi
  first=${BASH_REMATCH[1]} count=${BASH_REMATCH[2]}
}

# Sets `name`, `file` and `recipe` for SEED's range FIRST:COUNT played at
# COMMIT with the evaluation EVAL (a text naming it); `made` tells whether
# the file is there already.
range_plan() {
  parse_range "$2"
  name=$(range_file "$1" "$first" "$count")
  if [ -n "$data" ]; then
    file=$data/$name recipe='' made=1
    [ -e "$file" ] || die "$name is not in $DATA (DATA plays no games)"
  else
    need_syzygy
    file=$work/$name recipe="$3 $1 $first $count $NODES $RANDOM_PLIES $HASH_MB $4 ${syzygy[*]}" made=
    if stamp_matches "$file" "$recipe"; then made=1; fi
  fi
}

# Sets `file` to SEED's range FIRST:COUNT played at COMMIT with the
# evaluation EVAL, made with the further datagen arguments if missing.
games() {
  local seed=$1 commit=$3
  range_plan "$@"
  shift 4
  if [ -z "$made" ]; then
    rm -f "$file"
    built "$commit" ostrel-tool
    local tool=$bin openings=$work/openings-${commit:0:12}/bjbraams_chessdb_198350_lines.pgn
    if [ ! -e "$openings" ]; then
      mkdir -p "${openings%/*}"
      (cd "${openings%/*}" && cmake -E tar xf "$src/data/openings/bjbraams_chessdb_198350_lines.pgn.zip")
    fi
    local pieces=$file.pieces g n piece list=()
    if ! stamp_matches "$pieces" "$recipe"; then
      rm -rf "$pieces" && mkdir -p "$pieces" && echo "$recipe" >"$pieces.recipe"
    fi
    for ((g = first; g < first + count; g += PIECE_GAMES)); do
      n=$((first + count - g < PIECE_GAMES ? first + count - g : PIECE_GAMES))
      piece=$pieces/$(printf %012d "$g")-$n.bin
      list+=("$piece")
      [ -e "$piece" ] && continue
      say "$name: games $g .. $((g + n - 1))"
      "$tool" datagen --out "$piece.part" --games "$n" --first-game "$g" --threads "$datagen_threads" \
        --nodes $NODES --seed "$seed" --random-plies $RANDOM_PLIES --hash $HASH_MB --openings "$openings" \
        "${syzygy[@]}" "$@" --progress 600
      mv "$piece.part" "$piece"
    done
    # Games depend on their number alone, so the pieces' records in order
    # are the records of one run over the whole range.
    {
      head -c 32 "${list[0]}"
      for piece in "${list[@]}"; do tail -c +33 "$piece"; done
    } >"$file.part"
    mv "$file.part" "$file"
    echo "$recipe" >"$file.recipe"
    rm -rf "$pieces" "$pieces.recipe"
  fi
  local size header
  size=$(stat -L -c %s "$file")
  header=$(data_header "$file")
  if [ "$header" != "OSDG 32 $NODES $seed" ] || (((size - 32) % 32 != 0)); then
    die "$file is no data file of $NODES nodes and seed $seed (header '$header', $size bytes)"
  fi
  check_sum "$name" "$file"
}

# Sets `recipe` for a network trained at COMMIT with the arguments in the
# array named ARGS on the given files.
train_recipe() {
  local -n args_=$2
  recipe="$1 ${args_[*]}"
  shift 2
  local f
  for f in "$@"; do recipe+=" ${f##*/}:$(stat -L -c %s "$f")"; done
}

# Trains NAME (in WORKDIR) at COMMIT with the arguments in the array named
# ARGS on the given files, resuming from its checkpoint. A network among the
# files (*.nnue) is the one to start from instead of random weights.
train() {
  local name=$1 commit=$2
  local -n targs=$3
  train_recipe "$commit" "$3" "${@:4}"
  shift 3
  local f init=() files=()
  for f in "$@"; do
    if [[ $f == *.nnue ]]; then init=(--init "$f"); else files+=("$f"); fi
  done
  set -- "${init[@]}" "${files[@]}"
  local out=$work/$name
  if ! stamp_matches "$out" "$recipe"; then
    rm -f "$out"
    built "$commit" ostrel-train
    local trainer=$bin ckpt=$out.ckpt resumed=
    if ! stamp_matches "$ckpt" "$recipe" || [ ! -e "$out.part" ]; then
      rm -f "$ckpt" && echo "$recipe" >"$ckpt.recipe"
    fi
    say "training $name"
    if [ -s "$ckpt" ]; then
      if "$trainer" --out "$out.part" "${targs[@]}" --checkpoint "$ckpt" --resume "$ckpt" "$@" | tee -a "$out.log"; then
        resumed=1
      else
        say "resuming $name from $ckpt failed; training it from the start"
      fi
    fi
    [ -n "$resumed" ] || "$trainer" --out "$out.part" "${targs[@]}" --checkpoint "$ckpt" "$@" | tee "$out.log"
    mv "$out.part" "$out"
    echo "$recipe" >"$out.recipe"
    rm -f "$ckpt" "$ckpt.recipe"
  fi
  check_sum "$name" "$out"
}

gen1=()
for range in "${GEN1_RANGES[@]}"; do
  games $SEED1 "$range" $DATAGEN1_COMMIT hand
  gen1+=("$file")
done

# Plays SEED's ranges (the array named RANGES) at DATAGEN with the network
# NET (NET.nnue in WORKDIR), setting `played` to their files. The games name
# NET by its recipe (COMMIT, the arguments in the array named ARGS, the
# files that follow); NET itself is trained only when a range is to be played.
generation() {
  local g_seed=$1 g_datagen=$2 g_net=$3 g_commit=$4 g_args=$5 g_recipe g_range
  local -n g_ranges=$6
  shift 6
  train_recipe "$g_commit" "$g_args" "$@"
  g_recipe="$g_net $recipe"
  for g_range in "${g_ranges[@]}"; do
    range_plan "$g_seed" "$g_range" "$g_datagen" "$g_recipe"
    if [ -z "$made" ]; then
      train "$g_net.nnue" "$g_commit" "$g_args" "$@"
      break
    fi
  done
  played=()
  for g_range in "${g_ranges[@]}"; do
    games "$g_seed" "$g_range" "$g_datagen" "$g_recipe" --evalfile "$work/$g_net.nnue"
    played+=("$file")
  done
}

generation $SEED2 $DATAGEN2_COMMIT n4 $TRAIN1_COMMIT TRAIN1_ARGS GEN2_RANGES "${gen1[@]}"
gen2=("${played[@]}")
generation $SEED3 $DATAGEN3_COMMIT n5 $TRAIN2_COMMIT TRAIN2_ARGS GEN3_RANGES "${gen1[@]}" "${gen2[0]}"
gen3=("${played[@]}")
generation $SEED4 $DATAGEN4_COMMIT n6 $TRAIN3_COMMIT TRAIN3_ARGS GEN4_RANGES "${gen1[@]}" "${gen2[@]}" "${gen3[@]}"
gen4=("${played[@]}")

# A network is trained in `generation` only when its games are to be
# played; n6 and n7 are also where the networks after them start from.
train n6.nnue "$TRAIN3_COMMIT" TRAIN3_ARGS "${gen1[@]}" "${gen2[@]}" "${gen3[@]}"
n6=$work/n6.nnue
generation $SEED5 $DATAGEN5_COMMIT n7 $TRAIN4_COMMIT TRAIN4_ARGS GEN5_RANGES "$n6" "${gen4[@]}"
gen5=("${played[@]}")
train n7.nnue "$TRAIN4_COMMIT" TRAIN4_ARGS "$n6" "${gen4[@]}"
train default.nnue "$TRAIN5_COMMIT" TRAIN5_ARGS "$work/n7.nnue" "${gen4[@]}" "${gen5[@]}"

if cmp -s "$work/default.nnue" "$root/data/nnue/default.nnue"; then
  echo "make-net: $work/default.nnue is identical to data/nnue/default.nnue"
else
  echo "make-net: $work/default.nnue differs from data/nnue/default.nnue"
fi
