#!/usr/bin/env bash
# Tests of install-deps.sh with dpkg-query, apt-get and sudo replaced by
# stubs that log their calls: the packages are checked with one dpkg-query
# call, only the missing ones are installed, and apt waits for a dpkg lock
# that another apt holds instead of failing at once. Nothing is installed.
#
# Then, for each build a script runs, that the list the script installs
# holds every package the build's CMake files require (see "The lists cover
# the builds" below).
set -euo pipefail

scripts="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$scripts")"
script="$scripts/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin"
# dpkg-query: every package it is asked about is installed, but those listed
# in $work/absent; each call is logged, and the packages it is asked about.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo call >>"$STUB_LOG.dpkg"
shift 2  # -W -f=...
printf '%s\n' "$@" >>"$STUB_LOG.asked"
for p in "$@"; do
  if grep -qx "$p" "$STUB_ABSENT" 2>/dev/null; then
    echo "dpkg-query: no packages found matching $p" >&2
  else
    echo "$p installed"
  fi
done
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$STUB_LOG.apt"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
chmod +x "$work/bin/"*

# Runs the script with `absent` packages missing; sets out, dpkg_calls, apt;
# $work/log.asked lists the packages of the mode's list.
run_case() {
  local absent=$1 mode=${2:-}
  printf '%s\n' $absent >"$work/absent"
  rm -f "$work/log."*
  out=$(PATH="$work/bin:$PATH" STUB_LOG="$work/log" STUB_ABSENT="$work/absent" bash "$script" $mode 2>&1)
  dpkg_calls=$(wc -l <"$work/log.dpkg" 2>/dev/null || echo 0)
  apt=$(cat "$work/log.apt" 2>/dev/null || true)
}

run_case ""
[ "$out" = "install-deps: all packages present" ] || fail "all present: $out"
[ "$dpkg_calls" -eq 1 ] || fail "all present: $dpkg_calls dpkg-query calls"
[ -z "$apt" ] || fail "all present: apt-get ran: $apt"

run_case "zstd libgtest-dev"
[ "$dpkg_calls" -eq 1 ] || fail "two missing: $dpkg_calls dpkg-query calls"
expected_apt="-o DPkg::Lock::Timeout=600 update -q
-o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends libgtest-dev zstd"
[ "$apt" = "$expected_apt" ] || fail "two missing: apt-get got: $apt"

