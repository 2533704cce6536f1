#!/usr/bin/env bash
# Runs the example commands of README.md, so that the README cannot drift
# away from the programs.
#
#   check_readme_examples.sh BUILD_DIR                  every block but fuzzing
#   check_readme_examples.sh BUILD_DIR --fuzz FUZZ_DIR  the fuzzing block only,
#                                                       with the fuzz build FUZZ_DIR
#
# The examples are the README's indented code blocks. Each block is known
# here by its first line and run as the README writes it, with the programs
# taken from BUILD_DIR: `bash scripts/run.sh` and `vltx` become the built
# vltx, `Veltrix-Setup` the built installer, `build/` (and `--test-dir build`)
# BUILD_DIR, wherever it lies. A block this script does not know is a
# failure: a new example needs a way to be run.
#
# Everything runs in a temporary folder that is also HOME, with XDG_*,
# APPDATA and LOCALAPPDATA inside it, no display, TZ=UTC, and the loopback
# test relay (vltx-test-relay) as the only drand relay. Blocks that need a
# display, a long time or the suite itself are skipped with their reason.
# Exit status 0 when every block held, 1 otherwise, each failure named.
set -uo pipefail

usage() {
  echo "usage: check_readme_examples.sh BUILD_DIR [--fuzz FUZZ_DIR]" >&2
  exit 2
}
[ $# -eq 1 ] || [ $# -eq 3 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd) || usage
fuzz_dir=
if [ $# -eq 3 ]; then
  [ "$2" = "--fuzz" ] || usage
  fuzz_dir=$(cd "$3" && pwd) || usage
fi
readme="$root/README.md"
vltx="$build/vltx/vltx"
setup="$build/veltrix-setup/src/install/Veltrix-Setup"
relay_program="$build/vltx-core/testkit/vltx-test-relay"

# A time of a round that the test relay serves (the test vectors' round 12040883).
served_time="2024-10-14T17:13:33Z"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
skip() { echo "skip: $1 — $2"; }
ok() { echo "ok:   $1"; }

# ---- The sandbox ------------------------------------------------------------------

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/readme-examples.XXXXXX")
relay_pid=
cleanup() {
  if [ -n "$relay_pid" ]; then
    eval "exec $relay_in>&-"
    wait "$relay_pid" 2>/dev/null
  fi
  rm -rf "$sandbox"
}
trap cleanup EXIT

export HOME="$sandbox/home" TZ=UTC TMPDIR="$sandbox/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
export XDG_CACHE_HOME="$HOME/.cache" APPDATA="$HOME/.config" LOCALAPPDATA="$HOME/.local/share"
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY VLTX_2FA VELTRIX_SETUP_LANG
mkdir -p "$HOME" "$TMPDIR"

# The loopback relay lives until this script closes its standard input.
relay_in=
if [ -x "$relay_program" ]; then
  coproc RELAY { exec "$relay_program"; }
  relay_pid=$RELAY_PID
  relay_in=${RELAY[1]}
  read -r relay_base <&"${RELAY[0]}" || relay_base=
  [ -n "$relay_base" ] || { echo "check_readme_examples: the test relay did not start" >&2; exit 1; }
  export VELTRIX_DRAND_RELAYS="$relay_base"
fi

# ---- The blocks ----------------------------------------------------------------------

# Block N's lines, without the four spaces of indentation, in blocks[N].
blocks=()
current=
previous_blank=1
in_block=0
while IFS= read -r line || [ -n "$line" ]; do
  if [[ "$line" == "    "* ]] && { [ "$in_block" -eq 1 ] || [ "$previous_blank" -eq 1 ]; }; then
    current+="${line:4}"$'\n'
    in_block=1
  else
    if [ "$in_block" -eq 1 ]; then
      blocks+=("$current")
      current=
    fi
    in_block=0
  fi
  [ -z "$line" ] && previous_blank=1 || previous_blank=0
done <"$readme"
[ "$in_block" -eq 1 ] && blocks+=("$current")

# The command line with the programs of the build (`vltx` also after
# variables set for it: `VLTX_2FA="…" vltx list …`).
programs() {
  local line=$1
  line=${line/#bash scripts\/run.sh /\"$vltx\" }
  line=${line/#Veltrix-Setup /\"$setup\" }
  local assignments='^(([A-Za-z_][A-Za-z0-9_]*=("[^"]*"|[^ "]*) +)*)vltx (.*)$'
  [[ $line =~ $assignments ]] && line="${BASH_REMATCH[1]}\"$vltx\" ${BASH_REMATCH[4]}"
  printf '%s' "$line"
}

# A command line of the README with its build folder (`build/`, and `build` as
# the folder of ctest) made BUILD_DIR.
in_build() {
  local line=${1//build\//$build/}
  printf '%s' "${line//--test-dir build /--test-dir $build }"
}

# Runs one command line in folder $1; sets out, err and status.
run_line() {
  local dir=$1 line=$2
  out=$(cd "$dir" && bash -c "$line" 2>"$sandbox/stderr" </dev/null)
  status=$?
  err=$(cat "$sandbox/stderr")
}

# ---- Checks, one per kind of block ---------------------------------------------------

check_run_sh_help() {
  run_line "$root" "$(programs "$1")"
  if [ "$status" -eq 0 ] && [[ "$out" == *"vltx"* ]]; then
    ok "$1 (run.sh's apt-get and build left out: the program it builds is run)"
  else
    fail "$1: status $status"
  fi
}

check_one_test() {
  local line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    local cmd
    cmd=$(in_build "$line")
    case "$line" in
      ctest*)
        # Run inside the suite, ctest would write over the suite's own log:
        # the listing shows that the expression names exactly one test.
        run_line "$root" "$cmd -N"
        if [ "$status" -eq 0 ] && [[ "$out" == *"Total Tests: 1"* ]]; then
          ok "$line (listed: one test)"
        else
          fail "$line: does not name exactly one test: $out"
        fi
        ;;
      *--gtest_filter*)
        run_line "$root" "$cmd"
        if [ "$status" -eq 0 ] && [[ "$out" =~ \[\ \ PASSED\ \ \]\ [1-9][0-9]*\ test ]]; then
          ok "$line"
        else
          fail "$line: status $status, no test passed: ${out: -300}"
        fi
        ;;
      *) fail "one-test block: unknown line: $line" ;;
    esac
  done <<<"$1"
}

# A run of part of the suite by label (the quick run without the picture
# tests, the window tests): listed (running it inside the suite would write
# over the suite's own log), it must keep some tests and leave out the rest.
check_quick_run() {
  local cmd
  cmd=$(in_build "$1")
  run_line "$root" "$cmd -N"
  local kept=$(sed -n 's/^Total Tests: \([0-9]*\)$/\1/p' <<<"$out")
  run_line "$root" "ctest --test-dir $build -N"
  local all=$(sed -n 's/^Total Tests: \([0-9]*\)$/\1/p' <<<"$out")
  if [ -n "$kept" ] && [ -n "$all" ] && [ "$kept" -gt 0 ] && [ "$kept" -lt "$all" ]; then
    ok "$1 (listed: $kept of $all tests)"
  else
    fail "$1: lists ${kept:-no} of ${all:-no} tests"
  fi
}

# The window's and the installer's build scripts install packages, build a
# tree of their own and open a window: they are only checked to parse.
check_window_script() {
  local script=${1#bash }
  if ! bash -n "$root/$script"; then
    fail "$1: does not parse"
    return
  fi
  skip "$1" "apt-get, a build of its own and a window (needs a display); the script parses"
}

# The console sessions, each block twice, in a folder per pass that the
# blocks share: as written but with the unlock time a day ahead (every
# command after info reports the lock, however slowly the machine runs them,
# and the sleep is left out) and with an unlock time whose round the test
# relay serves. Shell lines (echo) run as written, each
# in a shell of its own: the session's `vltx` function and its `cd` into a
# fresh folder hold only for their own line, the built vltx and the pass's
# folder stand in for them.
check_session() {
  local block=$1 pass
  for pass in locked open; do
    local dir="$sandbox/session-$pass"
    mkdir -p "$dir"
    local line
    while IFS= read -r line; do
      [ -n "$line" ] || continue
      local cmd
      cmd=$(programs "$line")
      if [[ "$line" == "sleep "* ]]; then
        skip "$line" "the unlock time is rewritten instead"
        continue
      fi
      if [ "$pass" = open ]; then
        cmd=$(sed -E "s/-u (\"[^\"]*\"|[^ ]+)/-u \"$served_time\"/" <<<"$cmd")
      else
        cmd=$(sed -E "s/-u (\"[^\"]*\"|[^ ]+)/-u +1d/" <<<"$cmd")
      fi
      run_line "$dir" "$cmd"
      local word=
      if [ "$cmd" != "$line" ]; then
        word=${line#bash scripts/run.sh }
        word=${word#vltx }
        word=${word%% *}
      fi
      if [ "$pass" = locked ] && [ -n "$word" ] && [ "$word" != create ] && [ "$word" != info ]; then
        if [ "$status" -eq 1 ] && [[ "$err" == *"Ошибка: архив ещё заперт до "*"(осталось "* ]]; then
          ok "$line (locked: $(tail -n 1 <<<"$err"))"
        else
          fail "$line (locked): status $status: $err"
        fi
      elif [ "$status" -eq 0 ]; then
        ok "$line ($pass)"
      else
        fail "$line ($pass): status $status: $err"
      fi
    done <<<"$block"
  done
}

# The installer's synopsis: every switch in it, with a folder of the sandbox.
check_installer() {
  if [ ! -x "$setup" ]; then
    skip "installer synopsis" "no installer in $build (built with VLTX_BUILD_GUI=ON)"
    return
  fi
  local folder="$sandbox/programs/Veltrix" line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    local cmd=${line//[\[\]]/}
    cmd=${cmd//FOLDER/$folder}
    run_line "$sandbox" "$(programs "$cmd")"
    if [ "$status" -ne 0 ]; then
      fail "$cmd: status $status: $err"
    elif [[ "$line" == *--uninstall* ]]; then
      if [ -e "$folder/vltx" ]; then fail "$cmd: the programs are still there"; else ok "$cmd"; fi
    elif [ -x "$folder/vltx" ] && [ -x "$folder/Veltrix" ]; then
      ok "$cmd"
    else
      fail "$cmd: no programs in $folder"
    fi
  done <<<"$1"
}

# Scripts without a terminal: the archive needs a password and a second
# factor, the command line gives both (the second factor as the secret, as
# its link or as the file the window saves), standard input is no terminal and
# there is no controlling terminal at all.
check_script_example() {
  local dir="$sandbox/script"
  mkdir -p "$dir"
  echo "notes" >"$dir/notes.txt"
  run_line "$dir" "\"$vltx\" create trip.vltx notes.txt -u $served_time -p 'pass word' --2fa"
  local secret link
  secret=$(sed -n 's/^  Секрет:  //p' <<<"$out")
  link=$(sed -n 's/^  Ссылка:  //p' <<<"$out")
  if [ "$status" -ne 0 ] || [ -z "$secret" ] || [[ "$link" != otpauth://* ]]; then
    fail "scripts example: creating its archive failed: $err"
    return
  fi
  # The file that the window saves at its second-factor set-up, as it writes
  # it (app/secret_file.cpp).
  printf 'Veltrix 2FA\nАрхив: %s\nСекрет: %s\nСсылка: %s\n' "$dir/trip.vltx" "$secret" "$link" >"$dir/trip-2fa.txt"
  local line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    run_line "$dir" "PASSWORD='pass word' SECRET='$secret' LINK='$link' setsid -w bash -c '$(programs "$line")'"
    if [ "$status" -eq 0 ] && [ "$out" != "" ]; then ok "$line"; else fail "$line: status $status: $err"; fi
    # Without them the question fails, as the README says.
    run_line "$dir" "setsid -w \"$vltx\" list trip.vltx"
    if [ "$status" -eq 1 ] && [[ "$err" == *"Ошибка: нужен пароль, но терминала нет: укажите -p ПАРОЛЬ"* ]]; then
      ok "the same without -p: \"Ошибка: нужен пароль, но терминала нет: укажите -p ПАРОЛЬ\""
    else
      fail "without -p: status $status: $err"
    fi
  done <<<"$1"
}

# The window's starts: its first line, after a default install of the built
# installer, must find the installed `Veltrix`; the starts themselves open a
# window, which needs a display.
check_window_starts() {
  local first=${1%%$'\n'*}
  first=${first%%#*}
  first=${first%"${first##*[![:space:]]}"}
  if [ ! -x "$setup" ]; then
    skip "window block" "no installer in $build (built with VLTX_BUILD_GUI=ON)"
    return
  fi
  run_line "$sandbox" "\"$setup\" /S"
  if [ "$status" -ne 0 ]; then
    fail "window block: a default install failed: status $status: $err"
    return
  fi
  run_line "$sandbox" "$first; command -v Veltrix"
  if [ "$status" -eq 0 ] && [ "$out" = "$XDG_DATA_HOME/Programs/Veltrix/Veltrix" ]; then
    ok "$first (finds the default install's Veltrix)"
  else
    fail "window block: \"$first\" finds ${out:-no Veltrix} after a default install (status $status)"
  fi
  run_line "$sandbox" "\"$setup\" --uninstall /S"
  [ "$status" -eq 0 ] || fail "window block: removing the default install failed: status $status: $err"
  skip "the window's starts" "they open a window, which needs a display; the start-up tests hold these"
}

check_benchmarks() {
  local line usage_text
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    local first=${line%%#*}
    first=${first%"${first##*[![:space:]]}"}
    case "$first" in
      "cmake -S . -B build-bench"*)
        skip "$first" "a separate Release build of minutes; the same targets build in $build with VLTX_BUILD_BENCH=ON"
        ;;
      "bash bench/"*)
        local script=${first#bash }
        script=${script%% *}
        if ! bash -n "$root/$script"; then
          fail "$first: does not parse"
        elif ! usage_text=$(bash "$root/$script" --help 2>&1) || [ -z "$usage_text" ]; then
          fail "$first: --help gives no usage: $usage_text"
        else
          ok "$first (parses, --help gives its usage; a run takes minutes)"
        fi
        ;;
      *build-bench/bench/*)
        local program=${first##*build-bench/bench/}
        program=${program%% *}
        if [ -x "$build/bench/$program" ]; then
          ok "$first (built as $build/bench/$program; a run takes minutes)"
        elif [ ! -d "$build/bench" ]; then
          skip "$first" "$build has no benchmarks (VLTX_BUILD_BENCH=OFF)"
        else
          fail "$first: $program is not built by VLTX_BUILD_BENCH=ON"
        fi
        ;;
      *) fail "benchmark block: unknown line: $line" ;;
    esac
  done <<<"$1"
}

check_fuzzing() {
  if [ -z "$fuzz_dir" ]; then
    skip "fuzzing block" "needs the clang fuzz build: scripts/test.sh runs it after building build-fuzz"
    return
  fi
  local before after script=
  before=$(cd "$root" && find vltx-core/fuzz/corpus -type f | sort | sha256sum)
  local line
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    case "$line" in
      cmake*) skip "$line" "scripts/test.sh has just built the fuzz targets" ;;
      *) script+="${line//build-fuzz\//$fuzz_dir/}"$'\n' ;;
    esac
  done <<<"$1"
  script=${script//-max_total_time=600/-max_total_time=2}
  run_line "$root" "$script"
  after=$(cd "$root" && find vltx-core/fuzz/corpus -type f | sort | sha256sum)
  if [ "$status" -ne 0 ]; then
    fail "fuzzing block: status $status: ${err: -500}"
  elif [ "$before" != "$after" ]; then
    fail "fuzzing block: the seed corpus changed"
  else
    ok "fuzzing block (2 s instead of 600; the seed corpus unchanged)"
  fi
}

for block in "${blocks[@]}"; do
  first=${block%%$'\n'*}
  if [ -n "$fuzz_dir" ]; then
    [[ "$first" == "cmake -S . -B build-fuzz"* ]] && check_fuzzing "$block"
    continue
  fi
  case "$first" in
    "bash scripts/run.sh --help") check_run_sh_help "$first" ;;
    "bash scripts/test.sh") skip "$first" "the whole suite, which runs this script" ;;
    "bash scripts/window.sh" | "bash scripts/setup.sh") check_window_script "$first" ;;
    "ctest --test-dir build -R "*) check_one_test "$block" ;;
    "ctest --test-dir build -j 4 -LE pictures" | "ctest --test-dir build -j 8 -L window") check_quick_run "$first" ;;
    *"-->"*) skip "diagram \"${first:0:40}…\"" "not a command" ;;
    'checkout=$PWD') check_session "$block" ;;
    "vltx test first.vltx") check_session "$block" ;;
    "Veltrix-Setup /S "*) check_installer "$block" ;;
    "PATH=~/.local/share/Programs/Veltrix:"*) check_window_starts "$block" ;;
    "vltx list trip.vltx -p "*) check_script_example "$block" ;;
    "cmake -S . -B build-bench "*) check_benchmarks "$block" ;;
    "cmake -S . -B build-fuzz "*) check_fuzzing "$block" ;;
    *) fail "a README block that this script does not know how to run: \"$first\"" ;;
  esac
done

# What the sessions made, opened.
if [ -z "$fuzz_dir" ]; then
  for f in note.txt notes/more.txt; do
    [ -f "$sandbox/session-open/restored/$f" ] || fail "sessions: extract -o restored did not restore $f"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "check_readme_examples: $failures failure(s)" >&2
  exit 1
fi
echo "check_readme_examples: every README example held"
