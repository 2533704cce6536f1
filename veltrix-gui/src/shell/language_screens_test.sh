#!/bin/sh
# Pictures of the main window, the creation dialog, the second-factor set-up
# and the search window with results in every built-in language, light theme, under one Xvfb server, in a
# private home. Fails when a picture is missing or empty; look at them for
# missing glyphs and cut-off texts.
# The dialogs and the search window are prepared by the test program
# STATE_DEMO (VELTRIX_DEMO names the state).
#   language_screens_test.sh PROGRAM STATE_DEMO OUTPUT_FOLDER
set -eu
program=$1
state_demo=$2
out=$3
if [ -z "${LANGUAGE_SCREENS_INNER:-}" ]; then
  export LANGUAGE_SCREENS_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" sh "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/home" "$work/files/Документы"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" TZ=UTC
unset APPDATA LOCALAPPDATA XDG_RUNTIME_DIR VELTRIX_OPEN || true
printf 'report' > "$work/files/report.txt"
printf 'notes' > "$work/files/Документы/notes.txt"

status=0
for lang in de en es fi fil fr hi id ja ko pl pt ru tr vi zh; do
  for what in main add totp search; do
    png="$out/$lang-$what.png"
    rm -f "$png"
    if [ "$what" = main ]; then demo= run=$program; else demo=$what run=$state_demo; fi
    env ${demo:+VELTRIX_DEMO=$demo} VELTRIX_LANG=$lang VELTRIX_THEME=light VELTRIX_SCREENSHOT="$png" \
      VELTRIX_SCREENSHOT_FRAMES=8 "$run" "$work/files" || status=1
    if [ ! -s "$png" ]; then
      echo "no picture: $png" >&2
      status=1
    fi
  done
done
exit $status
