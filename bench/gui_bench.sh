#!/usr/bin/env bash
# The window of Veltrix under Xvfb: time from start to the first frame (the
# first frame's screenshot on disk) per language, and for ru and en where it
# goes (loader, fontconfig, font atlas, GL context, first frame); CPU use while
# idle with a folder shown, with an opened archive of 100,000 entries shown and
# with a locked archive's card (its countdown running) shown; the peak
# memory of the program showing a folder of 100,000 files and that archive.
#
#   bash bench/gui_bench.sh [repetitions]
#
# BUILD_DIR names a build folder to use as it is (for example "build");
# without it a Release build is made in build-release. Run it on an
# otherwise quiet machine; llvmpipe renders on the CPU.
set -euo pipefail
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
  exec env VELTRIX_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$reps"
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
unset VELTRIX_THEME VELTRIX_DEMO VELTRIX_OPEN

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# ONLY_IDLE=1 leaves out the start times.
if [ -z "${ONLY_IDLE:-}" ]; then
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
fi

# Where the time to the first frame goes, seen from outside: one more start
# per language under strace, whose file openings mark the steps (the
# libraries the loader maps, fontconfig's configuration and caches, the font
# files read for the atlas, the GL driver's libraries, the screenshot of the
# first frame written and renamed into place). strace slows each system call,
# so the steps read long; their shares are what counts.
if [ -z "${ONLY_IDLE:-}" ]; then
echo "start to first frame, split (ms from the start; strace run):"
for lang in ru en; do
  shot="$work/shot.png"
  rm -f "$shot"
  VELTRIX_LANG=$lang VELTRIX_SCREENSHOT="$shot" VELTRIX_SCREENSHOT_FRAMES=1 \
    strace -f -ttt -e trace=execve,openat,rename,renameat,renameat2 -o "$work/trace" "$veltrix" || true
  awk -v lang="$lang" -v shot="$(basename "$shot")" '
    function at(name) { if (!(name in t)) { t[name] = $2; order[++n] = name } }
    function last(name) { tl[name] = $2 }
    /execve\(/ && !started { t0 = $2; started = 1 }
    /openat\(/ && !/\.so[.0-9]*"/ && !/ld\.so\.cache|locale|gconv|\/proc\/|\/sys\// && !main_seen { at("libraries loaded, main running"); main_seen = 1 }
    /openat\(.*(\/etc\/fonts|fontconfig)/ && !/\.so[.0-9]*"/ { at("fontconfig: first file"); last("fontconfig") }
    /openat\(.*\.(ttf|otf|ttc)"/ { at("font files read (atlas)"); last("fonts") }
    /openat\(.*(libGLX|libGL\.|libEGL|_dri\.so|libLLVM|libgallium)/ { at("GL driver: first library"); last("gl") }
    /rename.*/ && index($0, shot) { at("first frame on disk") }
    END {
      if (!started) { print "  " lang ": no trace"; exit }
      if ("fontconfig" in tl) { t["fontconfig: last file"] = tl["fontconfig"]; order[++n] = "fontconfig: last file" }
      if ("fonts" in tl) { t["font files: last"] = tl["fonts"]; order[++n] = "font files: last" }
      if ("gl" in tl) { t["GL driver: last library"] = tl["gl"]; order[++n] = "GL driver: last library" }
      # In time order, each with its offset and the step before it.
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (t[order[j]] < t[order[i]]) { x = order[i]; order[i] = order[j]; order[j] = x }
      printf "  %s:\n", lang
      prev = t0
      for (i = 1; i <= n; i++) {
        printf "    %-34s %7.1f  (+%.1f)\n", order[i], (t[order[i]] - t0) * 1000, (t[order[i]] - prev) * 1000
        prev = t[order[i]]
      }
    }' "$work/trace"
done
fi

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

# idle NAME [ARG...]: starts the program with the arguments, waits until its
# screen has settled, then reports its CPU use over 10 s and its peak memory.
idle() {
  local name=$1; shift
  "$veltrix" "$@" &
  local pid=$!
  sleep "${SETTLE:-5}"
  local a b peak
  a=$(cpu_ticks "$pid")
  sleep 10
  b=$(cpu_ticks "$pid")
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
