#!/usr/bin/env bash
# Tests of install-deps.sh with dpkg-query, apt-get and sudo replaced by
# stubs that log their calls: the packages are checked with one dpkg-query
# call, only the missing ones are installed, and apt waits for a dpkg lock
# that another apt holds instead of failing at once. Nothing is installed.
set -euo pipefail

script="$(cd "$(dirname "$0")" && pwd)/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin"
# dpkg-query: every package it is asked about is installed, but those listed
# in $work/absent; each call is logged.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo call >>"$STUB_LOG.dpkg"
shift 2  # -W -f=...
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

# Runs the script with `absent` packages missing; sets out, dpkg_calls, apt.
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

if [ "$failures" -ne 0 ]; then
  echo "install_deps_test: $failures failure(s)" >&2
  exit 1
fi
echo "install_deps_test: passed"
