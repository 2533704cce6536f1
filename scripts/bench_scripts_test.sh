#!/usr/bin/env bash
# The bench scripts' arguments: every bench/*.sh prints its usage on standard
# output for --help and -h (status 0) and refuses an argument that is not a
# number (status 2), before it installs, builds, makes or deletes anything.
#
# The scripts run from a copy of bench/ and scripts/, with a corpus of each
# kind already made under VLTX_CORPUS_DIR, and with the programs they would
# go on to (apt-get, cmake, the X server, python3, ...) replaced by stubs
# that log their calls: after each run the copy and the corpora must be as
# they were and no stub called. Nothing is built and no corpus is made.
# A corpus folder that a bench script did not make is left alone.
# make_corpus.sh makes small corpora of its own (a few MiB): each of the
# size asked for, and a mixed one of the mix it names even at 1 MB. Last,
# gui_bench.sh runs on stand-ins of the window program and of xvfb-run: a
# start that fails fails the script, naming it, and prints no table.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# The most a bench script may take here before it counts as hung: far more
# than any of these runs takes on a loaded machine.
ceiling=300

tree="$work/tree"
mkdir -p "$tree" "$work/bin" "$work/home"
cp -r "$root/bench" "$root/scripts" "$tree/"
# Corpora of every kind, as the scripts leave them once made.
corpora="$work/corpora"
for kind in corpus/.done-500 corpus-single/.done-500 small-corpus/.done-100000; do
  mkdir -p "$corpora/${kind%/*}/data"
  echo "made before" >"$corpora/${kind%/*}/data/file.txt"
  touch "$corpora/$kind"
done
for program in apt-get sudo dpkg-query cmake ninja xvfb-run Xvfb age-keygen python3 sync; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$program" "$work" >"$work/bin/$program"
done
chmod +x "$work/bin/"*

# What the copy and the corpora hold: every path with its size and content.
state() {
  (cd "$work" && find tree corpora -printf '%p %y %s\n' | sort &&
    find tree corpora -type f -exec sha256sum {} + | sort -k2)
}
before=$(state)

