#!/usr/bin/env bash
# Peak memory and time of `vltx list` on an archive of many entries (2.3
# million by default), the beacon served by the loopback test relay.
#
#   bash bench/list_memory.sh [entries]     (BUILD_DIR=build by default)
#
# Needs a build with tests and benchmarks (the relay program and
# bench_list_archive). Prints the archive's size and /usr/bin/time's figures.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 1 "$@"
cd "$(dirname "$0")/.."
entries=${1:-2300000}
build=${BUILD_DIR:-build}
work=$(mktemp -d)
relay_pid=
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/bench_list_archive" "$work/big.vltx" "$entries"
start_test_relay "$build" "$work"
HOME="$work" XDG_CONFIG_HOME="$work" VELTRIX_DRAND_RELAYS="$base" \
  /usr/bin/time -v "$build/vltx/vltx" list "$work/big.vltx" > "$work/listing" 2> "$work/time"
echo "lines listed: $(wc -l < "$work/listing")"
grep -E "Maximum resident|Elapsed|User time|System time" "$work/time"
exec 3>&-
