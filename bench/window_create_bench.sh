#!/usr/bin/env bash
# Times creating an archive of the mixed corpus (bench/corpus, or under
# VLTX_CORPUS_DIR; made by make_corpus.sh) through the window's create job (bench_window_create: the
# job's thread, progress and write settings, polled as the window's frames
# poll it) against `vltx create` on the same data. Both are Release builds;
# farm-bench runs them in turn (window, console, window, ...) and takes the
# ratio pair by pair. Each run starts without the archive of the run before.
#
#   bash bench/window_create_bench.sh [corpus-size-MB] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
size_mb=${1:-500}
runs=${2:-5}

bash "$root/bench/make_corpus.sh" "$size_mb"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLTX_BUILD_TESTS=ON -DVLTX_BUILD_BENCH=ON >/dev/null
cmake --build build-release -j 3 --target vltx bench_window_create >/dev/null
vltx="$root/build-release/vltx/vltx"
window="$root/build-release/bench/bench_window_create"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unlock=2030-01-01T00:00:00Z
cd "${VLTX_CORPUS_DIR:-$root/bench}/corpus"
echo "corpus: $(du -sm data | cut -f1) MB in $(find data -type f | wc -l) files;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
farm-bench -n "$runs" --timeout 3600 \
  --vs "sh -c 'rm -f $work/c.vltx && exec $vltx create -u $unlock $work/c.vltx data'" \
  -- sh -c "rm -f '$work/w.vltx' && exec '$window' '$work/w.vltx' $unlock data"
echo "window: $(stat -c %s "$work/w.vltx") bytes; console: $(stat -c %s "$work/c.vltx") bytes;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
