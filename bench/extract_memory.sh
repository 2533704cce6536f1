#!/usr/bin/env bash
# Peak memory and time of `vltx extract` on hostile trees: read-only (0555)
# folder entries in chains 2,000 levels deep (20,000 by default), alone and
# each with a file in it, the beacon served by the loopback test relay.
#
#   bash bench/extract_memory.sh [folders]     (BUILD_DIR=build by default)
#
# Needs a build with tests and benchmarks (the relay program and
# bench_list_archive). Prints, for each shape, the archive's size and
# /usr/bin/time's figures, and the machine's load before each run.
# VLTX_BEFORE=path/to/vltx runs an earlier build on the same archives too.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 1 "$@"
cd "$(dirname "$0")/.."
folders=${1:-20000}
build=${BUILD_DIR:-build}
work=$(mktemp -d)
relay_pid=
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  # The extracted folders keep their owner's write bit: rm takes them.
  rm -rf "$work"
}
trap cleanup EXIT

start_test_relay "$build" "$work"

programs=("$build/vltx/vltx")
[ -n "${VLTX_BEFORE:-}" ] && programs+=("$VLTX_BEFORE")
for shape in deep-read-only deep-read-only-files; do
  "$build/bench/bench_list_archive" "$work/$shape.vltx" "$folders" "$shape"
  for program in "${programs[@]}"; do
    mkdir "$work/$shape"
    echo "$program, load: $(cut -d' ' -f1-3 /proc/loadavg)"
    HOME="$work" XDG_CONFIG_HOME="$work" VELTRIX_DRAND_RELAYS="$base" \
      /usr/bin/time -v "$program" extract "$work/$shape.vltx" -o "$work/$shape" > "$work/out" 2> "$work/time" ||
      { cat "$work/time"; exit 1; }
    echo "$shape: $(tail -n 1 "$work/out")"
    grep -E "Maximum resident|Elapsed|User time|System time" "$work/time"
    rm -rf "${work:?}/$shape"
  done
done
exec 3>&-
