# What every bench script sources first, before it installs, builds, makes
# or deletes anything:
#
#   source "$(dirname "$0")/common.sh"
#   bench_args MAX "$@"     # MAX: how many numbers the script takes
#
# bench_args: --help or -h prints the script's opening comment (its usage)
# on standard output and ends the script with status 0; an argument that is
# not a whole number above 0, or more than MAX arguments, prints the reason
# and the usage lines on standard error and ends it with status 2.
# fresh_corpus DIR: an empty DIR to make a corpus in (see below).
# start_test_relay BUILD WORK: the loopback drand relay (see below).

# The script's opening comment, without "#!" line and the "# " of each line.
bench_usage() { sed -n '/^#!/d; /^#/!q; s/^# \{0,1\}//p' "$0"; }

bench_args() {
  local max=$1 arg
  shift
  for arg in "$@"; do
    case "$arg" in -h | --help) bench_usage; exit 0 ;; esac
  done
  local problem=""
  if [ $# -gt "$max" ]; then
    problem="$# arguments, at most $max"
  else
    for arg in "$@"; do
      if ! [[ $arg =~ ^[1-9][0-9]*$ ]]; then
        problem="\"$arg\" is not a whole number above 0"
        break
      fi
    done
  fi
  if [ -n "$problem" ]; then
    echo "$(basename "$0"): $problem (--help tells more)" >&2
    bench_usage | grep -F "bench/$(basename "$0")" >&2 || true
    exit 2
  fi
}

# fresh_corpus DIR: removes DIR when a bench script made it (it holds the mark
# that this leaves, or the .done-* file of a corpus made before the mark) and
# makes it again, empty but for the mark. A DIR that is there without either
# is someone else's: the script stops with status 1 and leaves it alone.
fresh_corpus() {
  local dir=$1
  if [ -e "$dir" ]; then
    if [ ! -f "$dir/.bench-corpus" ] && ! compgen -G "$dir/.done-*" >/dev/null; then
      echo "$(basename "$0"): $dir was not made by a bench script: move it away or set VLTX_CORPUS_DIR" >&2
      exit 1
    fi
    rm -rf "$dir"
  fi
  mkdir -p "$dir"
  touch "$dir/.bench-corpus"
}

# start_test_relay BUILD WORK: starts BUILD's loopback drand relay, its
# input held open on descriptor 3 (closing it ends the relay), and sets
# relay_pid and base (its address). The caller's exit trap kills relay_pid.
start_test_relay() {
  local build=$1 work=$2
  mkfifo "$work/relay-in"
  "$build/vltx-core/testkit/vltx-test-relay" < "$work/relay-in" > "$work/relay-out" &
  relay_pid=$!
  exec 3> "$work/relay-in"
  # Its first line is its address; a relay that ended first has none.
  until [ -s "$work/relay-out" ]; do
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.1
  done
  base=$(head -n 1 "$work/relay-out")
}

# Run rather than sourced: say so.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  bench_args 0 "$@"
  echo "common.sh is sourced by the bench scripts, not run" >&2
  exit 2
fi
