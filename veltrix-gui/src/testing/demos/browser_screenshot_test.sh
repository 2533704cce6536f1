#!/bin/sh
# Screenshots of the file manager's panels on a fixture folder (fixed names,
# sizes and times, TZ fixed) in the light and dark themes, Russian and
# English, under Xvfb. Fails when a picture is missing or empty.
#   screenshot_test.sh PROGRAM OUTPUT_FOLDER
set -eu
program=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/home" "$work/fixture"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" TZ=UTC
unset APPDATA LOCALAPPDATA XDG_RUNTIME_DIR || true

f="$work/fixture"
mkdir -p "$f/Документы" "$f/Фото 2026" "$f/.config"
printf 'hello' > "$f/заметки.txt"
head -c 1536 /dev/zero > "$f/report.PDF"
head -c 1048576 /dev/zero > "$f/backup.tar"
head -c 4200 /dev/zero > "$f/Отчёт за квартал.vltx"
printf '' > "$f/%s%n##.log"
printf 'x' > "$f/$(printf 'bad\377name.bin')"
ln -s "$f/Документы" "$f/link-to-docs"
for e in "$f"/* "$f"/.config; do touch -h -d '2026-12-13 18:30:00' "$e"; done

status=0
for theme in light dark; do
  for lang in ru en; do
    png="$out/browser-$lang-$theme.png"
    rm -f "$png"
    VELTRIX_SCREENSHOT="$png" VELTRIX_THEME=$theme VELTRIX_LANG=$lang \
      xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$f" || status=1
    if [ ! -s "$png" ]; then
      echo "no picture: $png" >&2
      status=1
    fi
  done
done
exit $status
