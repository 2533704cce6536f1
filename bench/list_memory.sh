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
mkfifo "$work/relay-in"
"$build/vltx-core/testkit/vltx-test-relay" < "$work/relay-in" > "$work/relay-out" &
relay_pid=$!
exec 3> "$work/relay-in"
for _ in $(seq 100); do [ -s "$work/relay-out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/relay-out")
HOME="$work" XDG_CONFIG_HOME="$work" VELTRIX_DRAND_RELAYS="$base" \
  /usr/bin/time -v "$build/vltx/vltx" list "$work/big.vltx" > "$work/listing" 2> "$work/time"
echo "lines listed: $(wc -l < "$work/listing")"
grep -E "Maximum resident|Elapsed|User time|System time" "$work/time"
exec 3>&-