# With --window, from the lists of the window and the program.
run_case "libimgui-dev" --window
[ "$apt" = "-o DPkg::Lock::Timeout=600 update -q
-o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends libimgui-dev" ] || fail "--window: apt-get got: $apt"

# ---- The lists cover the builds ----------------------------------------------------
# Each build a script runs is configured here as that script configures it, in
# a temporary folder, with CMake tracing the calls of our own CMake files.
# Every pkg-config module and CMake package that they require, and the
# compiler and build tool, must come from a package of the list that script
# installs or from a package those depend on: the package that holds (dpkg -S)
# what configure found, be it the module's .pc file, the package's config
# file or the files that one of CMake's own find modules names in the cache.
# So a package missing from a list fails here rather than on a new user's
# machine. The packages must be installed (scripts/test.sh installs them all
# before it builds).

# script | install-deps.sh's argument in it | the configure options of its build
builds=(
  "run.sh|--program|-DVLTX_BUILD_TESTS=OFF -DVLTX_BUILD_GUI=OFF -DVLTX_BUILD_BENCH=OFF"
  "build-window.sh|--window|-DVLTX_BUILD_TESTS=OFF -DVLTX_BUILD_GUI=ON -DVLTX_BUILD_BENCH=OFF"
  "test.sh||-DVLTX_BUILD_BENCH=ON"
  "test.sh||-DCMAKE_CXX_COMPILER=clang++ -DVLTX_FUZZ=ON -DVLTX_BUILD_TESTS=OFF"
)
# window.sh and setup.sh build through build-window.sh.
for s in window.sh setup.sh; do
  grep -q 'build-window\.sh' "$scripts/$s" || fail "$s no longer builds through build-window.sh: update the table of builds"
done

# What CMake's own find modules found: the cache variables that name it, of
# which those that hold a file are looked up. A package found through its own
# config file is looked up by its <Name>_DIR instead.
declare -A module_files=(
  [PkgConfig]="PKG_CONFIG_EXECUTABLE"
  [Threads]=""  # the C library's threads: nothing to install
  [OpenSSL]="OPENSSL_SSL_LIBRARY OPENSSL_CRYPTO_LIBRARY"
  [CURL]="CURL_LIBRARY_RELEASE"
  [OpenGL]="OPENGL_opengl_LIBRARY OPENGL_glx_LIBRARY OPENGL_gl_LIBRARY"
  [Python3]="Python3_EXECUTABLE"
)

# cache_value BUILD VAR: VAR's value in BUILD's cache.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# requirements TRACE: the REQUIRED pkg-config modules and CMake packages our
# CMake files asked for, one a line: "module NAME WHERE" or "package NAME WHERE".
requirements() {
  local line where call word
  local -a args
  grep -E '^[^(]*\([0-9]+\): +(pkg_check_modules|pkg_search_module|find_package)\(' "$1" | while IFS= read -r line; do
    [[ $line =~ ^([^\(]*)\(([0-9]+)\):\ +([a-z_]+)\((.*)\)$ ]] || continue
    [[ ${BASH_REMATCH[1]} == "$root/"* ]] || continue  # CMake's own modules ask for more
    where=${BASH_REMATCH[1]#"$root/"}:${BASH_REMATCH[2]}
    call=${BASH_REMATCH[3]}
    read -ra args <<<"${BASH_REMATCH[4]}"
    [[ " ${args[*]} " == *" REQUIRED "* ]] || continue
    if [ "$call" = find_package ]; then
      echo "package ${args[0]} $where"
      continue
    fi
    for word in "${args[@]:1}"; do
      case "$word" in
        REQUIRED | QUIET | IMPORTED_TARGET | GLOBAL | NO_CMAKE_PATH | NO_CMAKE_ENVIRONMENT_PATH) ;;
        *) echo "module ${word%%[<>=]*} $where" ;;
      esac
    done
  done | sort -u -k1,2
}

# found BUILD TRACE: what configure found for each requirement, one line each:
# "FILE<tab>WHAT". FILE is "?" when this test does not know where to look.
found() {
  local build=$1 kind name where dir var file
  while read -r kind name where; do
    case "$kind" in
      module)
        echo "$(pkg-config --path "$name" 2>/dev/null || echo "?")	pkg-config module $name ($where)"
        ;;
      package)
        dir=$(cache_value "$build" "${name}_DIR")
        if [ -d "$dir" ]; then
          file=$(find "$dir" -maxdepth 1 \( -name "${name}Config.cmake" -o -name "${name,,}-config.cmake" \) | head -n 1)
          echo "${file:-$dir}	CMake package $name ($where)"
        elif [ -n "${module_files[$name]+known}" ]; then
          for var in ${module_files[$name]}; do
            file=$(cache_value "$build" "$var")
            [ ! -f "$file" ] || echo "$file	CMake package $name ($where, $var)"
          done
        else
          echo "?	CMake package $name ($where): add the cache variables of what it found to module_files"
        fi
        ;;
    esac
  done < <(requirements "$2")
  for var in CMAKE_CXX_COMPILER CMAKE_MAKE_PROGRAM; do
    echo "$(readlink -f "$(cache_value "$build" "$var")")	$var"
  done
}

# Configure every build at once (each takes seconds), with a home of its own.
pids=()
for i in "${!builds[@]}"; do
  IFS='|' read -r _ _ options <<<"${builds[$i]}"
  (cd "$work" && HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    cmake -S "$root" -B "$work/build-$i" -G Ninja $options --trace-expand --trace-redirect="$work/trace-$i.txt" \
    >"$work/configure-$i.log" 2>&1) &
  pids+=($!)
done
configured=()
for i in "${!builds[@]}"; do
  if wait "${pids[$i]}"; then
    configured+=("$i")
    found "$work/build-$i" "$work/trace-$i.txt" >"$work/found-$i"
  else
    fail "${builds[$i]%%|*}: configure failed: $(tail -n 20 "$work/configure-$i.log")"
  fi
done

