#!/usr/bin/env bash
# Times creating an archive of the mixed corpus (bench/corpus, or under
# VLTX_CORPUS_DIR; made by make_corpus.sh) through the window's create job
# (bench_window_create: the job's thread, progress and write settings, driven
# as the window's frames drive it) against `vltx create` on the same data.
# Both are Release builds, run in turn (window, console, then console, window,
# ...); the report gives the medians and the median of the pairs' ratios. Each
# run starts without the archive of the run before, after a sync.
#
#   bash bench/window_create_bench.sh [corpus-size-MB] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size_mb=${1:-500}
runs=${2:-5}

bash "$root/bench/make_corpus.sh" "$size_mb"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLTX_BUILD_TESTS=ON -DVLTX_BUILD_BENCH=ON >/dev/null
cmake --build build-release -j 3 --target bench_window_create >/dev/null
source "$root/bench/bench_lib.sh"
window="$root/build-release/bench/bench_window_create"

unlock=2030-01-01T00:00:00Z
cd "${VLTX_CORPUS_DIR:-$root/bench}/corpus"
echo "corpus: $(du -sm data | cut -f1) MB in $(find data -type f | wc -l) files; $(load_note)"
for r in $(seq "$runs"); do
  names=(window console)
  [ $((r % 2)) -eq 0 ] && names=(console window)
  for name in "${names[@]}"; do
    case $name in
      window) measure window "rm -f '$work/w.vltx'" "'$window' '$work/w.vltx' $unlock data" ;;
      console) measure console "rm -f '$work/c.vltx'" "'$vltx' create -u $unlock '$work/c.vltx' data" ;;
    esac
  done
  echo "round $r done; $(load_note)"
done
echo
printf 'window %s s, console %s s (medians), window / console %.3f (median of %s pairs)\n' "$(median window)" \
  "$(median console)" "$(pair_ratio window console)" "$runs"
echo "window: $(all_times window)"
echo "console: $(all_times console)"
echo "window: $(stat -c %s "$work/w.vltx") bytes; console: $(stat -c %s "$work/c.vltx") bytes; $(load_note)"
