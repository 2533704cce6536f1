#!/usr/bin/env bash
# Builds the console program `vltx` and its library alone (no tests, no GUI,
# no GoogleTest needed) into build-vltx/ and runs it with the given
# arguments. The build is quiet when it succeeds; when it fails, the
# compiler's messages are shown on standard error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-vltx"

# Standard output belongs to vltx: everything else goes to standard error.
"$root/scripts/install-deps.sh" --program >&2

mkdir -p "$build"
log="$build/build.log"
if ! {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVLTX_BUILD_TESTS=OFF -DVLTX_BUILD_GUI=OFF -DVLTX_BUILD_BENCH=OFF &&
    cmake --build "$build" --target vltx -j "$(nproc)"
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: building vltx failed (the messages above are also in $log)" >&2
  exit 1
fi
exec "$build/vltx/vltx" "$@"
