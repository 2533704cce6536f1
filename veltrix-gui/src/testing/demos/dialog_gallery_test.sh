#!/bin/sh
# Pictures of every archive dialog in the light and dark themes, in Russian
# and English, under one Xvfb server: each run must end with status 0 and
# leave a PNG of the window's size. The pictures stay in OUT for looking at.
# Usage: gallery_test.sh GALLERY OUT
set -eu
gallery=$1
out=$2
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export APPDATA="$home/appdata" TZ=Europe/Moscow
failed=0
for name in card card-open open extract progress waiting write-wait delete notice info; do
  for theme in light dark; do
    for lang in ru en; do
      png="$out/$name-$theme-$lang.png"
      rm -f "$png"
      if ! VELTRIX_THEME=$theme VELTRIX_LANG=$lang VELTRIX_SCREENSHOT="$png" VELTRIX_SCREENSHOT_FRAMES=12 \
          "$gallery" "$name"; then
        echo "FAIL: $name $theme $lang: exit status" >&2
        failed=1
        continue
      fi
      # PNG signature, then IHDR width and height (960 x 620).
      size=$(od -An -tx1 -j16 -N8 "$png" 2>/dev/null | tr -d ' \n')
      if [ "$size" != "000003c00000026c" ]; then
        echo "FAIL: $name $theme $lang: picture missing or of size $size" >&2
        failed=1
      fi
    done
  done
done
exit $failed
