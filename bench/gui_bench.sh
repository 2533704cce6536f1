#!/usr/bin/env bash
# The window of Veltrix under Xvfb: the time from start to the first frame on
# screen per language, and for each language where it goes (process start and
# libraries, GLFW, window and OpenGL context, and meanwhile on the helper
# thread the app's state, fontconfig and the font atlas; then the hidden
# layout frames, the renderer's objects and the first frame); CPU use while
# idle with a folder shown, with an opened archive of 100,000 entries shown and
# with a locked archive's card (its countdown running) shown; the peak
# memory of the program showing a folder of 100,000 files and that archive.
#
#   bash bench/gui_bench.sh [repetitions]
#
# BUILD_DIR names a build folder to use as it is (for example "build");
# without it a Release build is made in build-release. VELTRIX_BEFORE names an
# earlier build of the program, started in turn with this one (its split
# shows only the steps it reports). Run it on an otherwise quiet machine;
# llvmpipe renders on the CPU.
#
# The X server runs with -noreset, as a desktop's server does: without other
# clients Xvfb resets when a program exits and compiles its keymap again for
# the next one, which lands in that program's GLFW step (about 70 ms here).
# XVFB_RESET=1 keeps the reset. ONLY_START=1 leaves out the idle figures,
# ONLY_IDLE=1 the start times.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_args 1 "$@"
cd "$(dirname "$0")/.."
root=$(pwd)
reps=${1:-5}

build=${BUILD_DIR:-build-release}

if [ -z "${VELTRIX_BENCH_INNER:-}" ]; then
  if [ -z "${BUILD_DIR:-}" ]; then
    ./scripts/install-deps.sh >/dev/null
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLTX_BUILD_TESTS=ON >/dev/null
    cmake --build build-release -j 3 --target Veltrix vltx vltx-test-relay >/dev/null
  fi
  server="-screen 0 1280x800x24"
  [ -n "${XVFB_RESET:-}" ] || server="$server -noreset"
  exec env VELTRIX_BENCH_INNER=1 xvfb-run -a -s "$server" bash "$0" "$reps"
fi

veltrix="$root/$build/veltrix-gui/src/shell/Veltrix"
vltx="$root/$build/vltx/vltx"
relay_bin=$(find "$root/$build" -name vltx-test-relay -type f -perm -u+x | head -1)
work=$(mktemp -d)
relay_pid=
trap 'if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export APPDATA="$work/appdata" LOCALAPPDATA="$work/localappdata"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$APPDATA" "$LOCALAPPDATA"
unset VELTRIX_THEME VELTRIX_OPEN

if [ -z "${ONLY_IDLE:-}" ]; then
# A sleep without a process of its own, and the clock read without one: the
# polling below starts no process that would compete with the program.
exec {tick}<> <(:)

# start NAME PROGRAM LANG: one start in screenshot mode (one frame). The
# first frame is on screen when the frame log has its first byte (written
# after the buffer swap of the shown window); the picture of it is on disk
# when the PNG is. Appends "NAME LANG step ms" lines to $work/starts: the two
# times and the steps of the start-up trace, in ms from the start. A start
# that ends without its first frame or its picture, or with a status other
# than 0, ends the script with status 1, naming it: the medians are of every
# start or of none.
start() {
  local name=$1 program=$2 lang=$3
  local shot="$work/shot.png" log="$work/frames" trace="$work/trace"
  rm -f "$shot" "$log" "$trace"
  local t0 t_shown= t_png= status=0
  t0=${EPOCHREALTIME/[.,]/}
  VELTRIX_LANG=$lang VELTRIX_SCREENSHOT="$shot" VELTRIX_SCREENSHOT_FRAMES=1 VELTRIX_FRAME_LOG="$log" \
    VELTRIX_START_TRACE="$trace" "$program" &
  local pid=$!
  while [ -z "$t_shown" ] || [ -z "$t_png" ]; do
    if [ -z "$t_shown" ] && [ -s "$log" ]; then t_shown=${EPOCHREALTIME/[.,]/}; fi
    if [ -z "$t_png" ] && [ -s "$shot" ]; then t_png=${EPOCHREALTIME/[.,]/}; fi
    if ! kill -0 "$pid" 2>/dev/null && { [ -z "$t_shown" ] || [ -z "$t_png" ]; }; then
      [ -s "$log" ] && [ -s "$shot" ] && continue
      wait "$pid" || status=$?
      echo "$(basename "$0"): start $name ($lang) of $program ended with status $status without its first frame" >&2
      exit 1
    fi
    read -rt 0.001 -u "$tick" || true
  done
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$0"): start $name ($lang) of $program ended with status $status" >&2
    exit 1
  fi
  {
    echo "$name $lang shown $(( (t_shown - t0) / 1000 ))"
    echo "$name $lang png $(( (t_png - t0) / 1000 ))"
    if [ -s "$trace" ]; then
      awk -v n="$name" -v l="$lang" -v t0="$t0" '{ printf "%s %s %s %.1f\n", n, l, $1, ($2 / 1000 - t0) / 1000 }' "$trace"
    fi
  } >>"$work/starts"
}