# Who holds each file found, from one question to dpkg (each takes a second
# or two). dpkg knows the files of /bin and /lib by their /usr paths.
declare -A holders=()
mapfile -t files < <(cat "$work"/found-* 2>/dev/null | cut -f1 | grep -v '^?$' | sort -u)
query=()
for f in "${files[@]}"; do
  case "$f" in /bin/* | /sbin/* | /lib/* | /lib64/*) query+=("/usr$f") ;; *) query+=("$f") ;; esac
done
while IFS= read -r line; do
  path=${line#*: /}
  packages=${line%%: /*}
  packages=$(tr ',' '\n' <<<"$packages" | sed 's/^ *//; s/:.*//' | paste -sd' ')
  holders[/$path]=$packages
  holders[${path#usr}]=$packages
done < <(dpkg -S "${query[@]}" 2>/dev/null | grep ': /' || true)

# The installed packages, each one's Pre-Depends and Depends, and the
# installed packages that provide each virtual name.
declare -A installed=() depends=() providers=()
while IFS=';' read -r name status provides deps; do
  [ "$status" = installed ] || continue
  installed[$name]=1
  depends[$name]=$deps
  IFS=, read -ra virtual <<<"$provides"
  for v in "${virtual[@]}"; do
    v=${v%%(*}
    v=${v// /}
    [ -z "$v" ] || providers[$v]+=" $name"
  done
done < <(dpkg-query -W -f='${Package};${db:Status-Status};${Provides};${Pre-Depends}, ${Depends}\n')

# closure PACKAGE...: the packages and every package they depend on, one a
# line. Of alternatives ("a | b") the first one that is installed, or
# provided by an installed package, is followed: apt installs the first.
closure() {
  local -A seen=()
  local queue=("$@") p group alt
  local -a groups alternatives
  while [ ${#queue[@]} -gt 0 ]; do
    p=${queue[-1]}
    unset 'queue[-1]'
    [ -z "${seen[$p]:-}" ] || continue
    seen[$p]=1
    IFS=, read -ra groups <<<"${depends[$p]:-}"
    for group in "${groups[@]}"; do
      IFS='|' read -ra alternatives <<<"$group"
      for alt in "${alternatives[@]}"; do
        alt=${alt%%(*}
        alt=${alt%%:*}  # python3:any
        alt=${alt// /}
        if [ -z "$alt" ]; then
          continue
        elif [ -n "${installed[$alt]:-}" ]; then
          queue+=("$alt")
          break
        elif [ -n "${providers[$alt]:-}" ]; then
          read -ra alternatives <<<"${providers[$alt]}"
          queue+=("${alternatives[@]}")
          break
        fi
      done
    done
  done
  printf '%s\n' "${!seen[@]}"
}

for i in "${configured[@]}"; do
  IFS='|' read -r name mode options <<<"${builds[$i]}"
  label="$name${mode:+ ($mode)}"
  # The table must say what the script does.
  grep -Eq "install-deps\.sh\"?${mode:+ $mode}( *>.*)?\$" "$scripts/$name" ||
    fail "$label: the script no longer installs with install-deps.sh${mode:+ $mode}: update the table of builds"
  for word in $options; do
    grep -qF -- "$word" "$scripts/$name" || fail "$label: the script's build has no $word: update the table of builds"
  done

  run_case "" "$mode"
  mapfile -t list < <(sort -u "$work/log.asked")
  for p in "${list[@]}"; do
    [ -n "${installed[$p]:-}" ] || fail "$label: $p is not installed here (run scripts/install-deps.sh first)"
  done
  declare -A covered=()
  while read -r p; do covered[$p]=1; done < <(closure "${list[@]}")

  while IFS=$'\t' read -r file what; do
    if [ "$file" = "?" ]; then
      fail "$label: $what"
      continue
    fi
    ok=""
    for p in ${holders[$file]:-}; do [ -z "${covered[$p]:-}" ] || ok=1; done
    [ -n "$ok" ] || fail "$label: $what: $file comes from ${holders[$file]:-no package}, which is neither in the list nor a dependency of its packages"
  done <"$work/found-$i"
  unset covered
done

if [ "$failures" -ne 0 ]; then
  echo "install_deps_test: $failures failure(s)" >&2
  exit 1
fi
echo "install_deps_test: passed"
