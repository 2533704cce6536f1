#!/usr/bin/env bash
# Extraction over an existing copy: times `vltx extract` into a folder that
# already holds everything the archive holds (each file replaced by the one
# extracted, "over") against removing that copy and extracting anew (`rm -rf`
# and `vltx extract`, both timed: "anew") and against extracting into a
# folder whose copy was removed before the clock started ("emptied"),
# interleaved: every round runs each contender once, in alternating order.
# Reports the median wall times, the medians of the rounds' ratios, the peak
# memory, the median waits and the median user and system CPU time of each.
#
#   bash bench/reextract_bench.sh [size-MB] [rounds]             one file of size-MB (default 2048)
#   SMALL=1 bash bench/reextract_bench.sh [files] [rounds]       many files of 1 to 4 KiB (default 100,000)
#
# The corpora are make_corpus.sh's (SINGLE=1 and SMALL=1), in bench/ or
# VLTX_CORPUS_DIR; give each size a folder of its own, since a corpus of
# another size is made anew in its place. VLTX_BEFORE names an earlier
# build of vltx: it extracts its own archive of the same data over a copy and
# anew in every round as well. Extraction syncs nothing; every run starts
# after a sync (untimed), so no dirty pages of the run before are written in
# its time. With SMALL=1 one more extraction over a copy by each build runs
# under strace -c -f at the end: the system calls per file.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 2 "$@"
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${2:-5}

corpora=${VLTX_CORPUS_DIR:-$root/bench}
if [ -n "${SMALL:-}" ]; then
  files=${1:-100000}
  SMALL=1 bash "$root/bench/make_corpus.sh" "$files"
  corpus="$corpora/small-corpus/data"
else
  SINGLE=1 bash "$root/bench/make_corpus.sh" "${1:-2048}"
  corpus="$corpora/corpus-single/data"
fi
source "$root/bench/bench_lib.sh"
echo "corpus: $(du -sm "$corpus" | cut -f1) MB in $(find "$corpus" -type f | wc -l) files;" \
  "$(df -T "$work" | awk 'NR == 2 { print $2 }') under $work; $(load_note)"

cd "$(dirname "$corpus")"
before=${VLTX_BEFORE:-}
"$vltx" create -u "$unlock" "$work/a.vltx" data >/dev/null 2>&1
[ -z "$before" ] || "$before" create -u "$unlock" "$work/c.vltx" data >/dev/null 2>&1
out="$work/out"
mkdir -p "$out"
# Every run leaves a whole copy in $out; the first one finds none.
copy_there="[ -d '$out/data' ] || '$vltx' extract -o '$out' '$work/a.vltx' >/dev/null 2>&1"
declare -A cmd prepare
cmd[over]="'$vltx' extract -o '$out' '$work/a.vltx'"
cmd[anew]="rm -rf '$out/data' && '$vltx' extract -o '$out' '$work/a.vltx'"
cmd[emptied]="'$vltx' extract -o '$out' '$work/a.vltx'"
# The copy goes before the clock starts (and the sync after it).
prepare[emptied]="$copy_there && rm -rf '$out/data'"
order=(over anew emptied)
if [ -n "$before" ]; then
  cmd[before-over]="'$before' extract -o '$out' '$work/c.vltx'"
  cmd[before-anew]="rm -rf '$out/data' && '$before' extract -o '$out' '$work/c.vltx'"
  order=(over anew emptied before-over before-anew)
fi
for r in $(seq "$rounds"); do
  names=("${order[@]}")
  [ $((r % 2)) -eq 0 ] && mapfile -t names < <(printf '%s\n' "${order[@]}" | tac)
  for name in "${names[@]}"; do measure "$name" "${prepare[$name]:-$copy_there}" "${cmd[$name]}"; done
  echo "round $r done; $(load_note)"
done

echo
printf '%-12s %8s %8s %8s %8s %7s   %s\n' contender "wall s" "user s" "sys s" "MiB" waits "all wall times"
for name in "${order[@]}"; do
  printf '%-12s %8s %8s %8s %8s %7s   %s\n' "$name" "$(median "$name")" "$(user_cpu "$name")" "$(system_cpu "$name")" \
    "$(peak_mib "$name")" "$(waits "$name")" "$(all_times "$name")"
done
echo
echo "medians of the rounds' ratios:"
ratio_line() { printf '  %-28s %6.2f\n' "$1 / $2" "$(pair_ratio "$1" "$2")"; }
ratio_line over anew
ratio_line over emptied
if [ -n "$before" ]; then
  ratio_line over before-over
  ratio_line anew before-anew
  ratio_line before-over before-anew
fi
echo "$(load_note)"

if [ -n "${SMALL:-}" ]; then
  echo
  echo "system calls per file of one more extraction over a copy (strace -c -f):"
  count_calls() {
    local label=$1 program=$2 archive=$3
    bash -c "$copy_there"
    sync
    strace -f -c -o "$work/strace" "$program" extract -o "$out" "$archive" >/dev/null 2>&1
    # Rows: % time, seconds, usecs/call, calls, [errors], name; the last one is the total.
    awk -v files="$files" -v label="$label" '/^-/ { next } $4 ~ /^[0-9]+$/ {
      errors = NF == 6 ? $5 : 0
      if ($NF == "total") printf "  %-8s %.1f calls per file (%.1f failing)\n", label, $4 / files, errors / files
      else if ($4 >= files / 2) rows = rows sprintf("    %-14s %.2f per file (%.2f failing)\n", $NF, $4 / files, errors / files)
    } END { printf "%s", rows }' "$work/strace"
  }
  count_calls vltx "$vltx" "$work/a.vltx"
  [ -z "$before" ] || count_calls before "$before" "$work/c.vltx"
fi
