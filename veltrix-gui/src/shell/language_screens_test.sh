#!/bin/sh
# Pictures of the main window, the creation dialog, the second-factor set-up
# and the search window with results in every built-in language, light theme, under one Xvfb server, in a
# private home. Each language runs under its own locale, as its users run the
# program: fontconfig then picks that language's default faces (Lohit
# Devanagari under hi_IN, WenQuanYi under zh_CN), and the sizes' group
# separator, ▾ and every other symbol must still draw. The folder holds names
# in Cyrillic, Devanagari and Japanese; the Hindi search looks for a
# Devanagari word. Fails when a picture is missing or empty; look at them for
# missing glyphs, unshaped Devanagari and cut-off texts.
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
mkdir -p "$out" "$work/home" "$work/files/Документы" "$work/files/दस्तावेज़" "$work/files/写真"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" TZ=UTC
unset APPDATA LOCALAPPDATA XDG_RUNTIME_DIR VELTRIX_OPEN || true
printf 'report' > "$work/files/report.txt"
printf 'notes' > "$work/files/Документы/notes.txt"
printf 'notes' > "$work/files/दस्तावेज़/किताब सूची.txt"
head -c 1407000 /dev/zero > "$work/files/backup.bin"

status=0
for pair in de:de_DE en:en_US es:es_ES fi:fi_FI fil:fil_PH fr:fr_FR hi:hi_IN id:id_ID ja:ja_JP ko:ko_KR \
            pl:pl_PL pt:pt_PT ru:ru_RU tr:tr_TR vi:vi_VN zh:zh_CN; do
  lang=${pair%%:*}
  locale=${pair#*:}.UTF-8
  for what in main add totp search; do
    png="$out/$lang-$what.png"
    rm -f "$png"
    if [ "$what" = main ]; then demo= run=$program; else demo=$what run=$state_demo; fi
    if [ "$what" = search ] && [ "$lang" = hi ]; then demo=search:किताब; fi
    env LC_ALL="$locale" ${demo:+VELTRIX_DEMO=$demo} VELTRIX_LANG=$lang VELTRIX_THEME=light VELTRIX_SCREENSHOT="$png" \
      VELTRIX_SCREENSHOT_FRAMES=8 "$run" "$work/files" || status=1
    if [ ! -s "$png" ]; then
      echo "no picture: $png" >&2
      status=1
    fi
  done
done
exit $status
