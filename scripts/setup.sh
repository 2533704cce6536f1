#!/usr/bin/env bash
# Builds the installer `Veltrix-Setup` (with the `Veltrix` and `vltx` it carries, no
# tests) into build-window/ and runs it with the given arguments: without any it
# opens its wizard and installs for the current user. The build is quiet when it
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
    cmake --build "$build" --target Veltrix-Setup -j "$(nproc)"
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup.sh: building Veltrix-Setup failed (the messages above are also in $log)" >&2
  exit 1
fi
exec "$build/veltrix-setup/src/install/Veltrix-Setup" "$@"
