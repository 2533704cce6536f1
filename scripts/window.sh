#!/usr/bin/env bash
# Builds what the window needs (the program `Veltrix` and its libraries, no
# tests) into build-window/ and starts it with the given arguments (for
# example a folder or a .vltx file to open). The build is quiet when it
# succeeds; when it fails, the compiler's messages are shown on standard error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-window"

"$root/scripts/install-deps.sh" --window >&2

mkdir -p "$build"
log="$build/build.log"
if ! {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVLTX_BUILD_TESTS=OFF -DVLTX_BUILD_GUI=ON -DVLTX_BUILD_BENCH=OFF &&
    cmake --build "$build" --target Veltrix -j "$(nproc)"
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "window.sh: building Veltrix failed (the messages above are also in $log)" >&2
  exit 1
fi
exec "$build/veltrix-gui/src/shell/Veltrix" "$@"
