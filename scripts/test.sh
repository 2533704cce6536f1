#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the unit
# and end-to-end tests (ctest), then a short smoke run of each fuzz target
# built with clang, ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLTX_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

# Fuzz smoke run: a few seconds per target (longer runs: see README).
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVLTX_FUZZ=ON -DVLTX_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs"
seconds=${VLTX_FUZZ_SECONDS:-5}
shopt -s nullglob
for target in build-fuzz/vltx-core/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="vltx-core/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "fuzz smoke: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | tail -3
  rm -rf "$work"
done
echo "all tests passed"
