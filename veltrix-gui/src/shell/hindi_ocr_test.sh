#!/bin/sh
# The Hindi main window read back by OCR: the menu words, and words whose
# vowel signs and conjuncts only come out right when shaped (विज़ार्ड,
# टेक्स्ट), must be found in the picture.
#   hindi_ocr_test.sh PROGRAM
set -eu
program=$1
if [ -z "${HINDI_OCR_INNER:-}" ]; then
  export HINDI_OCR_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" sh "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/files"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" TZ=UTC
unset APPDATA LOCALAPPDATA XDG_RUNTIME_DIR VELTRIX_OPEN || true
printf 'x' > "$work/files/notes.txt"
VELTRIX_LANG=hi VELTRIX_THEME=light VELTRIX_SCREENSHOT="$work/hi.png" VELTRIX_SCREENSHOT_FRAMES=8 \
  "$program" "$work/files"
tesseract "$work/hi.png" "$work/text" -l hin >/dev/null 2>&1
status=0
for word in फ़ाइल आदेश पसंदीदा सहायता विज़ार्ड टेक्स्ट; do
  if ! grep -q "$word" "$work/text.txt"; then
    echo "not read back: $word" >&2
    status=1
  fi
done
[ $status -eq 0 ] || cat "$work/text.txt" >&2
exit $status