programs=("now=$veltrix")
if [ -n "${VELTRIX_BEFORE:-}" ]; then programs=("before=$VELTRIX_BEFORE" "${programs[@]}"); fi
: >"$work/starts"
# One start each first, not counted: the first start of a program fills
# Mesa's shader cache (in the XDG cache folder), as a user's first start does.
for lang in ru en ja hi; do
  for p in "${programs[@]}"; do
    start warmup "${p#*=}" "$lang"
  done
done
: >"$work/starts"
for _ in $(seq "$reps"); do
  for lang in ru en ja hi; do
    for p in "${programs[@]}"; do
      start "${p%%=*}" "${p#*=}" "$lang"
    done
  done
done
echo "start to first frame (ms, medians of $reps; on screen = its buffer swap, PNG = its picture on disk):"
python3 bench/start_split.py "$work/starts"
fi
# ONLY_START=1 leaves out the idle figures.
if [ -n "${ONLY_START:-}" ]; then exit 0; fi

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

# A program measured for idling that ended on its own: the script fails, naming it.
ended_early() {
  local status=0
  wait "$2" || status=$?
  echo "$(basename "$0"): idle $1 of $veltrix ended with status $status before its figures were taken" >&2
  exit 1
}

# idle NAME [ARG...]: starts the program with the arguments, waits until its
# screen has settled, then reports its CPU use over 10 s and its peak memory.
idle() {
  local name=$1; shift
  "$veltrix" "$@" &
  local pid=$!
  sleep "${SETTLE:-5}"
  local a b peak
  a=$(cpu_ticks "$pid" 2>/dev/null) || ended_early "$name" "$pid"
  sleep 10
  b=$(cpu_ticks "$pid" 2>/dev/null) || ended_early "$name" "$pid"
  # The peak resident size counts the mapped pages of shared libraries too
  # (llvmpipe's LLVM under Xvfb is most of them); the anonymous part is the
  # program's own memory, at the end.
  peak=$(status_kib "$pid" VmHWM)
  anon=$(status_kib "$pid" RssAnon)
  file=$(status_kib "$pid" RssFile)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "  $name: $((b - a)) ticks of 1/$ticks s in 10 s ($(awk -v t=$((b - a)) -v hz="$ticks" \
    'BEGIN { printf "%.2f", t / hz / 10 * 100 }') % of one core)"
  echo "    memory: peak resident $((peak / 1024)) MiB; now $((anon / 1024)) MiB own (anonymous) + $((file / 1024)) MiB mapped files"
}

# 100,000 empty files with scattered names, as a camera or download folder has them.
big="$work/big"
mkdir -p "$big"
(cd "$big" && awk 'BEGIN { for (i = 0; i < 100000; i++) { k = (i * 2654435761) % 100000;
  printf "%s%d%s\n", (k % 2 ? "Снимок_" : "report "), k, (k % 3 ? ".jpg" : ".TXT") } }' | xargs -d '\n' touch)

# The same files in an archive locked to a past quicknet round whose beacon a
# relay on loopback serves, so the window opens it at start.
coproc RELAY { "$relay_bin"; }
relay_pid=$RELAY_PID
read -r relay_base <&"${RELAY[0]}"
unlock=$(date -u -d @$((1692803367 + (12040883 - 1) * 3)) +%Y-%m-%dT%H:%M:%SZ)
(cd "$work" && VELTRIX_DRAND_RELAYS="$relay_base" "$vltx" create -u "$unlock" "$work/big.vltx" big >/dev/null)

echo "idle CPU and peak memory (settled, then 10 s):"
VELTRIX_LANG=ru idle "nothing changing"
VELTRIX_LANG=ru idle "folder of 100,000 files" "$big"
VELTRIX_LANG=ru VELTRIX_DRAND_RELAYS="$relay_base" VELTRIX_OPEN="$work/big.vltx" SETTLE=10 \
  idle "opened archive of 100,000 entries"
echo "a note" >"$work/note.txt"
(cd "$work" && "$vltx" create -u +30d "$work/locked.vltx" note.txt >/dev/null)
VELTRIX_LANG=ru VELTRIX_DRAND_RELAYS="$relay_base" VELTRIX_OPEN="$work/locked.vltx" \
  idle "locked archive, its countdown shown"