# run SCRIPT ARG...: runs a bench script of the copy; sets status, out, err.
run() {
  local script=$1
  shift
  rm -f "$work/calls"
  status=0
  (cd "$tree" && PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" VLTX_CORPUS_DIR="$corpora" BUILD_DIR="$work/no-build" \
    timeout "$ceiling" bash "bench/$script" "$@" >"$work/out" 2>"$work/err") || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# case: arguments | status wanted | where the text goes
cases=(
  "--help|0|out"
  "-h|0|out"
  "abc|2|err"
  "5 abc|2|err"
  "1e3|2|err"
  "-5|2|err"
  "|2|err"
)
scripts=()
for path in "$root"/bench/*.sh; do scripts+=("$(basename "$path")"); done
[ ${#scripts[@]} -gt 0 ] || fail "no bench scripts in $root/bench"
for script in "${scripts[@]}"; do
  for c in "${cases[@]}"; do
    IFS='|' read -r args want stream <<<"$c"
    if [ -n "$args" ]; then
      read -ra argv <<<"$args"
    else
      argv=("")  # one empty argument
    fi
    run "$script" "${argv[@]}"
    what="bash bench/$script ${args:-\"\"}"
    [ "$status" -eq "$want" ] || fail "$what: status $status, not $want: ${err:0:300}"
    if [ "$stream" = out ]; then
      [ -n "$out" ] || fail "$what: no usage on standard output"
    else
      [ -n "$err" ] || fail "$what: no word on standard error"
      [ -z "$out" ] || fail "$what: printed on standard output: ${out:0:200}"
    fi
    if [ -s "$work/calls" ]; then
      fail "$what: ran $(paste -sd';' "$work/calls")"
    fi
    after=$(state)
    if [ "$after" != "$before" ]; then
      fail "$what: changed files: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -5 | paste -sd';')"
      before=$after
    fi
  done
done

# A corpus folder that no bench script made is someone else's: the scripts
# that would make a corpus there stop and leave it as it is.
foreign="$work/foreign"
for kind in corpus corpus-single small-corpus; do
  mkdir -p "$foreign/$kind/data"
  echo "the user's own" >"$foreign/$kind/data/file.txt"
done
foreign_before=$(cd "$work" && find foreign -printf '%p %y %s\n' | sort)
for c in "make_corpus.sh 1|" "make_corpus.sh 1|SINGLE=1" "small_files_bench.sh 10 1|"; do
  IFS='|' read -r line env <<<"$c"
  read -ra argv <<<"$line"
  status=0
  (cd "$tree" && env $env PATH="$work/bin:$PATH" HOME="$work/home" VLTX_CORPUS_DIR="$foreign" \
    timeout "$ceiling" bash "bench/${argv[0]}" "${argv[@]:1}" >"$work/out" 2>"$work/err") || status=$?
  what="${env:+$env }bash bench/$line over a folder of the user's"
  [ "$status" -eq 1 ] || fail "$what: status $status, not 1: $(head -c 300 "$work/err")"
  grep -q "was not made by a bench script" "$work/err" || fail "$what: no word of the folder: $(head -c 300 "$work/err")"
  [ "$(cd "$work" && find foreign -printf '%p %y %s\n' | sort)" = "$foreign_before" ] || fail "$what: the folder changed"
done

# A corpus has the size asked for: one file of exactly that many MiB, and a
# mixed corpus of the mix it names, in bytes, however small: 40 % in four
# files of log-like text (each a quarter of that, to within its last line),
# 40 % in four files of random bytes (each exactly a quarter), 20 % in small
# files of about 10 KiB (100 per MB of that part: 20 for 1 MB), made in
# seconds, not in the quarter of an hour that 10,000 files took.
sized="$work/sized"
for c in "1|SINGLE=1|1048576" "3|SINGLE=1|3145728" "1||20" "3||60"; do
  IFS='|' read -r size env want <<<"$c"
  status=0
  (cd "$tree" && env $env HOME="$work/home" VLTX_CORPUS_DIR="$sized" \
    timeout "$ceiling" bash bench/make_corpus.sh "$size" >"$work/out" 2>"$work/err") || status=$?
  what="${env:+$env }bash bench/make_corpus.sh $size"
  if [ "$status" -ne 0 ]; then
    fail "$what: status $status: $(head -c 300 "$work/err")"
  elif [ -n "$env" ]; then
    got=$(stat -c %s "$sized/corpus-single/data/big.bin")
    [ "$got" = "$want" ] || fail "$what: a file of $got bytes, not $want"
  else
    data="$sized/corpus/data"
    got=$(find "$data/small" -type f | wc -l)
    [ "$got" = "$want" ] || fail "$what: $got small files, not $want"
    quarter=$((size * 1024 * 1024 * 2 / 5 / 4))
    for i in 1 2 3 4; do
      got=$(stat -c %s "$data/random/blob-$i.bin" 2>/dev/null || echo none)
      [ "$got" = "$quarter" ] || fail "$what: blob-$i.bin of $got bytes, not $quarter"
      got=$(stat -c %s "$data/text/log-$i.txt" 2>/dev/null || echo 0)
      { [ "$got" -ge "$quarter" ] && [ "$got" -lt $((quarter + 100)) ]; } ||
        fail "$what: log-$i.txt of $got bytes, not $quarter and the rest of a line"
    done
  fi
  rm -rf "$sized"
done

# gui_bench.sh on a build whose window program is a stand-in, under a
# stand-in xvfb-run that runs the command without an X server. A stand-in
# that ends at once, and one that draws its frame and then fails, each fail
# the script, naming the start; one that draws its frame and ends well
# gives the table of medians.
gui_bin="$work/gui-bin"
mkdir -p "$gui_bin"
printf '#!/bin/sh\nwhile [ $# -gt 0 ]; do case "$1" in -a) shift ;; -s) shift 2 ;; *) break ;; esac; done\nexec "$@"\n' \
  >"$gui_bin/xvfb-run"
chmod +x "$gui_bin/xvfb-run"
draws='printf x >"$VELTRIX_FRAME_LOG"; printf png >"$VELTRIX_SCREENSHOT"'
for c in "exit 1|1|start warmup (ru) of .* ended with status 1 without its first frame" \
  "$draws; exit 1|1|start warmup (ru) of .* ended with status 1\$" \
  "$draws; exit 0|0|"; do
  IFS='|' read -r body want said <<<"$c"
  mkdir -p "$tree/gui-build/veltrix-gui/src/shell"
  printf '#!/bin/sh\n%s\n' "$body" >"$tree/gui-build/veltrix-gui/src/shell/Veltrix"
  chmod +x "$tree/gui-build/veltrix-gui/src/shell/Veltrix"
  status=0
  (cd "$tree" && PATH="$gui_bin:$PATH" HOME="$work/home" ONLY_START=1 BUILD_DIR=gui-build \
    timeout "$ceiling" bash bench/gui_bench.sh 1 >"$work/out" 2>"$work/err") || status=$?
  what="gui_bench.sh with a window program that does \"$body\""
  [ "$status" -eq "$want" ] || fail "$what: status $status, not $want: $(head -c 300 "$work/err")"
  if [ -n "$said" ]; then
    grep -q "gui_bench.sh: $said" "$work/err" || fail "$what: the start not named: $(head -c 300 "$work/err")"
    if grep -q "medians of" "$work/out"; then fail "$what: a table after a failed start: $(head -c 300 "$work/out")"; fi
  else
    grep -q "medians of 1" "$work/out" || fail "$what: no table: $(head -c 300 "$work/out")"
    for lang in ru en ja hi; do
      grep -q "^ *$lang: on screen [0-9]" "$work/out" || fail "$what: no row of $lang: $(head -c 300 "$work/out")"
    done
  fi
  rm -rf "$tree/gui-build"
done

if [ "$failures" -ne 0 ]; then
  echo "bench_scripts_test: $failures failure(s)" >&2
  exit 1
fi
echo "bench_scripts_test: ${#scripts[@]} scripts, ${#cases[@]} cases each, passed"
