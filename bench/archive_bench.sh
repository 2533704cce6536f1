#!/usr/bin/env bash
# Times vltx create, list and extract against the equivalent
# tar | zstd | age pipelines on the same corpus of about 500 MB, interleaved
# (every round runs each contender once, in alternating order), and reports
# the median wall time, the median of the rounds' ratios, the peak memory
# (maximum resident set size) and the median voluntary context switches (the
# times its threads waited) of each.
#
#   bash bench/archive_bench.sh [corpus-size-MB] [rounds]
#   SINGLE=1 bash bench/archive_bench.sh 2048 5
#
# The corpus (text, random data and thousands of small files) is made once in
# bench/corpus/. With SINGLE=1 it is one file instead (half log-like text,
# half random data, in 64 MiB runs), made once in bench/corpus-single/.
# VLTX_CORPUS_DIR puts both elsewhere (a temporary folder: they are large).
# The archive is locked to a past quicknet round whose real
# beacon a relay on loopback serves, so list and extract run the whole
# unlock road (fetch, verify, decrypt) without network. vltx create flushes
# its file and folder to the disk before it reports success; the create
# pipelines do the same (sync of the file and the folder). VLTX_BEFORE names
# an earlier build of vltx to run in every round as well.
#
# Create is also set against tar | zstd -1 -T0 > /dev/null, the same stream
# compressed on every core and dropped. Two limits of the machine are
# measured in the same rounds: reading the tree
# (tar -cf - data | cat > /dev/null) and zstd -1 -T0 alone on its tar (made
# once, untimed); create is reported against the slower of the two. At the
# end one more create and one more extract run under bench/thread_cpu.py,
# which gives the CPU time (user + system) and the waits of each of its
# threads by name: the stages.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 2 "$@"
cd "$(dirname "$0")/.."
root=$(pwd)
size_mb=${1:-500}
rounds=${2:-5}

corpora=${VLTX_CORPUS_DIR:-$root/bench}
corpus="$corpora/corpus/data"
[ -n "${SINGLE:-}" ] && corpus="$corpora/corpus-single/data"
bash "$root/bench/make_corpus.sh" "$size_mb"
source "$root/bench/bench_lib.sh"
echo "corpus: $(du -sm "$corpus" | cut -f1) MB in $(find "$corpus" -type f | wc -l) files; $(load_note)"

cd "$(dirname "$corpus")"
before=${VLTX_BEFORE:-}
fresh_out="rm -rf '$work/out' && mkdir -p '$work/out'"
declare -A cmd prep
cmd[vltx-create]="'$vltx' create -u $unlock '$work/a.vltx' data"; prep[vltx-create]="rm -f '$work/a.vltx'"
cmd[pipe-create]="tar -cf - data | zstd -1 -q -c | age -r $recipient > '$work/a.age' && sync '$work/a.age' '$work'"
prep[pipe-create]="rm -f '$work/a.age'"
cmd[pipe-create-T0]="tar -cf - data | zstd -1 -T0 -q -c | age -r $recipient > '$work/b.age' && sync '$work/b.age' '$work'"
prep[pipe-create-T0]="rm -f '$work/b.age'"
tar -cf "$work/data.tar" data
# The yardstick of create's speed: the same tar stream compressed as fast as
# zstd can on every core, and dropped.
cmd[tar-zstd-T0]="tar -cf - data | zstd -1 -T0 -q -c > /dev/null"; prep[tar-zstd-T0]=true
cmd[limit-read]="tar -cf - data | cat > /dev/null"; prep[limit-read]=true
cmd[limit-zstd]="zstd -1 -T0 -q -c '$work/data.tar' > /dev/null"; prep[limit-zstd]=true
cmd[vltx-list]="'$vltx' list '$work/a.vltx'"; prep[vltx-list]=true
cmd[pipe-list]="age -d -i '$work/key.txt' '$work/a.age' | zstd -d -q -c | tar -tf -"; prep[pipe-list]=true
cmd[vltx-extract]="'$vltx' extract -o '$work/out' '$work/a.vltx'"; prep[vltx-extract]=$fresh_out
cmd[pipe-extract]="age -d -i '$work/key.txt' '$work/a.age' | zstd -d -q -c | tar -xf - -C '$work/out'"
prep[pipe-extract]=$fresh_out
order=(vltx-create pipe-create pipe-create-T0 tar-zstd-T0 limit-read limit-zstd vltx-list pipe-list vltx-extract pipe-extract)
if [ -n "$before" ]; then
  cmd[before-create]="'$before' create -u $unlock '$work/c.vltx' data"; prep[before-create]="rm -f '$work/c.vltx'"
  cmd[before-list]="'$before' list '$work/c.vltx'"; prep[before-list]=true
  cmd[before-extract]="'$before' extract -o '$work/out' '$work/c.vltx'"; prep[before-extract]=$fresh_out
  order=(vltx-create before-create pipe-create pipe-create-T0 tar-zstd-T0 limit-read limit-zstd vltx-list before-list
         pipe-list vltx-extract before-extract pipe-extract)
fi
for r in $(seq "$rounds"); do
  # Odd rounds in order, even rounds backwards (the archives of the round
  # before are there to list and extract).
  names=("${order[@]}")
  [ $((r % 2)) -eq 0 ] && mapfile -t names < <(printf '%s\n' "${order[@]}" | tac)
  for name in "${names[@]}"; do measure "$name" "${prep[$name]}" "${cmd[$name]}"; done
  echo "round $r done; $(load_note)"
done

echo
report_heading
report vltx-create pipe-create pipe-create-T0 tar-zstd-T0
report_limits vltx-create limit-read limit-zstd
report vltx-list pipe-list
report vltx-extract pipe-extract
if [ -n "$before" ]; then
  report before-create pipe-create pipe-create-T0 tar-zstd-T0
  report_limits before-create limit-read limit-zstd
  report before-list pipe-list
  report before-extract pipe-extract
  report vltx-create before-create
  report vltx-extract before-extract
fi
echo "archive: $(stat -c %s "$work/a.vltx") bytes; age file: $(stat -c %s "$work/a.age") bytes; $(load_note)"
echo
echo "CPU and waits per thread of one more vltx create:"
rm -f "$work/a.vltx"; sync
python3 "$root/bench/thread_cpu.py" "$vltx" create -u "$unlock" "$work/a.vltx" data
echo
echo "CPU and waits per thread of one more vltx extract:"
rm -rf "$work/out"; mkdir -p "$work/out"; sync
python3 "$root/bench/thread_cpu.py" "$vltx" extract -o "$work/out" "$work/a.vltx"
