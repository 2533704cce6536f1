#!/usr/bin/env bash
# Times vltx create, list and extract against the equivalent
# tar | zstd -1 | age pipelines on the same corpus of about 500 MB, and
# reports wall time and peak memory (maximum resident set size) of each.
#
#   bash bench/archive_bench.sh [corpus-size-MB] [repetitions]
#
# The corpus (text, random data and thousands of small files) is made once in
# bench/corpus/. The archive is locked to a past quicknet round whose real
# beacon a relay on loopback serves, so list and extract run the whole
# unlock road (fetch, verify, decrypt) without network.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size_mb=${1:-500}
reps=${2:-3}

./scripts/install-deps.sh >/dev/null
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLTX_BUILD_TESTS=ON >/dev/null
cmake --build build-release --target vltx vltx-test-relay >/dev/null
vltx="$root/build-release/vltx/vltx"
relay_bin=$(find "$root/build-release" -name vltx-test-relay -type f -perm -u+x | head -1)

corpus="$root/bench/corpus/data"
if [ ! -f "$root/bench/corpus/.done-$size_mb" ]; then
  echo "making a corpus of about $size_mb MB in bench/corpus ..."
  rm -rf "$root/bench/corpus"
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
  touch "$root/bench/corpus/.done-$size_mb"
fi
echo "corpus: $(du -sm "$corpus" | cut -f1) MB in $(find "$corpus" -type f | wc -l) files"

work=$(mktemp -d)
trap 'kill "$relay_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
coproc RELAY { "$relay_bin"; }
relay_pid=$RELAY_PID
read -r relay_base <&"${RELAY[0]}"
export VELTRIX_DRAND_RELAYS="$relay_base"

# The time of quicknet round 12040883, whose real beacon the relay serves.
unlock=$(date -u -d @$((1692803367 + (12040883 - 1) * 3)) +%Y-%m-%dT%H:%M:%SZ)
age-keygen -o "$work/key.txt" 2>/dev/null
recipient=$(age-keygen -y "$work/key.txt")

# run NAME COMMAND...: runs the command `reps` times, keeps the median wall
# time and the largest peak memory. vltx create flushes its file to the disk
# before renaming it into place (fsync); the pipelines do not, so their
# figures leave out the time the system later spends writing.
declare -A wall mem
run() {
  local name=$1; shift
  local times=() peak=0
  for _ in $(seq "$reps"); do
    rm -rf "$work/out"; mkdir -p "$work/out"
    # Start every run with no dirty pages of an earlier one still being written.
    sync
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr"; exit 1; }
    read -r t m < "$work/time"
    times+=("$t"); [ "$m" -gt "$peak" ] && peak=$m
  done
  wall[$name]=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (reps + 1) / 2 ))p")
  mem[$name]=$peak
}

cd "$(dirname "$corpus")"
run vltx-create "$vltx" create -u "$unlock" "$work/a.vltx" data
run pipe-create bash -c "tar -cf - data | zstd -1 -q -c | age -r $recipient > $work/a.age"
run vltx-list "$vltx" list "$work/a.vltx"
run pipe-list bash -c "age -d -i $work/key.txt $work/a.age | zstd -d -q -c | tar -tf -"
run vltx-extract "$vltx" extract -o "$work/out" "$work/a.vltx"
run pipe-extract bash -c "age -d -i $work/key.txt $work/a.age | zstd -d -q -c | tar -xf - -C $work/out"

printf '\n%-8s %12s %12s %7s %14s %14s\n' operation "vltx (s)" "pipeline (s)" ratio "vltx peak MiB" "pipe peak MiB"
for op in create list extract; do
  v=${wall[vltx-$op]} p=${wall[pipe-$op]}
  printf '%-8s %12s %12s %7.2f %14.1f %14.1f\n' "$op" "$v" "$p" "$(echo "$v / $p" | bc -l)" \
    "$(echo "${mem[vltx-$op]} / 1024" | bc -l)" "$(echo "${mem[pipe-$op]} / 1024" | bc -l)"
done
echo "archive: $(stat -c %s "$work/a.vltx") bytes; age file: $(stat -c %s "$work/a.age") bytes"
