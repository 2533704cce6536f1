#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the console program
# `vltx` with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
./scripts/install-deps.sh >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
cd "$OLDPWD"
exec "$root/build/vltx/vltx" "$@"
