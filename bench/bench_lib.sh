# Shared part of the whole-program benchmarks: builds vltx in release mode,
# starts the loopback relay, makes an age key pair and runs commands
# interleaved. Sourced by archive_bench.sh and small_files_bench.sh.
#
# After sourcing: $vltx, $work (a temporary folder removed on exit), $unlock
# (the time of a past quicknet round the relay serves), $recipient and
# $work/key.txt for age, and the functions below.

./scripts/install-deps.sh >/dev/null
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLTX_BUILD_TESTS=ON >/dev/null
cmake --build build-release -j 3 --target vltx vltx-test-relay >/dev/null
# VLTX_BIN runs another build of vltx (an earlier one, to compare).
vltx=${VLTX_BIN:-"$(pwd)/build-release/vltx/vltx"}
relay_bin=$(find "$(pwd)/build-release" -name vltx-test-relay -type f -perm -u+x | head -1)

work=$(mktemp -d)
trap 'kill "$relay_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
coproc RELAY { "$relay_bin"; }
relay_pid=$RELAY_PID
read -r relay_base <&"${RELAY[0]}"
export VELTRIX_DRAND_RELAYS="$relay_base"

# The time of quicknet round 12040883, whose real beacon the relay serves.
unlock=$(date -u -d @$((1692803367 + (12040883 - 1) * 3)) +%Y-%m-%dT%H:%M:%SZ)
age-keygen -o "$work/key.txt" 2>/dev/null
recipient=$(age-keygen -y "$work/key.txt")

# measure NAME PREPARE COMMAND: runs PREPARE (untimed), syncs so that no dirty
# pages of an earlier run are still being written, then times COMMAND (a
# shell string) and appends its wall time and peak memory (KiB) to
# $work/NAME.times.
measure() {
  local name=$1 prepare=$2 command=$3
  bash -c "$prepare"
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" bash -c "$command" >/dev/null 2>"$work/stderr" \
    || { echo "$name failed:"; cat "$work/stderr"; exit 1; }
  cat "$work/time" >> "$work/$name.times"
}

# Median wall time and largest peak memory (MiB) of NAME.
median() { cut -d' ' -f1 "$work/$1.times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak_mib() { cut -d' ' -f2 "$work/$1.times" | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }
all_times() { cut -d' ' -f1 "$work/$1.times" | paste -sd' '; }

# report VLTX_NAME PIPE_NAME...: one line per pipeline with the median ratio.
report() {
  local v=$1; shift
  for p in "$@"; do
    printf '%-22s %-22s %8s %8s %6.2f %9s %9s   vltx: %s | pipe: %s\n' "$v" "$p" "$(median "$v")" "$(median "$p")" \
      "$(echo "$(median "$v") / $(median "$p")" | bc -l)" "$(peak_mib "$v")" "$(peak_mib "$p")" \
      "$(all_times "$v")" "$(all_times "$p")"
  done
}

# report_limits VLTX_NAME LIMIT_NAME...: the limits' medians and the ratio of
# VLTX_NAME to the slowest of them.
report_limits() {
  local v=$1 slowest=0 name; shift
  for name in "$@"; do
    printf '%-22s %-22s %8s\n' limit "$name" "$(median "$name")"
    slowest=$(echo "m = $(median "$name"); if (m > $slowest) m else $slowest" | bc -l)
  done
  printf '%-22s %-22s %8s %8s %6.2f\n' "$v" "slowest limit" "$(median "$v")" "$slowest" \
    "$(echo "$(median "$v") / $slowest" | bc -l)"
}

report_heading() {
  printf '%-22s %-22s %8s %8s %6s %9s %9s\n' vltx pipeline "vltx s" "pipe s" ratio "vltx MiB" "pipe MiB"
}

# The machine is shared: say how busy it was.
load_note() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }
