#!/usr/bin/env bash
# on_xvfb.sh COMMAND [ARGS...]: runs COMMAND on an X server of its own, a
# virtual framebuffer of 1280x800 at 24 bits, and returns its status. The
# server picks a free display number itself (-displayfd), so any number of
# these may start at once (ctest -j runs every window-test case this way).
# Listing a test program's cases (--gtest_list_tests) needs no server. The
# server is ended by its PID. The software renderer draws on one thread:
# ctest runs many of these side by side, and a frame of a small window gains
# nothing from more threads but their cost.
set -u
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}

case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac

dir=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-xvfb-XXXXXX") || exit 1
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
child=
stop() {
  [ -n "$child" ] && kill "$child" 2>/dev/null
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'stop; exit 129' HUP
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM

# The server writes its display number once it takes connections; at its end
# without one the read sees the end of the pipe.
number=
read -r number <"$dir/display"
if [ -z "$number" ]; then
  echo "on_xvfb.sh: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  stop
  exit 1
fi

DISPLAY=":$number" "$@" &
child=$!
wait "$child"
status=$?
child=
stop
exit "$status"
