#!/usr/bin/env bash
# Makes the benchmarks' corpus once, for archive_bench.sh, small_files_bench.sh,
# reextract_bench.sh and window_create_bench.sh:
#
#   bash bench/make_corpus.sh [size-MB]            bench/corpus/data: 40 % log-like text,
#                                                  40 % random data, 20 % in small files of
#                                                  about 10 KiB (100 per MB of that 20 %:
#                                                  10,000 at the default 500)
#   SINGLE=1 bash bench/make_corpus.sh [size-MB]   bench/corpus-single/data: one file of exactly
#                                                  size-MB MiB, half log-like text, half random
#                                                  data, in runs of 64 MiB of each
#   SMALL=1 bash bench/make_corpus.sh [files]      bench/small-corpus/data: that many files of
#                                                  1 to 4 KiB (default 100,000) in 100 folders,
#                                                  half random bytes, half text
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
if [ -n "${SMALL:-}" ]; then
  files=${1:-100000}
  corpus="$corpora/small-corpus/data"
  if [ ! -f "$corpora/small-corpus/.done-$files" ]; then
    echo "making $files small files in $corpora/small-corpus ..."
    fresh_corpus "$corpora/small-corpus"
    mkdir -p "$corpus"
    # Half random bytes, half text, 1 to 4 KiB each: compresses about 2:1.
    python3 - "$corpus" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(15)
per_dir = max(1, count // 100)
for i in range(count):
    d = os.path.join(root, "dir-%03d" % (i // per_dir))
    if i % per_dir == 0:
        os.makedirs(d, exist_ok=True)
    size = rng.randint(1024, 4096)
    text = ("file %d of the small-file corpus, line %d\n" % (i, rng.randint(0, 99))).encode()
    body = rng.randbytes(size // 2) + (text * (size // len(text) + 1))[: size - size // 2]
    with open(os.path.join(d, "file-%06d.dat" % i), "wb") as f:
        f.write(body)
PY
    touch "$corpora/small-corpus/.done-$files"
  fi
elif [ -n "${SINGLE:-}" ]; then
  corpus="$corpora/corpus-single/data"
  if [ ! -f "$corpora/corpus-single/.done-$size_mb" ]; then
    echo "making one file of $size_mb MiB in $corpora/corpus-single ..."
    fresh_corpus "$corpora/corpus-single"
    mkdir -p "$corpus"
    # Runs of 64 MiB of text and 64 MiB of random data; the last run is as
    # long as what is left, half of each, so the file has the size asked for.
    left=$((size_mb * 1024 * 1024))
    i=0
    while [ "$left" -gt 0 ]; do
      i=$((i + 1))
      run=$((left < 128 * 1024 * 1024 ? left : 128 * 1024 * 1024))
      text=$((run / 2))
      awk -v seed="$i" -v bytes="$text" 'BEGIN {
        srand(seed); split("alpha beta gamma delta archive window chunk round beacon signature folder file", w, " ");
        n = 0;
        while (n < bytes) {
          line = sprintf("%06d %s %s=%d %s %.4f\n", NR++, w[int(rand()*12)+1], w[int(rand()*12)+1], int(rand()*100000), w[int(rand()*12)+1], rand());
          if (n + length(line) > bytes) line = substr(line, 1, bytes - n);
          printf "%s", line; n += length(line);
        }
      }'
      head -c $((run - text)) /dev/urandom
      left=$((left - run))
    done > "$corpus/big.bin"
    made=$(stat -c %s "$corpus/big.bin")
    if [ "$made" -ne $((size_mb * 1024 * 1024)) ]; then
      echo "$(basename "$0"): made $made bytes, not $((size_mb * 1024 * 1024))" >&2
      exit 1
    fi
    touch "$corpora/corpus-single/.done-$size_mb"
  fi
elif [ ! -f "$corpora/corpus/.done-$size_mb" ]; then
  # The parts in bytes, so that a corpus of a few MB is the same mix.
  total=$((size_mb * 1024 * 1024))
  part=$((total * 2 / 5))                # 40 % text, 40 % random, 20 % small files
  small=$((total - 2 * part))
  files=$((small * 100 / 1024 / 1024))  # 100 per MB, of about 10 KiB each: 10,000 at the default 500 MB
  echo "making a corpus of about $size_mb MB ($files small files) in $corpora/corpus ..."
  fresh_corpus "$corpora/corpus"
  mkdir -p "$corpus/text" "$corpus/random" "$corpus/small"
  # Text: log-like lines with varying numbers and words (compresses like real text).
  for i in 1 2 3 4; do
    awk -v seed="$i" -v bytes=$((part / 4)) 'BEGIN {
      srand(seed); split("alpha beta gamma delta archive window chunk round beacon signature folder file", w, " ");
      n = 0;
      while (n < bytes) {
        line = sprintf("%06d %s %s=%d %s %.4f\n", NR++, w[int(rand()*12)+1], w[int(rand()*12)+1], int(rand()*100000), w[int(rand()*12)+1], rand());
        printf "%s", line; n += length(line);
      }
    }' > "$corpus/text/log-$i.txt"
  done
  for i in 1 2 3 4; do head -c $((part / 4)) /dev/urandom > "$corpus/random/blob-$i.bin"; done
  # Small files of about 10 KiB, half random bytes, half text, 100 to a
  # folder and at most 100 folders (at 500 MB: 100 folders of 100), made in
  # one process: three programs started for each file took many minutes.
  python3 - "$corpus/small" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
per_file = 10 * 1024 * 1024 // 1000
per_dir = max(100, (count + 99) // 100)
for i in range(count):
    d, f = i // per_dir + 1, i % per_dir + 1
    folder = os.path.join(root, "dir-%03d" % d)
    if f == 1:
        os.makedirs(folder, exist_ok=True)
    text = ("file %03d/%03d of the small-file part\n" % (d, f)).encode()
    body = os.urandom(per_file // 2) + (text * (per_file // len(text) + 1))[: per_file // 2]
    with open(os.path.join(folder, "file-%03d.dat" % f), "wb") as out:
        out.write(body)
PY
  touch "$corpora/corpus/.done-$size_mb"
fi
