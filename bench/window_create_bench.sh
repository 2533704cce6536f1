#!/usr/bin/env bash
# Times creating an archive of the mixed corpus (bench/corpus, or under
# VLTX_CORPUS_DIR; made by make_corpus.sh) through the window's create job
# (bench_window_create: the job's thread, progress and write settings, driven
# as the window's frames drive it: a frame drawn each pass, and a wait for
# the repaint the job asks for) against `vltx create` on the same data, both
# Release builds. The rounds are interleaved as archive_bench.sh runs them
# (bench_lib.sh): every round runs both, in alternating order, each without
# the archive of the round before; the report gives the median wall times,
# the median of the rounds' ratios (window / console), the peak memory and
# the median voluntary context switches (waits) of each.
#
#   bash bench/window_create_bench.sh [corpus-size-MB] [rounds]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 2 "$@"
cd "$(dirname "$0")/.."
root=$(pwd)
size_mb=${1:-500}
rounds=${2:-5}

bash "$root/bench/make_corpus.sh" "$size_mb"
source "$root/bench/bench_lib.sh"
cmake -S . -B build-release -DVLTX_BUILD_BENCH=ON >/dev/null
cmake --build build-release -j 3 --target bench_window_create >/dev/null
window="$root/build-release/bench/bench_window_create"

cd "${VLTX_CORPUS_DIR:-$root/bench}/corpus"
echo "corpus: $(du -sm data | cut -f1) MB in $(find data -type f | wc -l) files; $(load_note)"
declare -A cmd prep
cmd[window-create]="'$window' '$work/w.vltx' $unlock data"; prep[window-create]="rm -f '$work/w.vltx'"
cmd[vltx-create]="'$vltx' create -u $unlock '$work/c.vltx' data"; prep[vltx-create]="rm -f '$work/c.vltx'"
order=(window-create vltx-create)
for r in $(seq "$rounds"); do
  names=("${order[@]}")
  [ $((r % 2)) -eq 0 ] && names=("${order[1]}" "${order[0]}")
  for name in "${names[@]}"; do measure "$name" "${prep[$name]}" "${cmd[$name]}"; done
  echo "round $r done; $(load_note)"
done

echo
report_heading window vltx
report window-create vltx-create
echo "window: $(stat -c %s "$work/w.vltx") bytes; console: $(stat -c %s "$work/c.vltx") bytes; $(load_note)"
