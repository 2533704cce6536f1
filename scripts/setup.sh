#!/usr/bin/env bash
# Builds the installer `Veltrix-Setup` (with the `Veltrix` and `vltx` it
# carries, no tests) into build-window/ and runs it with the given arguments:
# without any it opens its wizard and installs for the current user.
set -euo pipefail
build="$("$(dirname "$0")/build-window.sh" Veltrix-Setup)"
exec "$build/veltrix-setup/src/install/Veltrix-Setup" "$@"
