#!/usr/bin/env bash
# The installer in deep folders: times `Veltrix-Setup /S --dir FOLDER` and
# `Veltrix-Setup --uninstall /S` for folders 10, 100, 200 and 300 levels deep,
# each run in a home of its own under a temporary folder, and prints the
# median wall times of the rounds (default 3). A run whose time grows with
# the square of the depth, or faster, shows here first.
#
#   bash bench/setup_depth_bench.sh [rounds]
#
# BUILD_DIR names the build that holds the installer (default build).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 1 "$@"
cd "$(dirname "$0")/.."
rounds=${1:-3}
setup=${BUILD_DIR:-build}/veltrix-setup/src/install/Veltrix-Setup
if [ ! -x "$setup" ]; then
  echo "setup_depth_bench.sh: $setup is not built (cmake --build ${BUILD_DIR:-build})" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Runs the installer with HOME and the XDG folders in `$1`; a failed run
# ends the benchmark, naming it.
in_home() {
  local home=$1
  shift
  if ! env -u LOCALAPPDATA -u USERPROFILE HOME="$home" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CONFIG_HOME="$home/.config" "$setup" "$@" 2>"$work/said"; then
    echo "setup_depth_bench.sh: Veltrix-Setup $* failed: $(cat "$work/said")" >&2
    exit 1
  fi
}

printf '%8s %14s %14s   (medians of %d rounds, ms)\n' depth install uninstall "$rounds"
for depth in 10 100 200 300; do
  installs=() removals=()
  for ((r = 0; r < rounds; r++)); do
    home="$work/home-$depth-$r"
    mkdir -p "$home"
    folder="$work/deep-$depth-$r"
    for ((i = 0; i < depth; i++)); do folder+=/d; done
    start=$(now_ms)
    in_home "$home" /S --dir "$folder"
    middle=$(now_ms)
    in_home "$home" --uninstall /S
    end=$(now_ms)
    installs+=($((middle - start)))
    removals+=($((end - middle)))
  done
  printf '%8d %14d %14d\n' "$depth" "$(printf '%s\n' "${installs[@]}" | median)" \
    "$(printf '%s\n' "${removals[@]}" | median)"
done
