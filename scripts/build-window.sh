#!/usr/bin/env bash
# Builds one target of the window's build (`Veltrix` or `Veltrix-Setup`, no
# tests) into build-window/, after installing the packages it needs, and
# prints the build folder. Used by scripts/window.sh and scripts/setup.sh.
# Quiet when it succeeds; when it fails, the compiler's messages are shown on
# standard error.
set -euo pipefail
target="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-window"

"$root/scripts/install-deps.sh" --window >&2

mkdir -p "$build"
log="$build/build.log"
if ! {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVLTX_BUILD_TESTS=OFF -DVLTX_BUILD_GUI=ON -DVLTX_BUILD_BENCH=OFF &&
    cmake --build "$build" --target "$target" -j "$(nproc)"
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "building $target failed (the messages above are also in $log)" >&2
  exit 1
fi
echo "$build"
