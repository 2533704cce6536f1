#!/usr/bin/env bash
# Times vltx create and extract against tar | zstd | age pipelines on many
# small files (by default 100,000 files of 1 to 4 KiB in 100 folders),
# interleaved: every round runs each contender once, in alternating order,
# and the report gives medians, the medians of the rounds' ratios, peak
# memory and the median voluntary context switches (waits).
#
#   bash bench/small_files_bench.sh [files] [rounds]
#
# VLTX_BEFORE=path/to/an/earlier/vltx adds that build to every round, so that
# a change is measured before and after under the same load. VLTX_CORPUS_DIR
# puts the corpus elsewhere than bench/ (a temporary folder).
#
# vltx create flushes its file and the folder to the disk before it reports
# success; the create pipelines do the same (sync of the file and the folder)
# so that both pay for the writing. Extraction syncs nothing on either side.
#
# Two limits of the machine run in the same rounds: reading the tree
# (tar -cf - data | cat > /dev/null) and zstd -1 -T0 alone on its tar (made
# once, untimed); create is reported against the slower of the two. At the
# end one more create and one more extract run under bench/thread_cpu.py: the
# CPU time (user + system) and the waits of each of its threads by name.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 2 "$@"
cd "$(dirname "$0")/.."
root=$(pwd)
files=${1:-100000}
rounds=${2:-5}

corpora=${VLTX_CORPUS_DIR:-$root/bench}
corpus="$corpora/small-corpus/data"
SMALL=1 bash "$root/bench/make_corpus.sh" "$files"

source "$root/bench/bench_lib.sh"
echo "corpus: $(du -sm "$corpus" | cut -f1) MB in $(find "$corpus" -type f | wc -l) files; $(load_note)"

cd "$(dirname "$corpus")"
create_v="'$vltx' create -u $unlock '$work/a.vltx' data"
create_p="tar -cf - data | zstd -1 -q -c | age -r $recipient > '$work/a.age' && sync '$work/a.age' '$work'"
create_t="tar -cf - data | zstd -1 -T0 -q -c | age -r $recipient > '$work/b.age' && sync '$work/b.age' '$work'"
extract_v="'$vltx' extract -o '$work/out' '$work/a.vltx'"
extract_p="age -d -i '$work/key.txt' '$work/a.age' | zstd -d -q -c | tar -xf - -C '$work/out'"
fresh_out="rm -rf '$work/out' && mkdir -p '$work/out'"
tar -cf "$work/data.tar" data
limit_read="tar -cf - data | cat > /dev/null"
limit_zstd="zstd -1 -T0 -q -c '$work/data.tar' > /dev/null"
limits() {
  measure limit-read true "$limit_read"
  measure limit-zstd true "$limit_zstd"
}
before=${VLTX_BEFORE:-}
# The earlier build, when given: its own archive, extracted by itself.
before_rounds() {
  [ -n "$before" ] || return 0
  measure before-create "rm -f '$work/c.vltx'" "'$before' create -u $unlock '$work/c.vltx' data"
  measure before-extract "$fresh_out" "'$before' extract -o '$work/out' '$work/c.vltx'"
}
for r in $(seq "$rounds"); do
  if [ $((r % 2)) -eq 1 ]; then
    measure vltx-create "rm -f '$work/a.vltx'" "$create_v"
    measure pipe-create "rm -f '$work/a.age'" "$create_p"
    measure pipe-create-T0 "rm -f '$work/b.age'" "$create_t"
    limits
    measure vltx-extract "$fresh_out" "$extract_v"
    measure pipe-extract "$fresh_out" "$extract_p"
    before_rounds
  else
    before_rounds
    limits
    measure pipe-create-T0 "rm -f '$work/b.age'" "$create_t"
    measure pipe-create "rm -f '$work/a.age'" "$create_p"
    measure vltx-create "rm -f '$work/a.vltx'" "$create_v"
    measure pipe-extract "$fresh_out" "$extract_p"
    measure vltx-extract "$fresh_out" "$extract_v"
  fi
  echo "round $r done; $(load_note)"
done

echo
report_heading
report vltx-create pipe-create pipe-create-T0
report_limits vltx-create limit-read limit-zstd
report vltx-extract pipe-extract
if [ -n "$before" ]; then
  report before-create pipe-create pipe-create-T0
  report_limits before-create limit-read limit-zstd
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
