#!/usr/bin/env bash
# Makes the benchmarks' corpus once, for archive_bench.sh and
# window_create_bench.sh:
#
#   bash bench/make_corpus.sh [size-MB]            bench/corpus/data: 40 % log-like text,
#                                                  40 % random data, 20 % in 10,000 small files
#   SINGLE=1 bash bench/make_corpus.sh [size-MB]   bench/corpus-single/data: one file, half
#                                                  log-like text, half random data, in 64 MiB runs
#
# A corpus of the size asked for that is already there is kept. VLTX_CORPUS_DIR
# puts the corpora elsewhere (a temporary folder) instead of bench/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 1 "$@"
cd "$(dirname "$0")/.."
root=$(pwd)
size_mb=${1:-500}

corpora=${VLTX_CORPUS_DIR:-$root/bench}
corpus="$corpora/corpus/data"
if [ -n "${SINGLE:-}" ]; then
  corpus="$corpora/corpus-single/data"
  if [ ! -f "$corpora/corpus-single/.done-$size_mb" ]; then
    echo "making one file of $size_mb MB in $corpora/corpus-single ..."
    fresh_corpus "$corpora/corpus-single"
    mkdir -p "$corpus"
    for i in $(seq 1 $((size_mb / 128))); do
      awk -v seed="$i" -v bytes=$((64 * 1024 * 1024)) 'BEGIN {
        srand(seed); split("alpha beta gamma delta archive window chunk round beacon signature folder file", w, " ");
        n = 0;
        while (n < bytes) {
          line = sprintf("%06d %s %s=%d %s %.4f\n", NR++, w[int(rand()*12)+1], w[int(rand()*12)+1], int(rand()*100000), w[int(rand()*12)+1], rand());
          printf "%s", line; n += length(line);
        }
      }'
      head -c $((64 * 1024 * 1024)) /dev/urandom
    done > "$corpus/big.bin"
    touch "$corpora/corpus-single/.done-$size_mb"
  fi
elif [ ! -f "$corpora/corpus/.done-$size_mb" ]; then
  echo "making a corpus of about $size_mb MB in $corpora/corpus ..."
  fresh_corpus "$corpora/corpus"
  mkdir -p "$corpus/text" "$corpus/random" "$corpus/small"
  part=$((size_mb * 2 / 5))     # 40 % text, 40 % random, 20 % small files
  small=$((size_mb - 2 * part))
  # Text: log-like lines with varying numbers and words (compresses like real text).
  for i in 1 2 3 4; do
    awk -v seed="$i" -v bytes=$((part * 1024 * 1024 / 4)) 'BEGIN {
      srand(seed); split("alpha beta gamma delta archive window chunk round beacon signature folder file", w, " ");
      n = 0;
      while (n < bytes) {
        line = sprintf("%06d %s %s=%d %s %.4f\n", NR++, w[int(rand()*12)+1], w[int(rand()*12)+1], int(rand()*100000), w[int(rand()*12)+1], rand());
        printf "%s", line; n += length(line);
      }
    }' > "$corpus/text/log-$i.txt"
  done
  for i in 1 2 3 4; do head -c $((part * 1024 * 1024 / 4)) /dev/urandom > "$corpus/random/blob-$i.bin"; done
  # Small files: 100 folders of 100 files, each a few KiB of mixed content.
  per_file=$((small * 1024 * 1024 / 10000))
  for d in $(seq -w 1 100); do
    mkdir -p "$corpus/small/dir-$d"
    for f in $(seq -w 1 100); do
      { head -c $((per_file / 2)) /dev/urandom; yes "file $d/$f of the small-file part" | head -c $((per_file / 2)) || true; } \
        > "$corpus/small/dir-$d/file-$f.dat"
    done
  done
  touch "$corpora/corpus/.done-$size_mb"
fi
