#!/usr/bin/env bash
# Installs everything needed to build, test, fuzz and benchmark Veltrix on Debian 12;
# with --program only what building the console program vltx needs (scripts/run.sh), with
# --window what building and running the window and the installer needs (scripts/window.sh,
# scripts/setup.sh).
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

program_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsodium-dev libargon2-dev libssl-dev libcurl4-openssl-dev libzstd-dev
  nlohmann-json3-dev libqrcodegencpp-dev libhowardhinnant-date-dev tzdata
)
window_packages=(
  libimgui-dev libglfw3-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev libstb-dev libgl-dev libx11-dev libicu-dev
  zenity fonts-dejavu-core fonts-lohit-deva fonts-wqy-microhei fonts-vlgothic
)
other_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tar zstd age time bc python3 strace
  zbar-tools
  libimgui-dev libglfw3-dev libfreetype-dev libfontconfig-dev libstb-dev libgl-dev libx11-dev
  xvfb xauth xdotool xclip x11-utils zenity desktop-file-utils shared-mime-info libglib2.0-bin
  fonts-dejavu-core fonts-lohit-deva fonts-wqy-microhei fonts-vlgothic
  libicu-dev libharfbuzz-dev
  tesseract-ocr tesseract-ocr-hin
)

case "${1:-}" in
  "") packages=("${program_packages[@]}" "${other_packages[@]}") ;;
  --program) packages=("${program_packages[@]}") ;;
  --window) packages=("${program_packages[@]}" "${window_packages[@]}") ;;
  *) echo "usage: install-deps.sh [--program | --window]" >&2; exit 2 ;;
esac

# One question to dpkg for the whole list (one call per package took seconds
# on every run): the packages it reports installed.
declare -A installed=()
while read -r name status; do
  if [ "$status" = installed ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then
    missing+=("$p")
    installed[$p]=1  # listed once
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another apt (a fresh machine's automatic updates, say) may hold the package
# database: wait for it, up to ten minutes, rather than fail at once.
lock_wait=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock_wait[@]}" update -q
$sudo apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
