#!/usr/bin/env bash
# Builds what the window needs (the program `Veltrix`, no tests) into
# build-window/ and starts it with the given arguments (for example a folder
# or a .vltx file to open).
set -euo pipefail
build="$("$(dirname "$0")/build-window.sh" Veltrix)"
exec "$build/veltrix-gui/src/shell/Veltrix" "$@"
