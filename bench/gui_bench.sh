#!/usr/bin/env bash
# The window of Veltrix under Xvfb: time from start to the first frame (the
# first frame's screenshot on disk) per language, and CPU use while idle.
#
#   bash bench/gui_bench.sh [repetitions]
#
# Run it on an otherwise quiet machine; llvmpipe renders on the CPU.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
reps=${1:-5}

if [ -z "${VELTRIX_BENCH_INNER:-}" ]; then
  ./scripts/install-deps.sh >/dev/null
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release -j 3 --target Veltrix >/dev/null
  exec env VELTRIX_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$reps"
fi

veltrix="$root/build-release/veltrix-gui/src/shell/Veltrix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export APPDATA="$work/appdata" LOCALAPPDATA="$work/localappdata"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$APPDATA" "$LOCALAPPDATA"
unset VELTRIX_THEME VELTRIX_DEMO VELTRIX_OPEN

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

echo "start to first frame (ms), $reps runs each:"
for lang in ru en ja hi; do
  times=()
  for _ in $(seq "$reps"); do
    shot="$work/shot.png"
    rm -f "$shot"
    t0=$(now_ms)
    VELTRIX_LANG=$lang VELTRIX_SCREENSHOT="$shot" VELTRIX_SCREENSHOT_FRAMES=1 "$veltrix" &
    pid=$!
    while [ ! -s "$shot" ]; do sleep 0.002; done
    t1=$(now_ms)
    wait "$pid"
    times+=($((t1 - t0)))
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
  echo "  $lang: $sorted (median $(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (reps + 1) / 2 ))p"))"
done

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
echo "idle CPU with the window open and nothing changing:"
VELTRIX_LANG=ru "$veltrix" &
pid=$!
sleep 3
a=$(cpu_ticks "$pid")
sleep 10
b=$(cpu_ticks "$pid")
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "  $((b - a)) ticks of 1/$ticks s in 10 s ($(awk -v t=$((b - a)) -v hz="$ticks" 'BEGIN { printf "%.2f", t / hz / 10 * 100 }') % of one core)"
