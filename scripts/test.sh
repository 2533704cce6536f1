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
# The suite must leave the system's device nodes as it found them (it runs as
# root in CI): checked after it, whether it passed or not.
check_devices() {
  local bad=0
  for node in /dev/null /dev/full /dev/zero; do
    if [ ! -c "$node" ]; then
      echo "test.sh: $node is no longer a character device: a test removed or replaced it" >&2
      bad=1
    fi
  done
  return $bad
}
status=0
# Each test has its own limit (VLTX_TEST_TIMEOUT); this one is for any without.
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 1800 || status=$?
check_devices || status=1
[ "$status" -eq 0 ] || exit "$status"

# Fuzz smoke run: a few seconds per target (longer runs: see README).
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVLTX_FUZZ=ON -DVLTX_BUILD_TESTS=OFF
# Only the fuzz targets are built here: the programs and their windows are not.
fuzz_targets=$(ninja -C build-fuzz -t targets all | sed -n 's|^\(.*/\)\{0,1\}\(fuzz_[a-z0-9_]*\): .*|\2|p' | sort -u)
cmake --build build-fuzz -j "$jobs" --target $fuzz_targets
seconds=${VLTX_FUZZ_SECONDS:-5}
for name in $fuzz_targets; do
  target=$(find build-fuzz -type f -name "$name" -perm -u+x | head -n 1)
  [ -n "$target" ] || continue
  corpus="vltx-core/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "fuzz smoke: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | tail -3
  rm -rf "$work"
done
# The README's fuzzing example, now that its build exists.
bash scripts/check_readme_examples.sh build --fuzz build-fuzz
check_devices
echo "all tests passed"
