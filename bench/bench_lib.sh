# Shared part of the whole-program benchmarks: builds vltx in release mode,
# starts the loopback relay, makes an age key pair and runs commands
# interleaved. Sourced by archive_bench.sh, small_files_bench.sh and
# window_create_bench.sh from the checkout's top folder.
#
# After sourcing: $vltx, $work (a temporary folder removed on exit), $unlock
# (the time of a past quicknet round the relay serves), $recipient and
# $work/key.txt for age, and the functions below.

# Run rather than sourced: say so, before anything is built.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  source "$(dirname "$0")/common.sh"
  bench_args 0 "$@"
  echo "bench_lib.sh is sourced by the bench scripts, not run" >&2
  exit 2
fi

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
# shell string) and appends its wall time, peak memory (KiB), voluntary
# context switches (the times a thread of it waited), user and system CPU
# time to $work/NAME.times.
measure() {
  local name=$1 prepare=$2 command=$3
  bash -c "$prepare"
  sync
  /usr/bin/time -f "%e %M %w %U %S" -o "$work/time" bash -c "$command" >/dev/null 2>"$work/stderr" \
    || { echo "$name failed:"; cat "$work/stderr"; exit 1; }
  cat "$work/time" >> "$work/$name.times"
}

# Median of the numbers on standard input.
median_of() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Median wall time, largest peak memory (MiB) and median waits of NAME.
median() { cut -d' ' -f1 "$work/$1.times" | median_of; }
peak_mib() { cut -d' ' -f2 "$work/$1.times" | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }
waits() { cut -d' ' -f3 "$work/$1.times" | median_of; }
all_times() { cut -d' ' -f1 "$work/$1.times" | paste -sd' '; }
# Median user and system CPU time of NAME.
user_cpu() { cut -d' ' -f4 "$work/$1.times" | median_of; }
system_cpu() { cut -d' ' -f5 "$work/$1.times" | median_of; }
# The median of the rounds' ratios of A to B (each round ran both): a load
# that drifts during the run weighs on each pair alike.
pair_ratio() {
  paste -d' ' <(cut -d' ' -f1 "$work/$1.times") <(cut -d' ' -f1 "$work/$2.times") |
    awk '$2 > 0 { printf "%.4f\n", $1 / $2 }' | median_of
}

# report VLTX_NAME PIPE_NAME...: one line per pipeline with the median of the
# rounds' ratios, and every round's time of each.
report() {
  local v=$1; shift
  for p in "$@"; do
    printf '%-22s %-22s %8s %8s %6.2f %9s %9s %7s %7s   %s: %s | %s: %s\n' "$v" "$p" "$(median "$v")" \
      "$(median "$p")" "$(pair_ratio "$v" "$p")" "$(peak_mib "$v")" "$(peak_mib "$p")" "$(waits "$v")" "$(waits "$p")" \
      "$v" "$(all_times "$v")" "$p" "$(all_times "$p")"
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

# report_heading [FIRST SECOND]: the heading of report's lines, whose two
# sides are vltx and a pipeline unless named.
report_heading() {
  local a=${1:-vltx} b=${2:-pipe}
  printf '%-22s %-22s %8s %8s %6s %9s %9s %7s %7s\n' "$a" "${2:-pipeline}" "$a s" "$b s" ratio "$a MiB" "$b MiB" \
    "${a:0:1}.waits" "${b:0:1}.waits"
}

# The machine is shared: say how busy it was.
load_note() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }
