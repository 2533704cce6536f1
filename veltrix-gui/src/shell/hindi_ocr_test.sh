#!/bin/sh
# Hindi windows read back by OCR. The main window's menu words, and words
# whose vowel signs and conjuncts only come out right when shaped (विज़ार्ड,
# टेक्स्ट), must be found in the picture; so must the Devanagari folder name
# in the address bar and in the creation dialog's archive-name field, the
# Devanagari comment in its comment field of several lines, and the
# Devanagari query in the search field, which only the fields show. The
# dialog and the search window are prepared by the test program STATE_DEMO.
#   hindi_ocr_test.sh PROGRAM STATE_DEMO [OUTPUT_FOLDER]
set -eu
program=$1
state_demo=$2
if [ -z "${HINDI_OCR_INNER:-}" ]; then
  export HINDI_OCR_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" sh "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/विद्यालय"
out=${3:-$work}
mkdir -p "$work/home" "$work/files" "$folder" "$out"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" TZ=UTC
unset APPDATA LOCALAPPDATA XDG_RUNTIME_DIR VELTRIX_OPEN || true
# One thread: tesseract's OpenMP workers spin for minutes on a busy machine.
export OMP_THREAD_LIMIT=1
printf 'x' > "$work/files/notes.txt"
printf 'x' > "$folder/notes.txt"
mkdir -p "$work/data"
printf 'x' > "$work/data/plan.bin"

status=0
# check PICTURE DEMO FOLDER WORD...: the window in Hindi showing FOLDER with
# VELTRIX_DEMO=DEMO, and the words OCR must find. The menu words are read
# from a picture of their own: a path beside them changes how OCR splits lines.
check() {
  picture=$1
  demo=$2
  shown=$3
  shift 3
  if [ -z "$demo" ]; then run=$program; else run=$state_demo; fi
  env ${demo:+"VELTRIX_DEMO=$demo"} VELTRIX_LANG=hi VELTRIX_THEME=light VELTRIX_SCREENSHOT="$out/$picture.png" \
    VELTRIX_SCREENSHOT_FRAMES=8 "$run" "$shown"
  tesseract "$out/$picture.png" "$work/$picture" -l hin --psm 11 >/dev/null 2>&1
  missing=0
  for word in "$@"; do
    if ! grep -q "$word" "$work/$picture.txt"; then
      echo "$picture: not read back: $word" >&2
      missing=1
    fi
  done
  if [ $missing -ne 0 ]; then
    cat "$work/$picture.txt" >&2
    status=1
  fi
}
check hi-main "" "$work/files" फ़ाइल आदेश पसंदीदा सहायता विज़ार्ड टेक्स्ट
check hi-folder "" "$folder" विद्यालय
check hi-add add "$folder" विद्यालय
# क्षितिज has its vowel signs before their consonants only when shaped.
check hi-comment "add:पुस्तकालय क्षितिज" "$work/data" पुस्तकालय क्षितिज
check hi-search search:किताब "$folder" किताब
exit $status
